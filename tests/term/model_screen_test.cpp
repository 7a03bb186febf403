// UTF-8 decoding and the whole-screen operations: clearing, resizing, cursor placement,
// copying cells in and out, and the text copy.
#include "term_fixture.h"

#include "util/buffer.h"

#include <gtest/gtest.h>

#include <vector>

using ORBTERM::GChar;
using orbtest::feed;
using orbtest::ModelTerm;
using orbtest::row_text;

namespace {

// Reads only the first len cells' codes, so cells past the row's text and all attributes are left
// out.
std::vector<uint16_t> codes(const ORBTERM::ITerm& t, int r) {
    std::vector<uint16_t> v;
    for (int i = 0; i < t.line(r).len; ++i)
        v.push_back(t.line(r).cells[i].chr);
    return v;
}

// E3 81 82 decodes as (3<<12)|(1<<6)|2 = 0x3042, built from the lead's low four bits and each
// continuation's low six bits.
TEST(TermUtf8, Decoding) {
    struct {
        const char* bytes;
        std::vector<uint16_t> want;
    } const cases[] = {
        {"\xe3\x81\x82", {0x3042}},
        {"\x82", {}},               // a lone continuation byte is dropped
        {"\xf0", {0x00F0}},         // four-byte leads show as themselves
        {"\xf7\xf8\xff", {0x00F7}}, // F8..FF are dropped
        {"\xc3\xa9", {0x00E9}},
        {"\xef\xbd\xb6", {0xFF76}},
        {"\xe3\x41\x82", {'A'}}, // ASCII resets the decoder; the 82 is then alone
        {"\xe3\x81"
         "A\xe3\x81\x82",
         {'A', 0x3042}},
        {"\xc2\x80\xc2\x9f", {}}, // decoded C1 controls do nothing
        {"\xc0\x80", {}},         // an overlong NUL is a NUL: ignored
    };
    for (const auto& c : cases) {
        ModelTerm t(10, 3);
        feed(t, c.bytes);
        EXPECT_EQ(codes(t, 0), c.want) << c.bytes;
    }
}

// ESC[2;2H puts the cursor at cell 1 of row 1 and the wide character moves it to cell 2.
// clear_screen homes the cursor while clear keeps it, and both adopt the ESC[33m colour as the
// clearing attribute.
TEST(TermScreen, ClearScreenAndClear) {
    for (bool home : {true, false}) {
        ModelTerm t(10, 4);
        feed(t, "ab\ncd\x1b[33m\x1b[2;2H");
        t.write(wchar_t(0x3042));
        t.clear_dirty();
        if (home)
            t.clear_screen();
        else
            t.clear();
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(t.line(r).len, 0);
        EXPECT_EQ(t.get_cursor_y(), home ? 0 : 1);
        EXPECT_EQ(t.get_cursor_x(), home ? 0 : 2);
        EXPECT_EQ(t.get_clear_attr(), 0x00B);
        EXPECT_EQ(t.get_attr(), 0x00B);
        EXPECT_TRUE(t.is_all_dirty());
    }
}

// On four columns 'd' waits at the last column; after clearing, 'e' must neither wrap it nor bring
// it back.
TEST(TermScreen, ClearDropsPendingCharacter) {
    ModelTerm t(4, 3);
    feed(t, "abcd");
    ASSERT_EQ(t.get_pending_char(), 'd');
    t.clear_screen();
    feed(t, "e");
    EXPECT_EQ(row_text(t, 0), "e");
    EXPECT_EQ(row_text(t, 1), "");
}

// Five lines on three rows scroll the screen twice; after clear, text written from home must still
// read top to bottom.
TEST(TermScreen, ClearAfterScrollRestoresRowOrder) {
    ModelTerm t(4, 3);
    feed(t, "a\nb\nc\nd\ne");
    t.clear();
    feed(t, "\x1b[H1\n2\n3");
    EXPECT_EQ(row_text(t, 0), "1");
    EXPECT_EQ(row_text(t, 2), "3");
}

// Built at 80x24, the terminal clamps requests to 1..80 columns and 1..24 rows, so 100x10 gives
// 80x10 and 0x0 gives 1x1; cursor, attribute and text are reset.
TEST(TermScreen, ResizeLimits) {
    struct {
        int cols, rows, want_cols, want_rows;
    } const cases[] = {
        {40, 30, 40, 24}, {100, 10, 80, 10}, {10, 200, 10, 24}, {0, 0, 1, 1}, {80, 24, 80, 24}};
    for (const auto& c : cases) {
        ModelTerm t(80, 24);
        feed(t, "\x1b[31mhello\x1b[5;5H");
        t.resize_screen(c.cols, c.rows);
        EXPECT_EQ(t.get_cols(), c.want_cols);
        EXPECT_EQ(t.get_rows(), c.want_rows);
        EXPECT_EQ(t.get_all_rows(), (uint64_t(1) << c.want_rows) - 1);
        EXPECT_TRUE(t.is_all_dirty());
        EXPECT_EQ(t.get_cursor_x(), 0);
        EXPECT_EQ(t.get_cursor_y(), 0);
        EXPECT_EQ(t.get_attr(), 0);
        EXPECT_EQ(t.line(0).len, 0);
    }
}

// At five columns 'e' waits in the last column and 'f' wraps it; after growing back, wrapping
// happens at column 80.
TEST(TermScreen, ResizedTerminalWrapsAtItsNewWidth) {
    ModelTerm t(80, 24);
    t.resize_screen(5, 3);
    feed(t, "abcdef");
    EXPECT_EQ(row_text(t, 0), "abcd_");
    EXPECT_EQ(row_text(t, 1), "ef");
    t.resize_screen(80, 24);
    feed(t, std::string(81, 'y'));
    EXPECT_EQ(row_text(t, 1), "yy");
}

// (1<<64)-1 cannot be formed in 64 bits, so the full mask is compared with all ones instead.
TEST(TermScreen, SixtyFourRowsUseTheWholeMask) {
    ModelTerm t(4, 64);
    EXPECT_EQ(t.get_all_rows(), ~uint64_t(0));
    feed(t, std::string(70, '\n'));
    EXPECT_TRUE(t.is_all_dirty());
}

// Cells a, 漢 and b span columns 0, 1-2 and 3. Column 2 lands on cell 1, and past the text each
// column is one cell, so column 6 is cell 5.
TEST(TermScreen, MoveCursorCoversWideCharactersAndBeyondText) {
    ModelTerm t(10, 4);
    feed(t, "a漢b");
    t.clear_dirty();
    struct {
        int col, row, x, y;
    } const cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0},  {2, 0, 1, 0},  {3, 0, 2, 0},
                       {6, 0, 5, 0}, {50, 9, 9, 3}, {-3, -1, 0, 0}};
    for (const auto& c : cases) {
        t.move_cursor(c.col, c.row);
        EXPECT_EQ(t.get_cursor_x(), c.x) << c.col;
        EXPECT_EQ(t.get_cursor_y(), c.y) << c.row;
        EXPECT_TRUE(t.is_dirty(c.y));
    }
}

// Entries are row*6+cell and 漢 takes one entry, so buf[3] is past row 0's text; ESC[3G pads row 1
// with attribute-0 blanks before z at index 8.
TEST(TermScreen, ScreenBufferRoundTrip) {
    ModelTerm a(6, 3);
    feed(a, "\x1b[32mab\x1b[0m漢\n\x1b[3Gz");
    std::vector<GChar> buf(18);
    a.get_screen_buf(buf.data());
    EXPECT_EQ(buf[0], (GChar{'a', 0x00A}));
    EXPECT_EQ(buf[2], (GChar{0x6F22, 0}));
    EXPECT_EQ(buf[3], GChar{}); // beyond the row's text
    EXPECT_EQ(buf[6], (GChar{' ', 0}));
    EXPECT_EQ(buf[8], (GChar{'z', 0}));

    ModelTerm b(6, 3);
    b.set_screen_buf(buf.data(), 6, 3);
    std::vector<GChar> back(18);
    b.get_screen_buf(back.data());
    EXPECT_EQ(back, buf);
}

// The 4x2 input's zero cell is skipped, so 'b' becomes cell 1; input column 3 and input row 1 fall
// outside the 3x1 screen.
TEST(TermScreen, SetScreenBufSkipsZerosAndClipsToOwnSize) {
    const GChar in[2 * 4] = {{'a', 1}, {0, 0}, {'b', 2}, {'c', 3}, {0, 0}, {'d', 0}, {'e', 0}, {'f', 0}};
    ModelTerm t(3, 1);
    feed(t, "xyz");
    t.set_screen_buf(in, 4, 2);
    EXPECT_EQ(row_text(t, 0), "ab");
    EXPECT_EQ(t.line(0).cells[1], (GChar{'b', 2}));
    EXPECT_TRUE(t.is_all_dirty());
}

// Rows are joined with the current line end, with none after the last; ESC[3G then ESC[K leaves
// row 1 with six erased cells.
TEST(TermScreen, TextCopyJoinsRowsWithLineEnds) {
    ModelTerm t(6, 3);
    feed(t, "ab漢\n\x1b[3G\x1b[K\nz");
    for (bool lf_only : {false, true}) {
        ORB::Endl.set_lf_only(lf_only);
        ORBUTILS::SimpleBuffer<char> out;
        t >> out;
        // Erased cells (code 0) come out as blanks, never as NUL.
        EXPECT_STREQ(out.c_str(), lf_only ? "ab漢\n      \nz" : "ab漢\r\n      \r\nz");
    }
    ORB::Endl.set_lf_only(false);
}

TEST(TermScreen, IntegersPrintInDecimal) {
    ModelTerm t(10, 1);
    t << -42 << 7;
    EXPECT_EQ(row_text(t, 0), "-427");
}

// Chars pass as raw bytes, so C3 A9 is decoded as UTF-8, while the int 7 prints as a digit.
TEST(TermScreen, CharsAreBytesNotNumbers) {
    ModelTerm t(10, 1);
    t << 'x' << 7 << '\xc3' << '\xa9';
    EXPECT_EQ(row_text(t, 0), "x7\xc3\xa9");
}

} // namespace
