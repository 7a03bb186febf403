// The LCD console terminal: fitting the grid, what refresh draws and when.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "term/m5_console.h"
#include "tests/term/draw_fixture.h"
#include "util/systime.h"

using namespace orbtest;
using ORBARD::ORBTerm_M5_Console;
using ORBARD::Rect;

namespace {

// Feeds s to the terminal one byte per call, so multibyte UTF-8 arrives split across calls.
void put(ORBTERM::ITerm& t, const std::string& s) {
    for (char c : s)
        t(c);
}

// Counts pixels equal to the 565 colour c widened to RGBA. A negative w or h stands for the
// picture's full width or height.
int count_color(const ORBARD::LcdScreen& lcd, uint16_t c, int x = 0, int y = 0, int w = -1, int h = -1) {
    if (w < 0) w = lcd.get_width();
    if (h < 0) h = lcd.get_height();
    int n = 0;
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
            n += lcd.get_pixel(xx, yy) == ORBARD::RGBA::from565(c);
    return n;
}

// Every test starts from the same font table: id 130 with the 8 × 16 cells the grid tests expect,
// and id 1, the font a new terminal starts with. Clearing again afterwards keeps the global table
// from carrying over into later tests.
class Console : public ::testing::Test {
  protected:
    void SetUp() override {
        ORBFONT::clear_fonts();
        ORBFONT::createFontShinonome16_full(130, 0, 0, 0);
        ORBFONT::createFontMP10_std(1, 0, 0, 0);
    }
    void TearDown() override { ORBFONT::clear_fonts(); }
};

} // namespace

// With 8 × 16 cells, 640 × 432 fits 80 × 27. Each dimension is the least of what fits, the built
// size and the request, where 0 asks for as many as fit. The space left over is split evenly: a 60
// × 20 grid leaves 160 and 112 pixels, giving offsets 80 and 56 from the rectangle's corner.
TEST_F(Console, GridFitsTheRectangle) {
    struct Case {
        int built_cols, built_rows, ask_cols, ask_rows;
        int cols, rows, off_x, off_y;
    } cases[] =
        {
            {120, 40, 0, 0, 80, 27, 0, 0},    {120, 40, 80, 24, 80, 24, 0, 24},
            {120, 40, 100, 0, 80, 27, 0, 0},  {120, 40, 60, 20, 60, 20, 80, 56},
            {80, 24, 0, 0, 80, 24, 0, 24}, // never beyond the size it was built with
            {40, 10, 0, 0, 40, 10, 160, 136},
        };
    for (auto& c : cases) {
        ORBARD::M5Stack dev;
        ORBTerm_M5_Console t(c.built_cols, c.built_rows, Rect{0, 24, 640, 432}, &dev);
        t.set_font(130, c.ask_cols, c.ask_rows);
        SCOPED_TRACE(testing::Message()
                     << c.built_cols << "x" << c.built_rows << " ask " << c.ask_cols << "x" << c.ask_rows);
        EXPECT_EQ(t.get_cols(), c.cols);
        EXPECT_EQ(t.get_rows(), c.rows);
        EXPECT_EQ(t.get_off_x(), c.off_x);
        EXPECT_EQ(t.get_off_y(), c.off_y);
        EXPECT_EQ(t.get_cell_w(), 8);
        EXPECT_EQ(t.get_cell_h(), 16);
    }
}

// The 16 × 32 cell fits 640 / 16 = 40 columns and 480 / 32 = 15 rows, both under the built 120 ×
// 40.
TEST_F(Console, GapsAndDoubleSizeMakeBiggerCells) {
    ORBFONT::createFontMP12_std(5, 4, 2, ORBFONT::FONT_DOUBLE_WIDTH | ORBFONT::FONT_DOUBLE_HEIGHT);
    ORBARD::M5Stack dev;
    ORBTerm_M5_Console t(120, 40, Rect{0, 0, 640, 480}, &dev);
    t.set_font(5);
    EXPECT_EQ(t.get_cell_w(), 16);
    EXPECT_EQ(t.get_cell_h(), 32);
    EXPECT_EQ(t.get_cols(), 40);
    EXPECT_EQ(t.get_rows(), 15);
}

// With every font cleared, the terminal falls back to id 1 with a 6 × 8 cell and keeps the 80 × 24
// grid. That font draws no pixels, so neither the plain nor the red text shows.
TEST_F(Console, DefaultFontKeepsAGridButDrawsNothing) {
    ORBFONT::clear_fonts();
    SmallDevice d(640, 480);
    ORBTerm_M5_Console t(80, 24, Rect{0, 0, 640, 480}, &d.dev);
    EXPECT_EQ(t.get_font_id(), 1);
    EXPECT_EQ(t.get_cell_w(), 6);
    EXPECT_EQ(t.get_cell_h(), 8);
    EXPECT_EQ(t.get_cols(), 80);
    EXPECT_EQ(t.get_rows(), 24);
    put(t, "Hello \033[31mworld");
    t.refresh();
    EXPECT_EQ(count_color(d.dev.Lcd, FG), 0);
    EXPECT_EQ(count_color(d.dev.Lcd, RED), 0);
}

TEST_F(Console, EscapeSequenceSwitchesTheFontAtOnce) {
    SmallDevice d(640, 480);
    ORBTerm_M5_Console t(120, 40, Rect{0, 24, 640, 432}, &d.dev);
    EXPECT_EQ(t.get_cell_w(), 5); // font 1: M+ 10
    put(t, "abc\r\ndef");
    t.refresh();
    put(t, "\033[=130h");
    // No refresh call needed: the terminal redraws itself with the new font.
    EXPECT_EQ(t.get_font_id(), 130);
    EXPECT_EQ(t.get_cols(), 80);
    EXPECT_EQ(t.get_rows(), 27);
    // The switch also empties the lines and leaves no pending change.
    EXPECT_EQ(t.line(0).len, 0);
    EXPECT_EQ(t.line(1).len, 0);
    EXPECT_EQ(t.get_changes(), 0);
    // The old text was painted over with the background.
    EXPECT_EQ(count_color(d.dev.Lcd, FG, 0, 24, 640, 432), 0);
    EXPECT_EQ(count_color(d.dev.Lcd, GREEN, 0, 24, 640, 432), 0);
    put(t, "X");
    t.refresh();
    // The first cell after the switch is 8 × 16 at the rectangle's top-left corner, because 27
    // rows of 16 fill the 432 pixels exactly.
    EXPECT_GT(count_color(d.dev.Lcd, FG, 0, 24, 8, 16), 10);
}

TEST_F(Console, ScreenToCell) {
    ORBARD::M5Stack dev;
    ORBTerm_M5_Console t(80, 24, Rect{0, 24, 640, 432}, &dev);
    // Row 0 starts at the rectangle's top 24 plus off_y 24, that is y 48, so (8, 64) falls in cell
    // (1, 1). Points off the grid still get coordinates, and valid tells them apart: (10, 23)
    // gives row (23 - 48) / 16 = -1.
    t.set_font(130); // 80 × 24, off_y 24
    struct Case {
        int x, y, col, row;
        bool inside;
    } cases[] = {
        {0, 48, 0, 0, true},      {7, 63, 0, 0, true},      {8, 64, 1, 1, true},
        {639, 431, 79, 23, true}, {640, 456, 80, 25, true}, // edges count as inside
        {641, 100, 80, 3, false}, {10, 23, 1, -1, false},
    };
    for (auto& c : cases) {
        const auto r = t.get_term_coord_from_screen(c.x, c.y);
        EXPECT_EQ(r.col, c.col) << c.x << "," << c.y;
        EXPECT_EQ(r.row, c.row) << c.x << "," << c.y;
        EXPECT_EQ(r.valid, c.inside) << c.x << "," << c.y;
    }
}

TEST_F(Console, RefreshDrawsOnlyDirtyRows) {
    SmallDevice d(640, 480);
    ORBTerm_M5_Console t(80, 24, Rect{0, 0, 640, 432}, &d.dev);
    t.set_font(130);
    put(t, "row0\r\nrow1\r\nrow2");
    t.refresh();
    // The picture is refilled green after the first refresh, so any later drawing shows up against
    // it.
    d.dev.Lcd.fillScreen(ORBARD::RGBA::from565(GREEN));
    t.refresh(); // nothing dirty: nothing drawn
    EXPECT_EQ(count_color(d.dev.Lcd, GREEN), 640 * 480);
    put(t, "X");
    t.refresh();
    // Row 2 starts two 16-pixel rows below the grid's top. Writing 'X' after "row2" leaves 5 cells
    // of text, which plus two makes the 7 cells checked below.
    const int y2 = t.get_off_y() + 32;
    EXPECT_EQ(count_color(d.dev.Lcd, GREEN, 0, 0, 640, y2), 640 * y2); // rows 0 and 1 untouched
    EXPECT_GT(count_color(d.dev.Lcd, FG, 0, y2, 40, 16), 40);
    // A dirty row draws its text and two cells more, not the whole row.
    EXPECT_EQ(count_color(d.dev.Lcd, GREEN, 0, y2, 7 * 8, 16), 0);
    EXPECT_EQ(count_color(d.dev.Lcd, GREEN, 7 * 8, y2, 640 - 56, 16), (640 - 56) * 16);
    EXPECT_EQ(count_color(d.dev.Lcd, GREEN, 0, y2 + 16, 640, 480 - y2 - 16), 640 * (480 - y2 - 16));
}

TEST_F(Console, ShorterTextErasesTheOldTail) {
    SmallDevice d(640, 480);
    ORBTerm_M5_Console t(80, 24, Rect{0, 0, 640, 432}, &d.dev);
    t.set_font(130);
    put(t, "Hello");
    t.refresh();
    // Erasing to the end of the line and rewriting only "Hel" must clear columns 3 and 4 (x
    // 24..39), not just redraw three letters.
    put(t, "\r\033[KHel");
    t.refresh();
    const int y = t.get_off_y();
    EXPECT_GT(count_color(d.dev.Lcd, FG, 0, y, 24, 16), 20);
    EXPECT_EQ(count_color(d.dev.Lcd, FG, 24, y, 16, 16), 0); // "lo" gone
}

TEST_F(Console, ColoursAndAttributes) {
    SmallDevice d(640, 480);
    ORBTerm_M5_Console t(80, 24, Rect{0, 0, 640, 432}, &d.dev);
    t.set_font(130);
    // Cells without colours take them from the attribute current at a full redraw.
    put(t, "\033[31mR\033[0m\033[7mV\033[0m\033[44mB\033[0m");
    t.refresh();
    // Each cell is 8 pixels wide: R is at x 0, the reversed V at 8 and the blue-backed B at 16.
    const int y = t.get_off_y();
    EXPECT_GT(count_color(d.dev.Lcd, RED, 0, y, 8, 16), 10);    // red on black
    EXPECT_GT(count_color(d.dev.Lcd, 0xFFDF, 8, y, 8, 16), 60); // reverse: white cell, black ink
    EXPECT_GT(count_color(d.dev.Lcd, BLACK, 8, y, 8, 16), 10);
    EXPECT_GT(count_color(d.dev.Lcd, BG, 16, y, 8, 16), 60); // blue background
}

TEST_F(Console, CursorBlinksEvery501ms) {
    // The manual clock starts at 10000 ms and moves only on advance(), so the phase holds after
    // 500 ms, flips after 1 more and flips back after another 501. The cursor after "ab" sits at x
    // 16 and shows red only in the on phase.
    ORBSYS::ManualClock clock(10000);
    SmallDevice d(640, 480);
    ORBTerm_M5_Console t(80, 24, Rect{0, 0, 640, 432}, &d.dev);
    t.set_font(130);
    t.set_cursor_mode(2);
    put(t, "ab");
    t.refresh();
    const int y = t.get_off_y();
    auto cursor_red = [&] { return count_color(d.dev.Lcd, RED, 16, y, 8, 16); };
    const bool first = t.is_blink_on();
    clock.advance(500);
    t.refresh();
    EXPECT_EQ(t.is_blink_on(), first);
    clock.advance(1);
    t.refresh();
    EXPECT_NE(t.is_blink_on(), first);
    EXPECT_EQ(cursor_red() > 0, t.is_blink_on());
    clock.advance(501);
    t.refresh();
    EXPECT_EQ(t.is_blink_on(), first);
    EXPECT_EQ(cursor_red() > 0, t.is_blink_on());
}

TEST_F(Console, MovedCursorLeavesNoTrace) {
    SmallDevice d(640, 480);
    ORBTerm_M5_Console t(80, 24, Rect{0, 0, 640, 432}, &d.dev);
    t.set_font(130);
    t.set_cursor_mode(1);
    put(t, "ab");
    t.refresh();
    EXPECT_GT(count_color(d.dev.Lcd, RED), 0);
    // The cursor moves to row 5, column 10 (1-based): x (10 - 1) × 8 = 72, y offset (5 - 1) × 16 =
    // 64. The old spot on row 0 must be repainted without red.
    put(t, "\033[5;10H");
    t.refresh();
    const int y = t.get_off_y();
    EXPECT_EQ(count_color(d.dev.Lcd, RED, 0, y, 640, 16), 0);
    EXPECT_GT(count_color(d.dev.Lcd, RED, 72, y + 64, 8, 16), 0);
}

TEST_F(Console, HiddenTerminalDrawsNothing) {
    SmallDevice d(640, 480);
    ORBTerm_M5_Console t(80, 24, Rect{0, 0, 640, 432}, &d.dev);
    t.set_font(130);
    // Writing and refreshing a hidden terminal must leave the fixture's green untouched.
    t.set_visible(false);
    put(t, "Hello");
    t.refresh();
    EXPECT_EQ(count_color(d.dev.Lcd, GREEN), 640 * 480);
}

TEST_F(Console, MovedTerminalDrawsOnlyInsideItsNewRectangle) {
    ORBARD::M5Stack dev;
    dev.Lcd.fillScreen(ORBARD::RGBA::from565(GREEN));
    ORBTerm_M5_Console t(80, 30, Rect{0, 40, 640, 400}, &dev);
    t.set_font(130);
    EXPECT_EQ(t.get_cols(), 80);
    t.set_color_default(FG, BG);
    // The grid is refitted to the new rectangle: 128 / 8 = 16 columns and 400 / 16 = 25 rows, with
    // no spare pixels. Screen x 520 therefore maps to column (520 - 512) / 8 = 1.
    t.set_rect(Rect{512, 40, 128, 400});
    EXPECT_EQ(t.get_cols(), 16);
    EXPECT_EQ(t.get_rows(), 25);
    put(t, std::string(200, 'A'));
    t.refresh();
    // Everything outside the new rectangle is untouched; inside it is fully painted.
    EXPECT_EQ(count_color(dev.Lcd, GREEN, 0, 0, 512, 480), 512 * 480);
    EXPECT_EQ(count_color(dev.Lcd, GREEN, 512, 40, 128, 400), 0);
    EXPECT_EQ(t.get_term_coord_from_screen(520, 41).col, 1);
}

// A terminal that moves its rows on a scroll must leave the very pixels a terminal drawing
// every row again leaves, whatever the stream between two refreshes and whatever the view.
TEST_F(Console, ScrollByMovingRowsGivesTheFullRedrawsPicture) {
    ORBFONT::createFontMP12_std(10, 2, 0, 0);
    // Each generated row starts with a line break and its number, followed by a run of one
    // repeated character whose length i * 7 % 90 varies so that neighbouring rows differ; extra
    // goes at the end.
    auto lines = [](int from, int n, const std::string& extra = "") {
        std::string s;
        for (int i = from; i < from + n; ++i)
            s += "\r\n" + std::to_string(i) + std::string(size_t(i * 7 % 90), char('!' + i % 60)) + extra;
        return s;
    };
    // The first chunk writes 29 rows, then 40 chunks add one row each. The later chunks mix
    // several scrolls per refresh with colours, wide characters, wrapping, cursor moves and a
    // screen clear.
    std::vector<std::string> stream{lines(0, 29)};
    for (int i = 29; i < 69; ++i)
        stream.push_back(lines(i, 1)); // one scroll per refresh
    stream.push_back(lines(69, 3) + lines(72, 7));
    stream.push_back(lines(79, 31)); // more than the rows: nothing worth moving
    stream.push_back("\x1b[31mred\x1b[44m on blue" + lines(110, 2)); // colourless cells change colour
    stream.push_back("\x1b[0m" + lines(112, 2, "あいう漢字ｱｲｳ"));
    stream.push_back(std::string(250, 'w') + lines(114, 1)); // wrapped rows
    stream.push_back("\x1b[5;3Hmid\x1b[K\x1b[30;1H" + lines(115, 2));
    stream.push_back("\x1b[2J" + lines(117, 35));
    stream.push_back(lines(152, 1, "\x1b[7mrev\x1b[0m"));

    struct View {
        const char* name;
        int cursor_mode, virt_w, virt_h, scroll_x, scroll_y;
        uint8_t font;
    } const views[] = {
        {"plain", 0, 640, 432, 0, 0, 10},
        {"cursor", 1, 640, 432, 0, 0, 10},
        {"zoomed", 1, 848, 480, 208, 48, 130},
        {"zoomed_half_rows", 1, 848, 480, 100, 40, 130},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        ORBARD::M5Stack moved_dev, drawn_dev;
        ORBTerm_M5_Console moved(106, 30, Rect{0, 24, 640, 432}, &moved_dev);
        ORBTerm_M5_Console drawn(106, 30, Rect{0, 24, 640, 432}, &drawn_dev);
        // Both terminals start from the same settled picture: every row dirty and a full repaint
        // forced before any comparison.
        for (auto* t : {&moved, &drawn}) {
            t->set_virtual_size(v.virt_w, v.virt_h);
            t->set_font(v.font, 106, 30);
            t->set_scroll(v.scroll_x, v.scroll_y);
            t->set_cursor_mode(uint8_t(v.cursor_mode));
            t->set_color_default(FG, BG);
            t->set_dirty_all();
            t->set_changes(ORBTERM::CHG_REPAINT);
            t->refresh();
        }
        moved.set_scroll_moves(true);
        int moves = 0;
        for (size_t i = 0; i < stream.size(); ++i) {
            put(moved, stream[i]);
            put(drawn, stream[i]);
            moved.refresh();
            drawn.refresh();
            moves += moved.get_rows_moved() > 0;
            // The whole picture, 640 × 480 pixels of 4 bytes each, must match byte for byte after
            // every chunk.
            ASSERT_EQ(std::memcmp(moved_dev.Lcd.get_pixels(), drawn_dev.Lcd.get_pixels(), 640 * 480 * 4), 0)
                << "after chunk " << i;
        }
        // More than 40 refreshes must actually move rows, so the comparison covers the moving path
        // and not only full redraws.
        EXPECT_GT(moves, 40);
    }
}
