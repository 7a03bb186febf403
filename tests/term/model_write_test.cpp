// Writing characters: wrapping at the last column, wide and narrow characters, scrolling.
#include "term_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using orbtest::feed;
using orbtest::ModelTerm;
using orbtest::row_text;

namespace {

std::string rep(const char* s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

struct WriteCase {
    const char* name;
    int cols, rows;
    bool auto_wrap;
    std::string input;
    std::vector<std::string> expect_rows; // from the top; rows not listed must be empty
    int cursor_x, cursor_y;
    int pending; // -1 none
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteTable : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTable, RowsCursorAndPending) {
    const WriteCase& c = GetParam();
    ModelTerm t(c.cols, c.rows);
    t.set_auto_wrap(c.auto_wrap);
    feed(t, c.input);
    for (int r = 0; r < c.rows; ++r) {
        const std::string want = r < int(c.expect_rows.size()) ? c.expect_rows[r] : "";
        EXPECT_EQ(row_text(t, r), want) << "row " << r;
    }
    EXPECT_EQ(t.get_cursor_x(), c.cursor_x);
    EXPECT_EQ(t.get_cursor_y(), c.cursor_y);
    EXPECT_EQ(t.get_pending_char(), c.pending);
}

const std::string x79 = rep("x", 79);
const std::string x80 = rep("x", 80);

INSTANTIATE_TEST_SUITE_P(
    Term, WriteTable,
    ::testing::Values(
        // The 80th letter reaches the last column and waits; the 81st wraps both.
        WriteCase{"wrap_81", 80, 24, true, rep("x", 81), {x79 + "_", "xx"}, 2, 1, -1},
        WriteCase{"exactly_80_then_crlf", 80, 24, true, x80 + "\r\n", {x80}, 0, 1, -1},
        WriteCase{"exactly_80_waits", 80, 24, true, x80, {x80}, 79, 0, 'x'},
        // A wide character at column 79 of 80 cannot fit and waits (the row gains a blank).
        WriteCase{"wide_last_col_waits", 80, 24, true, x79 + "あ", {x79 + " "}, 79, 0, 0x3042},
        WriteCase{"wide_last_col_wraps", 80, 24, true, x79 + "あb", {x79 + "_", "あb"}, 2, 1, -1},
        WriteCase{"wide_last_col_nowrap_drops", 80, 24, false, x79 + "あbcd", {x79 + " "}, 79, 0, 0x3042},
        WriteCase{
            "nowrap_control_ends_drop", 80, 24, false, x79 + "あbc\rQ", {"Q" + rep("x", 78) + " "}, 1, 0, -1},
        // A wide character filling the last two columns is shown but still carried over.
        WriteCase{
            "wide_fills_last_two", 80, 24, true, rep("x", 78) + "あb", {rep("x", 78) + "_", "あb"}, 2, 1, -1},
        // Half-width katakana are narrow: 80 of them fill the row like letters.
        WriteCase{"katakana_narrow", 80, 24, true, rep("ｶ", 80), {rep("ｶ", 80)}, 79, 0, 0xFF76},
        WriteCase{"kanji_wide", 80, 24, true, rep("漢", 40), {rep("漢", 40)}, 39, 0, 0x6F22},
        WriteCase{"kanji_wide_wraps", 80, 24, true, rep("漢", 41), {rep("漢", 39) + "_", "漢漢"}, 2, 1, -1},
        // Wrapping onto a row that already holds cells (erased or written): the carried
        // characters take its first places as if typed there, display columns stay put.
        WriteCase{"wide_wraps_onto_erased_row",
                  80,
                  24,
                  true,
                  "\n\x1b[K\x1b[H" + rep("a", 78) + "無線経",
                  {rep("a", 78) + "_", "無線経" + rep(" ", 74)},
                  3,
                  1,
                  -1},
        WriteCase{"narrow_wraps_onto_erased_row",
                  80,
                  24,
                  true,
                  "\n\x1b[K\x1b[H" + rep("x", 81),
                  {x79 + "_", "xx" + rep(" ", 78)},
                  2,
                  1,
                  -1},
        WriteCase{"wide_wraps_onto_text_row",
                  80,
                  24,
                  true,
                  "\n0123456789\x1b[H" + rep("a", 78) + "無線経",
                  {rep("a", 78) + "_", "無線経6789"},
                  3,
                  1,
                  -1},
        WriteCase{"narrow_wraps_onto_text_row",
                  80,
                  24,
                  true,
                  "\n0123456789\x1b[H" + rep("x", 81),
                  {x79 + "_", "xx23456789"},
                  2,
                  1,
                  -1},
        WriteCase{"narrow_wraps_onto_wide_row",
                  80,
                  24,
                  true,
                  "\n漢字\x1b[H" + rep("x", 81),
                  {x79 + "_", "xx字"},
                  2,
                  1,
                  -1},
        // Below three rows the mark is set but nothing moves down.
        WriteCase{"two_rows_no_wrap", 4, 2, true, "abcde", {"abc_"}, 3, 0, -1},
        WriteCase{"control_clears_pending", 4, 3, true, "abcd\bZ", {"abZd"}, 3, 0, -1},
        WriteCase{"scroll_drops_top", 3, 3, true, "a\nb\nc\nd", {"b", "c", "d"}, 1, 2, -1},
        WriteCase{"wrap_on_bottom_scrolls", 3, 3, true, "a\nb\nxyz1", {"b", "xy_", "z1"}, 2, 2, -1},
        WriteCase{"cr_bs_overwrite", 10, 3, true, "abc\b\bX\rY", {"YXc"}, 1, 0, -1},
        WriteCase{"bs_stops_at_zero", 10, 3, true, "\b\bab", {"ab"}, 2, 0, -1},
        WriteCase{"other_controls_ignored",
                  10,
                  3,
                  true,
                  "a\tb\a\x01"
                  "c\x7f",
                  {"abc"},
                  3,
                  0,
                  -1},
        WriteCase{"c1_range_ignored",
                  10,
                  3,
                  true,
                  "a\xc2\x85\xc2\x9f"
                  "b\xc2\xa0",
                  {"ab\xc2\xa0"},
                  3,
                  0,
                  -1},
        // Wide over narrow removes the next character; narrow over wide inserts a blank.
        WriteCase{"wide_over_narrow", 10, 3, true, "abcd\r漢", {"漢cd"}, 1, 0, -1},
        WriteCase{"narrow_over_wide", 10, 3, true, "漢字\rx", {"x 字"}, 1, 0, -1},
        WriteCase{"narrow_over_wide_keeps_columns", 4, 3, true, "漢ab\x1b[3Gc\rz", {"z cb"}, 1, 0, -1},
        WriteCase{"write_past_text_pads", 10, 3, true, "a\x1b[5Gb", {"a   b"}, 5, 0, -1},
        // One-column terminals: the continuation index must never fall below zero.
        WriteCase{"one_column", 1, 3, true, "abcd", {"_", "_", "c"}, 0, 2, -1},
        WriteCase{"two_columns", 2, 3, true, "abcde", {"a_", "b_", "de"}, 1, 2, -1},
        WriteCase{"one_by_one", 1, 1, true, "ab\nc", {"c"}, 0, 0, 'c'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TermWrite, ContinuationMarkIsRedUnderscoreAndTextKeepsAttr) {
    ModelTerm t(80, 24);
    feed(t, "\x1b[32m" + rep("x", 81));
    EXPECT_EQ(t.line(0).cells[79], (ORBTERM::GChar{'_', 0x009}));
    EXPECT_EQ(t.line(0).cells[78], (ORBTERM::GChar{'x', 0x00A}));
    EXPECT_EQ(t.line(1).cells[0], (ORBTERM::GChar{'x', 0x00A}));
    EXPECT_EQ(t.get_dirty_rows(), t.get_all_rows());
}

// Screens place text by moving the cursor after a full-width line: the character waiting at
// the last column must not wrap into the new place.
TEST(TermWrite, MovingTheCursorDropsTheWaitingWrap) {
    ModelTerm t(10, 3);
    feed(t, "0123456789");
    ASSERT_EQ(t.get_pending_char(), '9');
    t.move_cursor(0, 2);
    feed(t, "ab");
    EXPECT_EQ(row_text(t, 0), "0123456789");
    EXPECT_EQ(row_text(t, 1), "");
    EXPECT_EQ(row_text(t, 2), "ab");
    EXPECT_EQ(t.get_pending_char(), -1);
}

TEST(TermWrite, PaddingBlanksHaveNoAttribute) {
    ModelTerm t(10, 3);
    feed(t, "\x1b[31m\x1b[4Gz");
    EXPECT_EQ(t.line(0).cells[0], (ORBTERM::GChar{' ', 0}));
    EXPECT_EQ(t.line(0).cells[3], (ORBTERM::GChar{'z', 0x009}));
}

TEST(TermWrite, WideCodesAreCutTo16Bits) {
    ModelTerm t(10, 3);
    t.write(wchar_t(0x1F600));
    EXPECT_EQ(t.line(0).cells[0].chr, 0xF600);
    EXPECT_EQ(t.get_cursor_column(), 2);
    // Cut to a control code, it would reach the shell as one: it is dropped instead.
    t.write(wchar_t(0x1000A));
    t.write(wchar_t(0x2001B));
    t.write(L'x');
    EXPECT_EQ(row_text(t, 0), "\xef\x98\x80x");
    EXPECT_EQ(t.get_cursor_y(), 0);
}

TEST(TermWrite, CharacterWidthRule) {
    struct {
        uint32_t c;
        int w;
    } const cases[] = {{'A', 1},    {0xE9, 1},   {0xFF, 1},   {0x100, 2},  {0x3042, 2},
                       {0xFF60, 2}, {0xFF61, 1}, {0xFF76, 1}, {0xFF9F, 1}, {0xFFA0, 2}};
    for (const auto& k : cases) {
        ModelTerm t(10, 3);
        t.write(wchar_t(k.c));
        EXPECT_EQ(t.get_cursor_column(), k.w) << std::hex << k.c;
        EXPECT_EQ(ORBTERM::char_width(k.c), k.w) << std::hex << k.c;
    }
}

TEST(TermWrite, LineFeedMarksOldAndNewRowOnly) {
    ModelTerm t(10, 5);
    feed(t, "\n\n");
    t.clear_dirty();
    feed(t, "\n");
    EXPECT_EQ(t.get_dirty_rows(), 0b1100u);
}

TEST(TermWrite, ScrollingKeepsRingConsistentOverManyTurns) {
    ModelTerm t(6, 4);
    for (int i = 0; i < 23; ++i)
        feed(t, std::to_string(i) + "\n");
    // The rows show the last three numbers and the fresh bottom row.
    EXPECT_EQ(row_text(t, 0), "20");
    EXPECT_EQ(row_text(t, 1), "21");
    EXPECT_EQ(row_text(t, 2), "22");
    EXPECT_EQ(row_text(t, 3), "");
}

} // namespace
