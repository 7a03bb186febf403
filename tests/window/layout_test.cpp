/*
 * Checks the window's layout and timing helpers against tables of inputs and expected results:
 * mode codes, picture placement and coordinates, press length, frame brightness, pass cadence,
 * button hits and fades, and the software-renderer check. Each failure prints the row's inputs.
 */
#include "window/win_layout.h"

#include <gtest/gtest.h>

using namespace ORBWIN;

TEST(Layout, ModeRequests) {
    // The top byte is the kind and the low bits the value, so 0x1000005 is size 5. Out-of-range
    // values come back as 0 (size 9, method 4), and kind 3 is none.
    struct {
        int32_t code;
        ModeRequest::Kind kind;
        int value;
    } cases[] = {
        {0x1000002, ModeRequest::size, 2},           {0x1000009, ModeRequest::size, 0},
        {0x1000005, ModeRequest::size, 5},           {0x2000003, ModeRequest::method, 3},
        {0x2000004, ModeRequest::method, 0},         {0x3000001, ModeRequest::none, 0},
        {int32_t(0x81000001), ModeRequest::size, 1}, // bit 31 is not part of the kind
    };
    for (auto& c : cases) {
        ModeRequest r = decode_mode_request(c.code);
        EXPECT_EQ(r.kind, c.kind) << std::hex << c.code;
        EXPECT_EQ(r.value, c.value) << std::hex << c.code;
    }
    EXPECT_EQ(size_of_row(0).w, 640);
    EXPECT_EQ(size_of_row(6).w, 640); // the end row means 640 x 480
}

TEST(Layout, FitPicture) {
    // Mode 1 centres the picture: 1280 x 720 in 1920 x 1080 sits at (1920-1280)/2 = 320,
    // (1080-720)/2 = 180. Mode 2 fills the whole window.
    struct {
        int mode, size, ww, wh;
        Area want;
    } cases[] = {
        {1, 0, 1920, 1080, {640, 300, 640, 480}},  {2, 0, 1920, 1080, {0, 0, 1920, 1080}},
        {0, 2, 1280, 960, {0, 0, 1280, 960}},      {1, 1, 1920, 1080, {320, 180, 1280, 720}},
        {1, 3, 1920, 1080, {0, -180, 1920, 1440}}, // larger than the screen: centred anyway
    };
    for (auto& c : cases)
        EXPECT_EQ(fit_picture(c.mode, c.size, c.ww, c.wh), c.want) << c.mode << "/" << c.size;
}

TEST(Layout, PictureCoordinates) {
    // A 1280 x 960 area shows the 640 x 480 picture at twice its size, so window x 320 maps to
    // 160. In the centred area, x 600 less the edge at 640 gives -40.
    Area big{0, 0, 1280, 960};
    EXPECT_EQ(to_picture_x(320, big), 160);
    EXPECT_EQ(to_picture_y(240, big), 120);
    Area centred{640, 300, 640, 480};
    EXPECT_EQ(to_picture_x(600, centred), -40); // left of the picture
    EXPECT_EQ(to_picture_y(300, centred), 0);
}

TEST(Layout, PressTime) {
    struct {
        uint32_t ms;
        // Up to 500 ms is 1, 501 to 9999 ms is 2, and 10000 ms is 1 again.
        int want;
    } cases[] = {{0, 1}, {500, 1}, {501, 2}, {9999, 2}, {10000, 1}};
    for (auto& c : cases)
        EXPECT_EQ(classify_press(c.ms), c.want) << c.ms;
}

TEST(Layout, Brightness) {
    // From 255 with focus, losing focus or dim 3 gives 160, and exit 16 or busy over 1000 ms gives
    // 127. Two such at once (dim -1 with exit 16, or no focus with busy 5000) give 80.
    struct {
        bool focused;
        int dim, exit;
        uint32_t busy;
        int want;
    } cases[] = {
        {true, 0, -1, 0, 255},    {false, 0, -1, 0, 160},   {true, 3, -1, 0, 160},
        {true, 0, 16, 0, 127},    {true, -1, 32, 0, 160},   {true, -1, 16, 0, 80},
        {true, 0, -1, 1000, 255}, {true, 0, -1, 1001, 127}, {false, 0, -1, 5000, 80},
    };
    for (auto& c : cases)
        EXPECT_EQ(frame_brightness(c.focused, c.dim, c.exit, c.busy), c.want)
            << c.focused << " " << c.dim << " " << c.exit << " " << c.busy;
}

TEST(Layout, PassIntervalKeepsTheCadence) {
    // Each call moves due on by 6 ms and returns the wait. Due 1006 at now 1007 waits 5; at now
    // 1200 it restarts from now with due 1206; due 0xFFFFFFFE plus 6 wraps to 4, a wait of 3 from
    // now 1.
    struct Case {
        uint32_t due, now, want, due_after;
    } cases[] = {
        {0, 1000, 6, 1006},     // first pass
        {1006, 1006, 6, 1012},  // on time
        {1006, 1007, 5, 1012},  // late: the next comes sooner
        {1006, 1005, 7, 1012},  // early: no extra pass 1 ms later
        {1006, 1200, 6, 1206},  // after a stall the cadence restarts
        {0xFFFFFFFEu, 1, 3, 4}, // across the wrap of the tick
    };
    for (auto& c : cases) {
        uint32_t due = c.due;
        EXPECT_EQ(next_pass_interval(c.now, due), c.want) << c.due << " " << c.now;
        EXPECT_EQ(due, c.due_after) << c.due << " " << c.now;
    }
    // A timer that fires a millisecond early or late now and then still makes one pass
    // per 6 ms and never two within 2 ms.
    uint32_t due = 0, now = 5000, passes = 0;
    const int jitter[] = {0, -1, 1, 0, -1, 0, 1, -1};
    // Each turn is one pass, and the clock moves by the wait plus -1, 0 or 1 ms.
    for (int i = 0; i < 1000; ++i, ++passes) {
        const uint32_t wait = next_pass_interval(now, due);
        ASSERT_GE(wait, 4u) << i;
        now += wait + uint32_t(jitter[i % 8]);
    }
    EXPECT_NEAR(double(now - 5000) / passes, 6.0, 0.05);
}

TEST(Layout, ButtonHitAndFade) {
    Area a{0, 0, 1280, 960};
    // At scale 2 the button at 4,456 sized 208 x 24 covers window 8..424 by 912..960, both ends
    // included, so x 425 misses.
    EXPECT_TRUE(button_hit(8, 912, 4, 456, 208, 24, a));
    EXPECT_TRUE(button_hit(424, 960, 4, 456, 208, 24, a)); // edges count
    EXPECT_FALSE(button_hit(425, 912, 4, 456, 208, 24, a));
    Area off{640, 300, 640, 480};
    // The offset area shifts the button by 640,300 at scale 1, so only the shifted point 1240,310
    // hits.
    EXPECT_TRUE(button_hit(640 + 600, 300 + 10, 592, 0, 48, 24, off));
    EXPECT_FALSE(button_hit(600, 10, 592, 0, 48, 24, off));

    // A release fades 255 over 15 frames, a leave 0x77 over 7; then -1 (alpha 0).
    for (int start : {255, 0x77}) {
        int f = start, frames = 0, last_alpha = 256;
        while (f != -1) {
            int al = button_alpha(true, 1, f);
            EXPECT_LT(al, last_alpha);
            last_alpha = al;
            f = button_fade_step(f);
            ++frames;
        }
        // The low nibble of the start value is the frame count: 255 gives 15 and 0x77 gives 7.
        EXPECT_EQ(frames, start & 0xF);
        EXPECT_EQ(button_alpha(true, 1, -1), 0);
    }
    EXPECT_EQ(button_alpha(true, 1, 0), 192);
    EXPECT_EQ(button_alpha(false, 1, 0x77), 255);
}

TEST(Layout, ProcessorDrawnOpenGl) {
    struct {
        const char* name;
        bool cpu;
    } const cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"V3D 4.2", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"", false},
        {nullptr, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(is_cpu_gl_renderer(c.name), c.cpu) << (c.name ? c.name : "null");
}

TEST(Layout, IconPixel) {
    EXPECT_EQ(icon_pixel(0), 0u);
    EXPECT_EQ(icon_pixel(0xFFFF), 0xFAFBB7F9u); // white: opacity 249
    EXPECT_EQ(icon_pixel(0x0001) & 0xFFFFFF00u, 0xFAFBB700u);
}
