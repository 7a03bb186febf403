// Escape sequences: attributes, cursor movement, erasing, the font request and the parser's
// handling of bytes it does not expect.
#include "term_fixture.h"

#include "term/escseq.h"
#include "util/buffer.h"

#include <gtest/gtest.h>

using orbtest::feed;
using orbtest::ModelTerm;
using orbtest::row_text;

namespace {

struct SgrCase {
    const char* input;
    uint16_t attr;
};

class SgrTable : public ::testing::TestWithParam<SgrCase> {};

// The parameters and final byte must be consumed without printing anything to row 0.
TEST_P(SgrTable, ResultingAttribute) {
    ModelTerm t(20, 3);
    feed(t, GetParam().input);
    EXPECT_EQ(t.get_attr(), GetParam().attr) << GetParam().input;
    EXPECT_EQ(row_text(t, 0), "") << "sequence bytes must not print";
}

// The bit values match the TermAttr table below: 0x100 bold, 0x200 reverse, 0x400 underline, 0x009
// foreground 31 and 0x0A0 background 42. So "31;42;1;4;7" gives 0x009 | 0x0A0 | 0x700 = 0x7A9. A
// LF inside the sequence abandons it, leaving 0.
INSTANTIATE_TEST_SUITE_P(
    Term, SgrTable,
    ::testing::Values(SgrCase{"\x1b[31m", 0x009}, SgrCase{"\x1b[31m\x1b[m", 0},
                      SgrCase{"\x1b[0;1m", 0}, // a leading 0 resets and ignores the rest
                      SgrCase{"\x1b[1;0m", 0x100}, SgrCase{"\x1b[1m\x1b[22m", 0x100},
                      SgrCase{"\x1b[1m\x1b[101m", 0}, SgrCase{"\x1b[4;7m\x1b[104m", 0x200},
                      SgrCase{"\x1b[7;1m\x1b[107m", 0x100}, SgrCase{"\x1b[31;42;1;4;7m", 0x7A9},
                      SgrCase{"\x1b[31;37m", 0x00F}, SgrCase{"\x1b[31;42m\x1b[130m", 0x0A0},
                      SgrCase{"\x1b[31;42m\x1b[140m", 0x009}, SgrCase{"\x1b[31m\x1b[38;5m", 0x009},
                      SgrCase{"\x1b[1;1;1;1;1;1;1;1;31m", 0x100}, // a ninth parameter is dropped
                      SgrCase{"\x1b[1;;31m", 0x109}, SgrCase{"\x1b[;1m", 0x100},
                      SgrCase{"\x1b[1m\x1b[1010m", 0}, // 1010 stops at 101: clears bold
                      SgrCase{"\x1b[3000m", 0x008},    // 3000 stops at 30: black
                      SgrCase{"\x1b[1m\x1b[=1m", 0x100}, SgrCase{"\x1b[31\n", 0}));

// The attribute is fixed into each cell at write time, so resetting afterwards leaves 'A'
// coloured.
TEST(TermEscape, AttributeAppliesToFollowingCharactersOnly) {
    ModelTerm t(20, 3);
    feed(t, "\x1b[31mA\x1b[mB");
    EXPECT_EQ(t.line(0).cells[0], (ORBTERM::GChar{'A', 0x009}));
    EXPECT_EQ(t.line(0).cells[1], (ORBTERM::GChar{'B', 0}));
}

struct MoveCase {
    const char* name;
    int rows;
    std::string setup;
    std::string seq;
    int x, y;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class MoveTable : public ::testing::TestWithParam<MoveCase> {};

// Clearing dirty rows and change flags first means the checks see only seq's effect. Both the old
// and the new cursor rows must be marked dirty.
TEST_P(MoveTable, CursorAfterSequence) {
    const MoveCase& c = GetParam();
    ModelTerm t(80, c.rows);
    feed(t, c.setup);
    t.clear_dirty();
    t.set_changes(0);
    const int old_y = t.get_cursor_y();
    feed(t, c.seq);
    EXPECT_EQ(t.get_cursor_x(), c.x);
    EXPECT_EQ(t.get_cursor_y(), c.y);
    EXPECT_TRUE(t.is_dirty(old_y));
    EXPECT_TRUE(t.is_dirty(c.y));
    EXPECT_TRUE(t.get_changes() & ORBTERM::CHG_CURSOR);
}

// Moves to row 12 and fills it with 20 wide characters, which take all 40 cells.
const std::string kanji20 = "\x1b[12;1H漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢";

// Cursor x is a character index that keeps the display column. Column 40 over kanji20 is display
// cell 39, inside the 20th character, so x is 19. Counts are truncated like SGR values: 300 reads
// as 30, so row 50 moves up to 20, and 256 reads as 25.
INSTANTIATE_TEST_SUITE_P(
    Term, MoveTable,
    ::testing::Values(
        MoveCase{"cup", 24, "", "\x1b[12;40H", 39, 11},
        MoveCase{"cup_over_wide_row", 24, kanji20, "\x1b[12;40H", 19, 11},
        MoveCase{"cup_f", 24, "", "\x1b[5f", 0, 4}, MoveCase{"cup_zero", 24, "ab\n", "\x1b[0;0H", 0, 0},
        MoveCase{"cup_clamped", 24, "", "\x1b[99;99H", 79, 23},
        MoveCase{"cup_lone_second", 24, "", "\x1b[;5H", 0, 4}, // ";" alone makes no parameter
        MoveCase{"up_saturated", 64, "\x1b[51;1H", "\x1b[300A", 0, 20},
        MoveCase{"up_stops", 24, "\x1b[3;1H", "\x1b[255A", 0, 0},
        MoveCase{"up_zero_is_one", 24, "\x1b[6;1H", "\x1b[0A", 0, 4},
        MoveCase{"down_stops", 24, "\x1b[21;1H", "\x1b[5B", 0, 23},
        MoveCase{"up_keeps_column", 24, "漢字ab\r\nabcdef\x1b[5G", "\x1b[A", 2, 0},
        MoveCase{"down_keeps_column", 24, "漢字ab\r\nabcdef\x1b[A\x1b[5G", "\x1b[B", 4, 1},
        MoveCase{"right", 24, "abc\r", "\x1b[C", 1, 0}, MoveCase{"right_clamped", 24, "", "\x1b[100C", 79, 0},
        MoveCase{"right_256_saturates", 24, "", "\x1b[256C", 25, 0},
        MoveCase{"left", 24, "abc", "\x1b[2D", 1, 0}, MoveCase{"left_stops", 24, "abc", "\x1b[9D", 0, 0},
        MoveCase{"column", 24, "", "\x1b[10G", 9, 0}, MoveCase{"column_zero", 24, "abc", "\x1b[0G", 0, 0},
        MoveCase{"column_clamped", 24, "", "\x1b[200G", 79, 0},
        MoveCase{"column_over_wide", 24, "漢字ab", "\x1b[4G", 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct EraseCase {
    const char* name;
    std::string input;
    std::string row;
};
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

class EraseTable : public ::testing::TestWithParam<EraseCase> {};

// Only row 0 of an 8-column, 3-row terminal is compared.
TEST_P(EraseTable, RowAfterErase) {
    ModelTerm t(8, 3);
    feed(t, GetParam().input);
    EXPECT_EQ(row_text(t, 0), GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(Term, EraseTable,
                         ::testing::Values(EraseCase{"to_end", "abcdef\x1b[3G\x1b[K", "ab      "},
                                           EraseCase{"to_end_empty_row", "\x1b[4G\x1b[K", "...     "},
                                           EraseCase{"from_start", "abcdef\x1b[3G\x1b[1K", "   def"},
                                           EraseCase{"whole_cuts_length", "abcdef\x1b[3G\x1b[2K", "   "},
                                           EraseCase{"unknown_does_nothing", "abcdef\x1b[3G\x1b[3K",
                                                     "abcdef"},
                                           EraseCase{"screen_2", "abc\x1b[2Jx", "x"},
                                           EraseCase{"screen_other_does_nothing", "abc\x1b[1Jx", "abcx"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Cells erased by EL take the current attribute (0x090 after 41), while 'b' before the cursor
// keeps 0.
TEST(TermEscape, EraseUsesCurrentAttribute) {
    ModelTerm t(8, 3);
    feed(t, "abcdef\x1b[3G\x1b[41m\x1b[K");
    EXPECT_EQ(t.line(0).cells[1], (ORBTERM::GChar{'b', 0}));
    EXPECT_EQ(t.line(0).cells[2], (ORBTERM::GChar{' ', 0x090}));
    EXPECT_EQ(t.line(0).cells[7], (ORBTERM::GChar{' ', 0x090}));
}

// ED 2 homes the cursor, records the current attribute (0x0C0 after 44) as the clear attribute and
// marks every row dirty.
TEST(TermEscape, EraseScreenHomesAndTakesClearAttribute) {
    ModelTerm t(8, 3);
    feed(t, "ab\ncd\x1b[44m\x1b[2J");
    EXPECT_EQ(t.get_cursor_x(), 0);
    EXPECT_EQ(t.get_cursor_y(), 0);
    EXPECT_EQ(t.get_clear_attr(), 0x0C0);
    EXPECT_TRUE(t.is_all_dirty());
}

// ESC [ = N h sets the requested font to the first parameter and refreshes once, with all change
// bits (7) set and all rows dirty. Without '=' or a number nothing happens.
TEST(TermEscape, FontRequestNeedsEqualsAndParameter) {
    struct {
        const char* seq;
        int font;
        int refreshes;
    } const cases[] = {{"\x1b[=3h", 3, 1}, {"\x1b[3h", 0, 0}, {"\x1b[=h", 0, 0}, {"\x1b[=12;4h", 12, 1}};
    for (const auto& c : cases) {
        ModelTerm t(8, 3);
        feed(t, c.seq);
        EXPECT_EQ(t.get_req_font(), c.font) << c.seq;
        EXPECT_EQ(t.refreshes, c.refreshes) << c.seq;
        if (c.refreshes) {
            EXPECT_EQ(t.get_changes(), 7);
            EXPECT_TRUE(t.is_all_dirty());
        }
    }
}

// Because refresh shrinks the grid to 4 rows, the dirty mask must cover exactly those four rows,
// with no bit left for old row 19.
TEST(TermEscape, FontSwitchThatShrinksTheGridLeavesNoStaleDirtyRow) {
    // Like the drawing terminal: the font request clears and resizes from inside refresh().
    class Shrinking final : public ORBTERM::ITerm {
      public:
        using ITerm::ITerm;
        void refresh() override {
            clear_screen();
            resize_screen(20, 4);
        }
    } t(80, 24);
    feed(t, "\x1b[20;1H\x1b[=2h");
    EXPECT_EQ(t.get_rows(), 4);
    EXPECT_EQ(t.get_dirty_rows(), 0b1111u);
}

TEST(TermEscape, SequenceBytesAreConsumedButLineControlsStillAct) {
    struct {
        const char* input;
        const char* row0;
        int y;
    } const cases[] = {
        {"\x1b[5xab", "ab", 0},      // unknown final: swallowed
        {"\x1bXab", "ab", 0},        // not a CSI: the byte after ESC is swallowed
        {"abc\x1b[\rX", "Xbc", 0},   // CR ends the sequence and still returns
        {"\x1b[3\x1b[31mA", "A", 0}, // ESC abandons the unfinished sequence
        {"ab\x1b[2\nc", "ab", 1},    // LF ends it and feeds the line
        {"ab\x1b[\bc", "ac", 0},     // BS likewise
    };
    // Each input runs on a fresh 8-column terminal, so earlier cases cannot leak parser state.
    for (const auto& c : cases) {
        ModelTerm t(8, 3);
        feed(t, c.input);
        EXPECT_EQ(row_text(t, 0), c.row0) << c.input;
        EXPECT_EQ(t.get_cursor_y(), c.y) << c.input;
    }
}

// Splitting the input at every byte, including inside escape and UTF-8 sequences, must give the
// same 30 cells. This means the parser keeps its state between calls.
TEST(TermEscape, SplitAtAnyByteGivesTheSameCells) {
    const std::string input = "ab\x1b[31;42mc\xe3\x81\x82\x1b[2;3Hd\x1b[0m\xef\xbd\xb6";
    ModelTerm whole(10, 3);
    feed(whole, input);
    std::vector<ORBTERM::GChar> want(30), got(30);
    whole.get_screen_buf(want.data());
    for (size_t k = 1; k < input.size(); ++k) {
        ModelTerm t(10, 3);
        const std::string a = input.substr(0, k), b = input.substr(k);
        t << a.c_str();
        t << b.c_str();
        t.get_screen_buf(got.data());
        EXPECT_EQ(got, want) << "split at " << k;
    }
}

// 0x7FF writes bold, reverse and underline as 1;7;4, then foreground index 7 as 37 and background
// index 7 as 47.
TEST(TermEscape, TermAttrWritesSgr) {
    struct {
        uint16_t attr;
        const char* out;
    } const cases[] = {{0, "\x1b[0m"},
                       {0x009, "\x1b[31m"},
                       {0x0A9, "\x1b[31;42m"},
                       {0x700, "\x1b[1;7;4m"},
                       {0x7FF, "\x1b[1;7;4;37;47m"},
                       {0x080, "\x1b[40m"},
                       {0x800, "\x1b[m"},
                       {0x007, "\x1b[m"}};
    for (const auto& c : cases) {
        ORBUTILS::SimpleBuffer<char> out;
        out << ORBTERM::TermAttr(c.attr);
        EXPECT_STREQ(out.c_str(), c.out) << std::hex << c.attr;
    }
}

TEST(TermEscape, TermAttrRoundTripsThroughTheTerminal) {
    // Every attribute made of defined bits (colour indices only with their present bit).
    for (unsigned a = 0; a < 0x800; ++a) {
        if (!(a & 0x08) && (a & 0x07)) continue;
        if (!(a & 0x80) && (a & 0x70)) continue;
        ModelTerm t(4, 1);
        t << ORBTERM::TermAttr(uint16_t(a));
        EXPECT_EQ(t.get_attr(), a) << std::hex << a;
    }
}

} // namespace
