// Glyph drawing: lookup, effects, gaps, scaling, transparency and clipping.
#include <gtest/gtest.h>

#include "term/font.h"
#include "tests/term/draw_fixture.h"

using namespace orbtest;
using ORBARD::drawChar;
using Rows = std::vector<std::string>;

// The glyph is drawn at (1, 1). The advance is 4 for a 4-wide font with no gap, and only rows 1 to
// 4 are painted, so only those rows are flagged as changed.
TEST(DrawChar, PlainGlyph) {
    TinyFont f;
    SmallDevice d(8, 6);
    EXPECT_EQ(drawChar(f.def, 1, 1, 'A', FG, BG, 0, d.dev), 4);
    EXPECT_EQ(dump(d.dev.Lcd, 0, 0, 6, 6),
              (Rows{"gggggg", "gb##bg", "g#bb#g", "g####g", "g#bb#g", "gggggg"}));
    EXPECT_FALSE(d.dev.Lcd.is_row_changed(0));
    EXPECT_TRUE(d.dev.Lcd.is_row_changed(1));
    EXPECT_TRUE(d.dev.Lcd.is_row_changed(4));
    EXPECT_FALSE(d.dev.Lcd.is_row_changed(5));
}

TEST(DrawChar, Effects) {
    struct Case {
        uint8_t flags;
        Rows want;
    } cases[] = {
        {ORBARD::DRAW_BOLD, {"b###", "##b#", "####", "##b#"}},
        {ORBARD::DRAW_UNDERLINE, {"b##b", "#bb#", "####", ".##."}},
        // Cursor: the rows below the middle, clear pixels red and set ones black.
        {ORBARD::DRAW_CURSOR, {"b##b", "#bb#", "....", ".RR."}},
        {ORBARD::DRAW_CURSOR | ORBARD::DRAW_UNDERLINE | ORBARD::DRAW_BOLD, {"b###", "##b#", "....", "..R."}},
    };
    // Each case gets a fresh font and device so that one case's pixels cannot leak into the next.
    for (auto& c : cases) {
        TinyFont f;
        SmallDevice d(4, 4);
        drawChar(f.def, 0, 0, 'A', FG, BG, c.flags, d.dev);
        EXPECT_EQ(dump(d.dev.Lcd, 0, 0, 4, 4), c.want) << int(c.flags);
    }
}

// The gaps add 2 pixels each way, so the cell grows to 6 × 6 with the glyph one pixel in, and the
// underline moves to the bottom row of the larger cell.
TEST(DrawChar, GapsPadTheCell) {
    TinyFont f(2, 2); // one row above and below, one column left and right
    SmallDevice d(6, 6);
    EXPECT_EQ(drawChar(f.def, 0, 0, 'A', FG, BG, ORBARD::DRAW_UNDERLINE, d.dev), 6);
    EXPECT_EQ(dump(d.dev.Lcd, 0, 0, 6, 6),
              (Rows{"bbbbbb", "bb##bb", "b#bb#b", "b####b", "b#bb#b", "######"}));
}

// Each glyph pixel becomes 2 × 2, so the 4 × 4 glyph fills 8 × 8 and the advance doubles to 8.
TEST(DrawChar, DoubleWidthAndHeight) {
    TinyFont f(0, 0, ORBFONT::FONT_DOUBLE_WIDTH | ORBFONT::FONT_DOUBLE_HEIGHT);
    SmallDevice d(8, 8);
    EXPECT_EQ(drawChar(f.def, 0, 0, 'A', FG, BG, 0, d.dev), 8);
    EXPECT_EQ(dump(d.dev.Lcd, 0, 0, 8, 8), (Rows{"bb####bb", "bb####bb", "##bbbb##", "##bbbb##", "########",
                                                 "########", "##bbbb##", "##bbbb##"}));
}

TEST(DrawChar, TransparentColoursLeaveThePicture) {
    TinyFont f;
    SmallDevice d(4, 4);
    // 0xFFFF leaves those pixels as they were: first only the clear pixels take BG, then only the
    // set pixels take FG, which together give the full glyph.
    drawChar(f.def, 0, 0, 'A', 0xFFFF, BG, 0, d.dev);
    EXPECT_EQ(dump(d.dev.Lcd, 0, 0, 4, 4), (Rows{"bggb", "gbbg", "gggg", "gbbg"}));
    drawChar(f.def, 0, 0, 'A', FG, 0xFFFF, 0, d.dev);
    EXPECT_EQ(dump(d.dev.Lcd, 0, 0, 4, 4), (Rows{"b##b", "#bb#", "####", "#bb#"}));
    // Both transparent: nothing changes.
    drawChar(f.def, 0, 0, ' ', 0xFFFF, 0xFFFF, 0, d.dev);
    EXPECT_EQ(dump(d.dev.Lcd, 0, 0, 4, 4), (Rows{"b##b", "#bb#", "####", "#bb#"}));
}

// Codes without a glyph of their own: C1 controls and missing tables draw code 0, full-width
// codes not in the set draw the missing-glyph box.
TEST(DrawChar, Lookup) {
    struct Case {
        uint32_t code;
        int advance;
        Rows want;
    } cases[] = {
        {0x00, 4, {"####", "#bb#", "#bb#", "####"}},
        {0x85, 4, {"####", "#bb#", "#bb#", "####"}},
        {0xE9, 4, {"####", "#bb#", "#bb#", "####"}}, // no latin-1 table
        {0xFF71, 4, {"####", "bbb#", "bb#b", "b#bb"}},
        {0x3042, 8, {"bb####bb", "b#bbbb#b", "b#bbbb#b", "bb####bb"}},
        {0x4E00, 8, {"bbbbbbbb", "b######b", "b######b", "bbbbbbbb"}},
        {0x1F600, 8, {"bbbbbbbb", "b######b", "b######b", "bbbbbbbb"}},
    };
    // An advance of 8 marks a full-width draw; only the first advance columns are compared. 0x4E00
    // and 0x1F600 are not in the one-code wide set, so both draw the missing-glyph box.
    for (auto& c : cases) {
        TinyFont f;
        SmallDevice d(8, 4);
        EXPECT_EQ(drawChar(f.def, 0, 0, c.code, FG, BG, 0, d.dev), c.advance);
        EXPECT_EQ(dump(d.dev.Lcd, 0, 0, c.advance, 4), c.want) << std::hex << c.code;
    }
}

// Both the single-code and the string form return 0 and flag no row.
TEST(DrawChar, FontWithoutGlyphsDrawsNothing) {
    SmallDevice d(8, 8);
    const ORBFONT::FontDef& f = ORBFONT::queryFont(0);
    EXPECT_EQ(drawChar(f, 0, 0, 'A', FG, BG, 0, d.dev), 0);
    EXPECT_EQ(drawChar(f, 0, 0, std::string_view("AB"), FG, BG, 0, d.dev), 0);
    for (int y = 0; y < 8; ++y)
        EXPECT_FALSE(d.dev.Lcd.is_row_changed(y));
}

TEST(DrawChar, StringsAdvanceByWidth) {
    // A char_gap of 2 makes half-width cells 6 wide and full-width cells 12, so the sum is 6 + 6 +
    // 12 + 6 = 30.
    TinyFont f(0, 2, 0);
    SmallDevice d(64, 4);
    // 'A' + ｱ half-width (6 each), あ full-width (12), U+00E9 in two bytes (6).
    EXPECT_EQ(drawChar(f.def, 0, 0, std::string_view("A\xEF\xBD\xB1\xE3\x81\x82\xC3\xA9"), FG, BG, 0, d.dev),
              30);
    EXPECT_EQ(drawChar(f.def, 0, 0, std::wstring_view(L"A\uFF71\u3042\u00E9"), FG, BG, 0, d.dev), 30);
    // Bytes 0xF0..0xF7 pass as characters of that value (half-width); stray bytes vanish.
    EXPECT_EQ(drawChar(f.def, 0, 0, std::string_view("\xF0\x80\xFF"), FG, BG, 0, d.dev), 6);
}

// The two glyphs overlap opposite corners: only their on-picture quarters appear, for example
// glyph columns and rows 2..3 at the top left, and the rest stays green.
TEST(DrawChar, ClippedAtThePictureEdges) {
    TinyFont f;
    SmallDevice d(6, 6);
    drawChar(f.def, -2, -2, 'A', FG, BG, 0, d.dev);
    drawChar(f.def, 4, 4, 'A', FG, BG, 0, d.dev);
    EXPECT_EQ(dump(d.dev.Lcd, 0, 0, 6, 6),
              (Rows{"##gggg", "b#gggg", "gggggg", "gggggg", "ggggb#", "gggg#b"}));
}
