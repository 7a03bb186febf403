// The picture's primitives: clipping, row flags, negative sizes, lines and circles.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "tests/term/draw_fixture.h"

using namespace orbtest;
using ORBARD::RGBA;

namespace {

// Only pixels of exactly this colour count as drawn; the fixture's green counts as untouched.
const RGBA kInk = RGBA::from565(RED);

std::set<std::pair<int, int>> inked(const ORBARD::LcdScreen& lcd) {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < lcd.get_height(); ++y)
        for (int x = 0; x < lcd.get_width(); ++x)
            if (lcd.get_pixel(x, y) == kInk) s.insert({x, y});
    return s;
}

// The box is inclusive: box(6, 10, 10, 12) is columns 6..10 and rows 10..12, 15 points.
std::set<std::pair<int, int>> box(int x0, int x1, int y0, int y1) {
    std::set<std::pair<int, int>> s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            s.insert({x, y});
    return s;
}

} // namespace

TEST(Rgba, From565) {
    // Each 565 field is shifted into the top bits with zeros below. 5 red bits of all ones give
    // 0xF8 and 6 green bits give 0xFC, while 0xFFDF's green field lacks its lowest bit and also
    // gives 0xF8.
    EXPECT_EQ(RGBA::from565(0xF800), (RGBA{0xF8, 0, 0, 0xFF}));
    EXPECT_EQ(RGBA::from565(0x07E0), (RGBA{0, 0xFC, 0, 0xFF}));
    EXPECT_EQ(RGBA::from565(0x001F), (RGBA{0, 0, 0xF8, 0xFF}));
    EXPECT_EQ(RGBA::from565(0xFFDF), (RGBA{0xF8, 0xF8, 0xF8, 0xFF}));
}

// A negative size extends left or up and keeps the given corner: x 10 with w -5 covers columns
// 6..10. Parts off the 20 × 16 picture are dropped, and a zero size draws nothing.
TEST(FillRect, NegativeSizesAndClipping) {
    struct Case {
        int x, y, w, h;
        std::set<std::pair<int, int>> want;
    } cases[] = {
        {10, 10, -5, 3, box(6, 10, 10, 12)},
        {3, 4, 2, -3, box(3, 4, 2, 4)},
        {-3, -3, 5, 5, box(0, 1, 0, 1)},
        {18, 14, 10, 10, box(18, 19, 14, 15)},
        {5, 5, 0, 4, {}},
    };
    for (auto& c : cases) {
        SmallDevice d(20, 16);
        d.dev.Lcd.fillRect(c.x, c.y, c.w, c.h, kInk);
        EXPECT_EQ(inked(d.dev.Lcd), c.want) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST(LcdScreen, RowFlagsFollowWrites) {
    SmallDevice d(10, 10);
    auto& lcd = d.dev.Lcd;
    lcd.drawPixel(3, 5, RED);
    // Only writes inside the picture flag a row, and 0xFFFF writes nothing. drawRect then flags
    // every row it touches, 1 to 3.
    lcd.drawPixel(-1, 7, RED); // outside: no row flagged
    lcd.drawPixel(3, 20, RED);
    lcd.drawPixel(4, 8, 0xFFFF); // transparent: nothing written
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(lcd.is_row_changed(y), y == 5) << y;
    EXPECT_EQ(inked(lcd), box(3, 3, 5, 5));
    lcd.clear_row_flags();
    lcd.drawRect(2, 1, 4, 3, kInk);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(lcd.is_row_changed(y), y >= 1 && y <= 3) << y;
}

TEST(LcdScreen, DrawRectIsTheOutline) {
    SmallDevice d(10, 10);
    // The inner pixels (4, 6) and (5, 6) of the 4 × 3 outline stay clear.
    d.dev.Lcd.drawRect(6, 5, -4, 3, kInk); // columns 3..6, rows 5..7
    auto want = box(3, 6, 5, 7);
    want.erase({4, 6});
    want.erase({5, 6});
    EXPECT_EQ(inked(d.dev.Lcd), want);
}

// Lines: endpoints included, one pixel per step of the longer axis, never more than half
// a pixel off the ideal line.
TEST(LcdScreen, Lines) {
    // Every pixel must lie within 0.75 of the ideal line; the distance is the cross product
    // divided by the length. Unclipped lines must include both ends and have max(|dx|, |dy|) + 1
    // pixels, so (0,0)→(12,5) has 13. The last line crosses the 16 × 16 picture and keeps only its
    // 16 diagonal pixels.
    const int ends[][4] = {{1, 1, 15, 1}, {15, 1, 1, 1}, {4, 2, 4, 12},  {0, 0, 12, 5},
                           {12, 5, 0, 0}, {2, 14, 6, 0}, {0, 13, 15, 9}, {-5, -5, 30, 30}};
    for (auto& e : ends) {
        SmallDevice d(16, 16);
        d.dev.Lcd.drawLine(e[0], e[1], e[2], e[3], kInk);
        const auto px = inked(d.dev.Lcd);
        SCOPED_TRACE(testing::Message() << e[0] << "," << e[1] << " -> " << e[2] << "," << e[3]);
        const int dx = e[2] - e[0], dy = e[3] - e[1];
        const double len = std::hypot(dx, dy);
        for (auto [x, y] : px)
            EXPECT_LE(std::abs(dy * (x - e[0]) - dx * (y - e[1])) / len, 0.75) << x << "," << y;
        if (e[0] >= 0 && e[2] < 16) {
            EXPECT_TRUE(px.count({e[0], e[1]}) && px.count({e[2], e[3]}));
            EXPECT_EQ(int(px.size()), std::max(std::abs(dx), std::abs(dy)) + 1);
        } else {
            EXPECT_EQ(px.size(), 16u); // the clipped diagonal
        }
    }
}

TEST(LcdScreen, Circles) {
    // For r = 0 all four extreme points coincide at the centre, so the ring is the single pixel
    // (20, 20).
    for (int r : {0, 1, 5, 9}) {
        SmallDevice d(40, 40);
        d.dev.Lcd.drawCircle(20, 20, r, kInk);
        const auto ring = inked(d.dev.Lcd);
        for (auto [x, y] : ring)
            EXPECT_NEAR(std::hypot(x - 20, y - 20), r, 0.75) << r;
        for (auto p : {std::pair{20 + r, 20}, {20 - r, 20}, {20, 20 + r}, {20, 20 - r}})
            EXPECT_TRUE(ring.count(p)) << r;

        SmallDevice f(40, 40);
        f.dev.Lcd.fillCircle(20, 20, r, kInk);
        const auto disc = inked(f.dev.Lcd);
        for (auto p : ring)
            EXPECT_TRUE(disc.count(p)) << r; // the disc covers its outline
        for (auto [x, y] : disc)
            EXPECT_LE(std::hypot(x - 20, y - 20), r + 0.75) << r;
        // The disc's area tracks π(r + 0.5)². For r = 5 that is about 95, and the count may be off
        // by at most 2 + r = 7.
        EXPECT_NEAR(double(disc.size()), 3.14159 * (r + 0.5) * (r + 0.5), 2.0 + r) << r;
    }
    // Partly outside: clipped, no crash.
    SmallDevice d(10, 10);
    // A radius-30 disc at the corner covers the whole 10 × 10 picture, and only its on-picture
    // pixels are written.
    d.dev.Lcd.fillCircle(0, 0, 30, kInk);
    EXPECT_EQ(inked(d.dev.Lcd).size(), 100u);
}
