// Window modes, fitting and frame brightness.
#include "window_fixture.h"

#include "util/systime.h"
#include "window/picture_copy.h"

TEST_F(WindowTest, SizeRequestOutOfTableIs640x480) {
    // A size index in the table: the picture becomes 1920 wide.
    push_window_event(0x1000003);
    pump();
    EXPECT_EQ(SCREEN_WIDTH, 1920);
    // An index past the table falls back to index 0, which is 640 x 480, and the window itself is
    // resized to match.
    push_window_event(0x1000009);
    pump();
    int w, h;
    SDL_GetWindowSize(gWindow, &w, &h);
    EXPECT_EQ(core->size_index, 0);
    EXPECT_EQ(SCREEN_WIDTH, 640);
    EXPECT_EQ(SCREEN_HEIGHT, 480);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // A draw method out of range resets to 0, while 2 is kept as given.
    push_window_event(0x2000007);
    pump();
    EXPECT_EQ(core->draw_method, 0);
    push_window_event(0x2000002);
    pump();
    EXPECT_EQ(core->draw_method, 2);
}

TEST_F(WindowTest, FullScreenGeometry) {
    SDL_SetWindowSize(gWindow, 1920, 1080); // as the desktop would make it
    struct {
        int mode;
        SDL_Rect want;
    } cases[] = {{1, {640, 300, 640, 480}}, {2, {0, 0, 1920, 1080}}, {0, {0, 0, 640, 480}}};
    for (auto& c : cases) {
        core->full_screen = c.mode;
        core->refresh_entirescreen();
        EXPECT_EQ(SCREEN_POS_X, c.want.x) << c.mode;
        EXPECT_EQ(SCREEN_POS_Y, c.want.y) << c.mode;
        EXPECT_EQ(SCREEN_WIDTH, c.want.w) << c.mode;
        EXPECT_EQ(SCREEN_HEIGHT, c.want.h) << c.mode;
        // The renderer viewport must follow the same rectangle as the screen globals.
        SDL_Rect vp;
        SDL_RenderGetViewport(gRenderer, &vp);
        EXPECT_EQ(vp.x, c.want.x);
        EXPECT_EQ(vp.w, c.want.w);
    }
}

TEST_F(WindowTest, DimForFourFramesAfterFocusReturns) {
    // Full brightness is 255 while the window has focus. Losing focus dims every frame to 160.
    EXPECT_EQ(core->render_frame(), 255);
    push(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(core->render_frame(), 160);
    EXPECT_EQ(core->render_frame(), 160);
    // After focus returns, four more frames stay dim before brightness goes back to 255.
    push(window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i)
        seen.push_back(core->render_frame());
    EXPECT_EQ(seen, (std::vector<int>{160, 160, 160, 160, 255, 255}));

    // A busy flag set 1500 ms ago dims the frame to 127.
    g_app_busy_tick = ORBSYS::u32GetTick_ms() - 1500;
    g_app_busy = 1;
    EXPECT_EQ(core->render_frame(), 127);
    g_app_busy = 0;
}

TEST_F(WindowTest, FrameShowsThePictureScaledByMethod) {
    // A white pixel at picture (1, 1) after an LCD-style frame at 1280 x 960.
    push_window_event(0x1000002);
    pump();
    // The picture is black except for one pixel of RGB565 colour 0xFFDF, which from565 below
    // expands for comparison.
    ORBARD::M5.Lcd.fillScreen(ORBARD::RGBA{0, 0, 0, 0xFF});
    ORBARD::M5.Lcd.drawPixel(1, 1, 0xFFDF);
    core->render_frame();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1280, 960, 32, SDL_PIXELFORMAT_RGBA8888);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SDL_RenderReadPixels(gRenderer, nullptr, SDL_PIXELFORMAT_RGBA8888, s->pixels, s->pitch), 0);
    // Reads an RGBA8888 pixel as 0xRRGGBB by shifting out the alpha byte.
    auto px = [&](int x, int y) { return static_cast<uint32_t*>(s->pixels)[y * (s->pitch / 4) + x] >> 8; };
    ORBARD::RGBA w = ORBARD::RGBA::from565(0xFFDF);
    uint32_t full = (uint32_t(w.r) << 16) | (uint32_t(w.g) << 8) | w.b;
    uint32_t threeq = (uint32_t(w.r * 3 >> 2) << 16) | (uint32_t(w.g * 3 >> 2) << 8) | uint32_t(w.b * 3 >> 2);
    uint32_t half = (uint32_t(w.r >> 1) << 16) | (uint32_t(w.g >> 1) << 8) | uint32_t(w.b >> 1);
    // At 2x scale picture pixel (1, 1) starts at window (2, 2). It is expected at full colour
    // there, at three quarters to its right, at half below, and black at (4, 2).
    EXPECT_EQ(px(2, 2), full);
    EXPECT_EQ(px(3, 2), threeq);
    EXPECT_EQ(px(2, 3), half);
    EXPECT_EQ(px(4, 2), 0u);
    SDL_FreeSurface(s);
    EXPECT_FALSE(ORBARD::M5.Lcd.is_row_changed(1)); // taken by the frame
}

TEST_F(WindowTest, ScrolledRowsShowWhatAFullRedrawShows) {
    auto& lcd = ORBARD::M5.Lcd;
    auto read = [&] {
        std::vector<uint32_t> v(size_t(SCREEN_WIDTH) * size_t(SCREEN_HEIGHT));
        EXPECT_EQ(
            SDL_RenderReadPixels(gRenderer, nullptr, SDL_PIXELFORMAT_RGBA8888, v.data(), SCREEN_WIDTH * 4),
            0);
        return v;
    };
    // The pattern depends on x, y and seed, so every row and every scroll step differ.
    auto draw_row = [&](int y, int seed) {
        for (int x = 0; x < 640; ++x)
            lcd.drawPixel(x, y, uint16_t((x * 31 + y * 7 + seed * 131) % 0xFFFF));
    };
    // Covers every size index 0 to 2 with every draw method 0 to 3.
    for (int size : {0, 1, 2}) {
        for (int method = 0; method < 4; ++method) {
            push_window_event(0x1000000 | size);
            push_window_event(0x2000000 | method);
            pump();
            for (int y = 0; y < 480; ++y)
                draw_row(y, 0);
            core->render_frame();
            // A terminal band between a title row and a button row, scrolled a line at a time.
            for (int line = 1; line <= 7; ++line) {
                // Moves the band from y 24 to 456 up by one 16-pixel line, then redraws the freed
                // bottom line at y 440 to 455.
                lcd.scroll_up(0, 24, 640, 432, 16);
                for (int y = 440; y < 456; ++y)
                    draw_row(y, line);
                core->render_frame();
            }
            // Blurry moves rows only at the picture's own size, where filtering changes nothing.
            if (method != 2 || size == 0) {
                // More than one run in tex_rows shows that the frame reused existing rows instead
                // of converting the whole picture.
                EXPECT_GT(core->tex_rows.runs().size(), 1u) << "rows were moved, not converted";
            }
            auto moved = read();
            // A full redraw of the same picture is the reference: the incremental result must
            // match it pixel for pixel.
            core->refresh_entirescreen();
            core->render_frame();
            EXPECT_TRUE(moved == read()) << "size " << size << " method " << method;
        }
    }
}
