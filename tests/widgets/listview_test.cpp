/*
 * Tests ORB_ListView, a paged list drawn on the test terminal. It shows numbered item rows, a
 * navigation row with previous and next buttons around a page counter, and optional action buttons
 * on the highlighted row. Key and mouse codes arrive through key_event, and moves wrap between
 * pages and past both ends of the list. Choosing an item sets entered at once, and completed only
 * after 301 ms on the manual clock. Other cases cover the item limit, clearing, disabling, and a
 * stable sort that carries each item's value with it.
 */
#include "widgets/cui_listview.h"

#include "widget_fixture.h"

#include <string>
#include <vector>

using namespace ORBCUI;
using namespace ORBTERM;
using wtest::attr_at;
using wtest::row_text;

namespace {

// 25 items on a 40-column terminal: item rows 2..11, the navigation row 12.
class ListTest : public wtest::WidgetTest {
  protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Values are 100 plus the index, so item 3 reads back as 103.
        for (int i = 0; i < 25; ++i)
            lv.push_back((L"item " + std::to_wstring(i)).c_str(), uint16_t(100 + i));
        lv.attach_term(term, 2, 11, true);
    }
    // Hands the oldest queued code to the list and returns whether it was taken.
    int pass() { return lv.key_event(next_key()); }
    int press(int code) {
        key(code);
        return pass();
    }
    // The navigation row without its margins: prev button, page, next button.
    std::string nav() {
        // Trimming both ends keeps the check independent of the row's margins.
        std::string s = row_text(term, 12);
        s.erase(0, s.find_first_not_of(' '));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // The first 12 columns hold the row number, the label and padding.
    std::string item_row(int i) { return row_text(term, 2 + i).substr(0, 12); }
    // Codes are made at column 10, so only the row varies between calls.
    int at_row(uint32_t kind, int row) { return mouse_code(kind, term.px(10), term.py(row)); }

    wtest::PlacedTerm term{40, 16};
    ORB_ListView lv{64, 16};
};

} // namespace

TEST_F(ListTest, PagesWrapBothWays) {
    // Rows 2 to 11 give ten rows, so 25 items make pages of 10, 10 and 5.
    EXPECT_EQ(lv.rows, 10);
    EXPECT_EQ(lv.update_selection_absolute(9), 9);
    EXPECT_EQ(nav(), "\u25B3  1/3  \u25BD");
    EXPECT_EQ(row_text(term, 12).find("\u25B3"), 14u);

    // Down from the last row of page 1 turns the page: sel 10 becomes the top, at cur_row 0.
    EXPECT_EQ(press(KEY_DOWN), 1);
    EXPECT_EQ(lv.sel, 10);
    EXPECT_EQ(lv.cur_row, 0);
    EXPECT_EQ(nav(), "\u25B3  2/3  \u25BD");
    EXPECT_EQ(item_row(0), "1: item 10  ");
    // Rows are numbered within the page, so item 10 shows as "1:". Its label cells, here column 3,
    // are reverse.
    EXPECT_EQ(attr_at(term, 3, 2), ATTR_REVERSE);

    lv.update_selection_absolute(0);
    // Up from item 0 wraps to item 24, at row 4 of the short third page.
    press(KEY_UP);
    EXPECT_EQ(lv.sel, 24);
    EXPECT_EQ(lv.cur_row, 4);
    EXPECT_EQ(nav(), "\u25B3  3/3  \u25BD");
    EXPECT_EQ(item_row(4), "5: item 24  ");
    EXPECT_EQ(row_text(term, 2 + 5).substr(0, 3), "   "); // the short page ends there
    EXPECT_EQ(lv.shown, 5);

    // Down from the last item wraps back to the first page.
    press(KEY_DOWN);
    EXPECT_EQ(lv.sel, 0);
    EXPECT_EQ(nav(), "\u25B3  1/3  \u25BD");
    EXPECT_EQ(item_row(0), "1: item 0   ");
}

TEST_F(ListTest, SelectionMovesTable) {
    struct {
        int start;
        int code;
        int sel;
    } cases[] = {
        {3, KEY_UP, 2},        {0, KEY_PAGE_UP, 24}, // first page back to the last item
        {12, KEY_PAGE_UP, 9},  {12, KEY_PAGE_DOWN, 20}, {22, KEY_PAGE_DOWN, 0},
        {5, wheel_code(1), 4}, {5, wheel_code(-2), 6},  {19, KEY_DOWN, 20},
    };
    // Page up from page 2 lands on 9, the last item of page 1. Page down from 12 moves one page,
    // to 20, and from page 3 it wraps to 0. The wheel moves one item per code whatever its size:
    // up for 1, and down for -2.
    for (auto& c : cases) {
        lv.update_selection_absolute(short(c.start));
        EXPECT_EQ(press(c.code), 1);
        EXPECT_EQ(lv.sel, c.sel) << "from " << c.start;
        // Every move keeps sel equal to top plus cur_row.
        EXPECT_EQ(lv.sel, lv.top + lv.cur_row);
    }
    lv.update_selection_absolute(5);
    // A zero wheel step is not taken.
    EXPECT_EQ(press(wheel_code(0)), 0);
}

// With all items on one page, update_selection here only ever lands on one of the three items, and
// an absolute index past them returns -1.
TEST(ListViewOnePage, MovesStayOnThePage) {
    wtest::PlacedTerm term(40, 8);
    ORB_ListView lv(8);
    for (auto* s : {L"a", L"b", L"c"})
        lv.push_back(s);
    lv.attach_term(term, 0, 5);
    lv.update_selection_absolute(1);
    EXPECT_EQ(lv.update_selection(-1), 0);
    EXPECT_EQ(lv.update_selection(9), 2);
    EXPECT_EQ(lv.update_selection(4), 2); // past the end of the page: the last item
    EXPECT_EQ(lv.update_selection_absolute(3), -1);
}

// With two full pages, the call from the last item comes back to item 0 at top 0, and -1 from
// there reaches the last item.
TEST(ListViewFullPages, NextPageAfterTheLastWraps) {
    wtest::PlacedTerm term(40, 8);
    ORB_ListView lv(8);
    for (auto* s : {L"a", L"b", L"c", L"d"})
        lv.push_back(s);
    lv.attach_term(term, 0, 2);
    lv.update_selection_absolute(3);
    EXPECT_EQ(lv.update_selection(2), 0);
    EXPECT_EQ(lv.top, 0);
    EXPECT_EQ(lv.update_selection(-1), 3);
}

TEST_F(ListTest, HotKeysOnlyForShownRows) {
    lv.update_selection_absolute(0);
    EXPECT_EQ(press('q'), 0); // row 10 does not exist on a page of ten
    EXPECT_FALSE(lv.entered);

    lv.update_selection_absolute(20);
    EXPECT_EQ(press('6'), 0); // page 3 shows five items
    EXPECT_FALSE(lv.entered);
    // '5' picks the fifth row of page 3, item 24, and sets entered at once.
    EXPECT_EQ(press('5'), 1);
    EXPECT_TRUE(lv.entered);
    EXPECT_EQ(lv.sel, 24);
}

TEST_F(ListTest, EnterShowsBoldAtOnceAndCompletesAfter301ms) {
    lv.update_selection_absolute(3);
    EXPECT_EQ(press(KEY_CR), 1);
    EXPECT_TRUE(lv.entered);
    // The choice shows at once as bold on the reverse highlight of row 3.
    EXPECT_EQ(attr_at(term, 3, 2 + 3), ATTR_REVERSE | ATTR_BOLD);
    EXPECT_FALSE(lv.completed);

    clock.advance(300);
    EXPECT_EQ(press(KEY_DOWN), 0); // keys wait while the choice shows
    EXPECT_EQ(lv.sel, 3);
    EXPECT_FALSE(lv.completed);
    clock.advance(1);
    // -1 makes a pass with no code; after 301 ms it completes the choice and reports 1.
    EXPECT_EQ(lv.key_event(-1), 1);
    EXPECT_TRUE(lv.completed);
    EXPECT_EQ(lv.get_value(lv.sel), 103);
    EXPECT_EQ(lv.key_event(-1), 0); // reported once
}

TEST_F(ListTest, EnterWithoutHighlightIsTakenButChoosesNothing) {
    // Once the list is drawn by update_view(true), Enter is consumed but enters nothing.
    lv.update_view(true);
    EXPECT_EQ(press(KEY_CR), 1);
    EXPECT_FALSE(lv.entered);
}

TEST_F(ListTest, MouseChoosesOnlyWhenPressAndReleaseShareARow) {
    lv.update_selection_absolute(0);
    // A move onto an item row selects that item and is taken; repeating it changes nothing and
    // returns 0.
    EXPECT_EQ(press(at_row(MOUSE_MOVE, 2 + 2)), 1);
    EXPECT_EQ(lv.sel, 2);
    EXPECT_EQ(press(at_row(MOUSE_MOVE, 2 + 2)), 0); // no change
    EXPECT_EQ(press(at_row(MOUSE_DOWN, 2 + 2)), 0); // a press is not taken
    press(at_row(MOUSE_MOVE, 2 + 4));
    // The release is on a different row from the press, so nothing is chosen.
    EXPECT_EQ(press(at_row(MOUSE_UP, 2 + 4)), 0);
    EXPECT_FALSE(lv.entered);

    press(at_row(MOUSE_DOWN, 2 + 4));
    // Press and release on the same row choose that row's item.
    EXPECT_EQ(press(at_row(MOUSE_UP, 2 + 4)), 1);
    EXPECT_TRUE(lv.entered);
    EXPECT_EQ(lv.sel, 4);
}

TEST_F(ListTest, MouseEdgeCases) {
    lv.update_selection_absolute(20); // page 3: five rows shown
    // Row 2+7 is past the five shown items, so the move is ignored.
    EXPECT_EQ(press(at_row(MOUSE_MOVE, 2 + 7)), 0);
    EXPECT_EQ(lv.sel, 20);
    EXPECT_EQ(press(mouse_code(MOUSE_MOVE, 400, term.py(3))), 0); // right of the terminal
    // A release with no press before it, right-button codes, releases past the items.
    EXPECT_EQ(press(at_row(MOUSE_UP, 2)), 0);
    press(int(uint32_t(at_row(MOUSE_DOWN, 2)) | MOUSE_RIGHT));
    EXPECT_EQ(press(at_row(MOUSE_UP, 2)), 0);
    press(at_row(MOUSE_DOWN, 2));
    EXPECT_EQ(press(int(uint32_t(at_row(MOUSE_UP, 2)) | MOUSE_RIGHT)), 0);
    press(at_row(MOUSE_DOWN, 2));
    // Releases on the first empty row, or on the navigation row below, choose nothing.
    EXPECT_EQ(press(at_row(MOUSE_UP, 2 + 5)), 0);
    press(at_row(MOUSE_DOWN, 2));
    EXPECT_EQ(press(at_row(MOUSE_UP, 12)), 0);
    EXPECT_FALSE(lv.entered);
}

TEST_F(ListTest, PageButtonsTurnPages) {
    lv.update_selection_absolute(0);
    // Column 23 is on the next-page button. The down presses it, and the page turns only when the
    // press completes 301 ms later.
    EXPECT_EQ(press(mouse_code(MOUSE_DOWN, term.px(23), term.py(12))), 1);
    EXPECT_EQ(lv.sel, 0);
    clock.advance(301);
    EXPECT_EQ(lv.key_event(-1), 1);
    EXPECT_EQ(lv.sel, 10);
    EXPECT_EQ(nav(), "\u25B3  2/3  \u25BD");

    press(mouse_code(MOUSE_DOWN, term.px(15), term.py(12)));
    clock.advance(301);
    EXPECT_EQ(lv.key_event(-1), 1);
    // Previous page from 10 lands on 9, the last item of page 1.
    EXPECT_EQ(lv.sel, 9);
    EXPECT_EQ(nav(), "\u25B3  1/3  \u25BD");
}

TEST_F(ListTest, ActionButtonsSitAtTheEndOfTheHighlightedRow) {
    // A value of 3 shows both buttons at the end of the highlighted row, with the second to the
    // left of the first.
    lv.action_flags = 3;
    lv.action_text[0] = L">>";
    lv.action_text[1] = L"?";
    lv.update_selection_absolute(1);
    EXPECT_EQ(row_text(term, 3).substr(34), " ? >> ");
    EXPECT_EQ(attr_at(term, 37, 3), ATTR_REVERSE);

    press(KEY_DOWN);
    // The buttons follow the highlight to its new row, and the old row is blanked.
    EXPECT_EQ(lv.btn_action[0]->row, 4);
    EXPECT_EQ(row_text(term, 4).substr(34), " ? >> ");
    EXPECT_EQ(row_text(term, 3).substr(34), "      ");

    // Column 35 is on the "?" button. Completing it sets action to 2 and selects that row's item
    // without entering it.
    EXPECT_EQ(press(mouse_code(MOUSE_DOWN, term.px(35), term.py(4))), 1);
    clock.advance(301);
    EXPECT_EQ(lv.key_event(-1), 1);
    EXPECT_EQ(lv.action, 2);
    EXPECT_EQ(lv.sel, 2);
    EXPECT_FALSE(lv.entered);

    lv.action_flags = 2; // alone, the second button keeps a blank column before the last
    lv.update_selection(3);
    EXPECT_EQ(row_text(term, 5).substr(36), " ?  ");
}

TEST(ListViewItems, FullListAndClear) {
    ORB_ListView lv(2);
    // push_back returns the new item's index. Once two items are held, it returns 1 and adds
    // nothing. An item pushed without a value reads back -1.
    EXPECT_EQ(lv.push_back(L"a"), 0);
    EXPECT_EQ(lv.push_back(L"b", 7), 1);
    EXPECT_EQ(lv.push_back(L"c"), 1);
    EXPECT_EQ(lv.push_back(L"d", 9), 1);
    EXPECT_EQ(lv.size(), 2);
    EXPECT_EQ(lv.get_value(1), 7);
    EXPECT_EQ(lv.get_value(0), -1);

    lv.clear();
    EXPECT_EQ(lv.size(), 0);
    // After clear there is no selection, and update_selection returns -1.
    EXPECT_EQ(lv.sel, -1);
    EXPECT_EQ(lv.update_selection(0), -1);
}

TEST_F(ListTest, RefilledListAfterClearStartsOnItsOnlyPage) {
    // The old selection was on page 3; after refilling, the top is back at 0.
    lv.update_selection_absolute(22);
    lv.clear();
    for (auto* s : {L"x", L"y"})
        lv.push_back(s);
    EXPECT_EQ(lv.update_selection(1), 1);
    EXPECT_EQ(lv.top, 0);
    EXPECT_EQ(item_row(1).substr(0, 4), "2: y");
}

TEST_F(ListTest, DisabledListIgnoresInputAndDrawsNothing) {
    lv.enabled = false;
    // A disabled list draws nothing even when asked, takes no keys and accepts no selection.
    lv.update_view(true);
    EXPECT_EQ(row_text(term, 2), "");
    EXPECT_EQ(press('1'), 0);
    EXPECT_EQ(lv.update_selection(0), -1);
}

// Sorting is stable: under ignore_case "A" stays before "a", as they were pushed. Without
// ignore_case, uppercase sorts before lowercase, and a prefix sorts before the longer string. Only
// a to z fold, so the accented letters stay in code order after "z".
TEST(ListViewSort, StableAndCaseRules) {
    struct {
        std::vector<const wchar_t*> in;
        bool ignore_case;
        std::vector<std::wstring> out;
    } cases[] = {
        {{L"b", L"A", L"a"}, true, {L"A", L"a", L"b"}},
        {{L"b", L"B", L"a"}, true, {L"a", L"b", L"B"}},
        {{L"b", L"B", L"a"}, false, {L"B", L"a", L"b"}},
        {{L"abc", L"ab", L"b"}, false, {L"ab", L"abc", L"b"}},
        {{L"\u00E9", L"\u00C9", L"z"}, true, {L"z", L"\u00C9", L"\u00E9"}}, // only a-z fold
    };
    for (auto& c : cases) {
        ORB_ListView lv(8);
        // Each value is the item's input index, so every sorted label can be checked against its
        // source string.
        for (size_t i = 0; i < c.in.size(); ++i)
            lv.push_back(c.in[i], uint16_t(i));
        lv.sort_items(c.ignore_case);
        std::vector<std::wstring> got;
        for (int i = 0; i < lv.size(); ++i) {
            got.emplace_back(lv.get_label(i).c_str());
            // The data moves with its label.
            EXPECT_EQ(std::wstring(c.in[size_t(lv.get_value(i))]), got.back());
        }
        EXPECT_EQ(got, c.out) << "case " << (&c - cases);
    }
}
