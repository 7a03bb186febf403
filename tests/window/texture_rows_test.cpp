#include "window/picture_copy.h"
#include "window/texture_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ORBWIN;

namespace {
constexpr int W = 16, H = 40;

// A small picture, its CRT-style texture (two texture rows per picture row) and the frame
// the window puts together from the runs.
struct Rig {
    ORBARD::LcdScreen lcd{W, H};
    TextureRows rows{H};
    std::vector<uint32_t> tex = std::vector<uint32_t>(size_t(W) * 2 * H, 0);
    int converted = 0;

    void frame(bool moves = true) {
        uint8_t flags[H];
        int t0, t1;
        rows.take(lcd, flags, t0, t1, moves);
        converted = 0;
        for (int y = 0; y < H; ++y) {
            if (!flags[y]) continue;
            ++converted;
            const int t = rows.map()[y];
            EXPECT_TRUE(t >= t0 && t <= t1) << y;
        }
        copy_changed_rows(reinterpret_cast<const uint8_t*>(lcd.get_pixels()), flags, W, H,
                          reinterpret_cast<uint8_t*>(tex.data()), W * 4, 1, rows.map());
    }
    // Every picture pixel equals what its run shows.
    ::testing::AssertionResult shows_the_picture() const {
        int y_next = 0;
        for (const auto& r : rows.runs()) {
            if (r.y != y_next) return ::testing::AssertionFailure() << "runs leave a gap at " << y_next;
            y_next = r.y + r.n;
            for (int i = 0; i < r.n; ++i)
                for (int x = 0; x < W; ++x) {
                    ORBARD::RGBA p = lcd.get_pixel(x, r.y + i);
                    uint32_t want = 0xFF000000u | (uint32_t(p.r) << 16) | (uint32_t(p.g) << 8) | p.b;
                    if (tex[size_t(2 * (r.t + i)) * W + size_t(x)] != want)
                        return ::testing::AssertionFailure() << "row " << r.y + i << " x " << x;
                }
        }
        if (y_next != H) return ::testing::AssertionFailure() << "runs end at " << y_next;
        return ::testing::AssertionSuccess();
    }
    // A row of one colour between one-pixel margins of another.
    void draw_row(int y, uint8_t v) {
        lcd.fillRect(0, y, W, 1, ORBARD::RGBA{9, 9, 9, 0xFF});
        lcd.fillRect(1, y, W - 2, 1, ORBARD::RGBA{v, uint8_t(v * 7), uint8_t(y), 0xFF});
    }
};
} // namespace

TEST(TextureRows, AScrollingBandConvertsOnlyItsNewRows) {
    Rig rig;
    for (int y = 0; y < H; ++y)
        rig.draw_row(y, uint8_t(y));
    rig.frame();
    EXPECT_EQ(rig.converted, H);
    EXPECT_EQ(rig.rows.runs().size(), 1u);
    // A terminal inside the margins, between a title and a button row; lines of two rows,
    // one to three lines a frame: the band stays a ring of at most two runs.
    for (int step = 0; step < 200; ++step) {
        const int k = 2 * (1 + step % 3);
        rig.lcd.scroll_up(1, 4, W - 2, 32, k);
        for (int y = 36 - k; y < 36; ++y)
            rig.draw_row(y, uint8_t(100 + step + y));
        rig.frame();
        ASSERT_EQ(rig.converted, k) << step;
        ASSERT_LE(rig.rows.runs().size(), 4u) << step;
        ASSERT_TRUE(rig.shows_the_picture()) << step;
    }
    // Nothing changed: nothing to convert, and the frame says so.
    uint8_t flags[H];
    int t0, t1;
    EXPECT_FALSE(rig.rows.take(rig.lcd, flags, t0, t1, true));
    EXPECT_EQ(t0, -1);
    // A whole new picture puts every row back in place.
    rig.lcd.mark_rows(0, H - 1);
    rig.frame();
    EXPECT_EQ(rig.converted, H);
    EXPECT_EQ(rig.rows.runs().size(), 1u);
    EXPECT_TRUE(rig.shows_the_picture());
}

TEST(TextureRows, WithoutMovesRowsStayInPlace) {
    Rig rig;
    rig.frame();
    rig.lcd.scroll_up(0, 4, W, 32, 4);
    rig.frame(); // moved: now two runs
    ASSERT_GT(rig.rows.runs().size(), 1u);
    rig.draw_row(0, 9);
    rig.frame(false); // blurry method: back in place, everything converted once
    EXPECT_EQ(rig.converted, H);
    EXPECT_EQ(rig.rows.runs().size(), 1u);
    EXPECT_TRUE(rig.shows_the_picture());
    rig.lcd.scroll_up(0, 4, W, 32, 4);
    rig.frame(false);
    EXPECT_EQ(rig.converted, 28);
    EXPECT_EQ(rig.rows.runs().size(), 1u);
    EXPECT_TRUE(rig.shows_the_picture());
}

TEST(TextureRows, AnyMixOfDrawingAndScrollingShowsThePicture) {
    Rig rig;
    std::mt19937 rnd(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
    for (int y = 0; y < H; ++y)
        rig.draw_row(y, uint8_t(pick(0, 255)));
    for (int step = 0; step < 2000; ++step) {
        for (int k = pick(1, 3); k > 0; --k) {
            int y = pick(0, H - 1), h = pick(1, H - y);
            switch (pick(0, 4)) {
            case 0: // whole-width scroll
            case 1:
                rig.lcd.scroll_up(0, y, W, h, pick(1, h));
                break;
            case 2: // part of the width
                rig.lcd.scroll_up(pick(1, W - 1), y, W, h, pick(1, h));
                break;
            case 3:
                rig.lcd.drawPixel(pick(0, W - 1), y, uint16_t(pick(0, 0xFFFE)));
                break;
            default:
                rig.draw_row(y, uint8_t(pick(0, 255)));
                break;
            }
        }
        rig.frame(pick(0, 9) != 0);
        ASSERT_TRUE(rig.shows_the_picture()) << step;
    }
}
