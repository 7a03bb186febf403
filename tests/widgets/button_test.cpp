/*
 * Tests ORB_Button and the ORB_WidSet_Buttons set on a placed test terminal. The cases cover the
 * width taken from the label, the drawn look, hit testing of mouse codes built from cell
 * positions, and the timed press that runs its callback 301 ms after it starts. Events go in
 * through the fixture's key queue and a set's check_events, or straight into key_event. The manual
 * clock from WidgetTest is moved to get past the press delay. check_events reports true on the
 * pass that completes a press.
 */
#include "widgets/cui_button.h"

#include "widget_fixture.h"

#include <vector>

using namespace ORBCUI;
using namespace ORBTERM;
using wtest::attr_at;
using wtest::chr_at;
using wtest::row_text;

namespace {

constexpr uint16_t REV = ATTR_REVERSE;
// bg puts a colour index into bits 4 to 7 with ATTR_BG, and fg puts it into the low bits with
// ATTR_FG. For example, bg(7) is ATTR_BG | 0x70.
constexpr uint16_t bg(int i) { return uint16_t(ATTR_BG | (i << 4)); }
constexpr uint16_t fg(int i) { return uint16_t(ATTR_FG | i); }

class ButtonTest : public wtest::WidgetTest {
  protected:
    wtest::PlacedTerm term{40, 4, 16, 32};
    // Each helper builds a mouse code at the pixel position that px and py give for a cell.
    int move(int col, int row) { return mouse_code(MOUSE_MOVE, term.px(col), term.py(row)); }
    int down(int col, int row) { return mouse_code(MOUSE_DOWN, term.px(col), term.py(row)); }
    int up(int col, int row) { return mouse_code(MOUSE_UP, term.px(col), term.py(row)); }
};

} // namespace

// Width counts display columns: one per narrow or half-width character and two per full-width one,
// minus one for the "&" marker. A given width is used but still loses that column, so 6 with "&ab"
// gives 5.
TEST(ButtonWidth, ComputedFromLabel) {
    struct {
        const wchar_t* label;
        uint8_t given;
        uint8_t width;
    } cases[] = {
        {L"&ab", 0, 2},          {L"[YES]", 0, 5}, {L"a&b&c", 0, 4}, // one "&" counts, however many there are
        {L"\u65E5\u672C", 0, 4},                                     // kanji take two columns
        {L"\uFF71\uFF72", 0, 2},                                     // half-width katakana one
        {L"\u00E9", 0, 1},       {L"&ab", 6, 5},                     // a given width loses the "&" column too
        {L"abc", 6, 6},
    };
    for (auto& c : cases) {
        ORB_Button b(0, 0, c.label, c.given);
        // &c - cases gives the case index for the failure message.
        EXPECT_EQ(b.width, c.width) << "label index " << (&c - cases);
    }
}

TEST_F(ButtonTest, HotKeyLetterIsUnderlinedAndAmpersandNotShown) {
    ORB_Button b(3, 1, L"&ab");
    b.attach_term(term);
    b.update_view();
    EXPECT_EQ(row_text(term, 1), "   ab");
    // The letter after "&" gets reverse plus underline, and the rest get plain reverse, the look
    // used when no colours are set.
    EXPECT_EQ(attr_at(term, 3, 1), REV | ATTR_UNDERLINE);
    EXPECT_EQ(attr_at(term, 4, 1), REV);
    EXPECT_EQ(term.get_attr(), 0); // the look ends with the button
}

TEST_F(ButtonTest, TrailingAmpersandMarksNothing) {
    ORB_Button b(0, 0, L"ok&");
    b.attach_term(term);
    b.update_view();
    // A trailing "&" is not drawn and still costs its column: three characters give width 2.
    EXPECT_EQ(b.width, 2);
    EXPECT_EQ(row_text(term, 0), "ok");
}

TEST_F(ButtonTest, LookFollowsColoursHoverAndPress) {
    struct {
        uint8_t bg, fg, bg_hover, fg_hover;
        bool hover, pressed;
        uint16_t attr;
    } cases[] = {
        {0xFF, 0xFF, 0xFF, 0xFF, false, false, REV},
        {7, 1, 0xFF, 0xFF, false, false, uint16_t(REV | bg(7) | fg(1))},
        {7, 1, 0xFF, 0xFF, false, true, uint16_t(REV | bg(7) | fg(1))}, // bold only when hovered
        {7, 0xFF, 0xFF, 0xFF, true, false, uint16_t(REV | bg(1))},      // hover default: red
        {7, 3, 0xFF, 0xFF, true, false, uint16_t(REV | bg(1) | fg(3))}, // keeps the normal fg
        {0, 2, 7, 2, true, true, uint16_t(REV | bg(7) | fg(2) | ATTR_BOLD)},
    };
    // 0xFF in a colour field means unset, so no nibble is written for it. A hovered button uses
    // bg_hover, or background 1 when that is unset, and keeps the normal fg when fg_hover is
    // unset. Bold is added only when hover and pressed are both set.
    for (auto& c : cases) {
        ORB_Button b(0, 0, L"x");
        b.attach_term(term);
        b.bg = c.bg, b.fg = c.fg, b.bg_hover = c.bg_hover, b.fg_hover = c.fg_hover;
        b.hover = c.hover, b.pressed = c.pressed;
        b.update_view();
        EXPECT_EQ(attr_at(term, 0, 0), c.attr) << "case " << (&c - cases);
    }
}

TEST_F(ButtonTest, ClickStartsOnReleaseAndFiresAfter301ms) {
    ORB_WidSet_Buttons set(term);
    std::vector<std::pair<int, unsigned>> calls;
    // The callback receives the button's index in the set and the user data given here: 70 for
    // "Zero", 71 for "One".
    set.add(
        2, 1, L"Zero",
        [&](int id, unsigned ud) {
            calls.push_back({id, ud});
        },
        70);
    set.add(
        10, 1, L"One",
        [&](int id, unsigned ud) {
            calls.push_back({id, ud});
        },
        71);

    // By default a down over "One" is consumed but only noted, because the press begins on the
    // release.
    key(down(11, 1));
    EXPECT_FALSE(set.check_events());
    EXPECT_EQ(queued(), 0); // taken, but no press yet
    EXPECT_FALSE(set[1].pressed);

    key(up(11, 1));
    set.check_events();
    EXPECT_TRUE(set[1].pressed);
    // The delay counts from the tick at which the release was handled.
    const uint32_t t0 = ORBSYS::u32GetTick_ms();

    // At exactly 300 ms the press is still showing; it completes once more than 300 ms have
    // passed.
    clock.set(t0 + 300);
    EXPECT_FALSE(set.check_events());
    EXPECT_TRUE(calls.empty());
    clock.set(t0 + 301);
    EXPECT_TRUE(set.check_events()); // a pass with nothing queued completes it
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(1, 71u));
    EXPECT_FALSE(set[1].pressed);
    EXPECT_FALSE(set.check_events()); // reported once
}

TEST_F(ButtonTest, PressStartsOnDownWhenAsked) {
    ORB_Button b(0, 0, L"go");
    b.attach_term(term);
    b.start_on_down = true;
    // With start_on_down the press begins on the down itself, and the code counts as taken.
    EXPECT_EQ(b.key_event(down(1, 0)), 1);
    EXPECT_TRUE(b.pressed);
    // The release over the busy button is swallowed, and never fires it early.
    EXPECT_EQ(b.key_event(up(1, 0)), 1);
    EXPECT_FALSE(b.fired);
}

// A double click's second press has no release after it: it presses the button once more.
TEST_F(ButtonTest, SecondPressOfADoubleClickIsAClick) {
    // In both press modes a left double-click code presses the button, and the same code with
    // MOUSE_RIGHT set is refused.
    for (bool on_down : {false, true}) {
        ORB_Button b(0, 0, L"<<");
        b.attach_term(term);
        b.start_on_down = on_down;
        EXPECT_EQ(b.key_event(mouse_code(MOUSE_DOUBLE, term.px(1), term.py(0))), 1);
        EXPECT_TRUE(b.pressed) << on_down;
        ORB_Button r(0, 0, L"<<");
        r.attach_term(term);
        // The code is widened to uint32_t to set the MOUSE_RIGHT bit, then narrowed back to int
        // for key_event.
        EXPECT_EQ(r.key_event(int(uint32_t(mouse_code(MOUSE_DOUBLE, term.px(1), term.py(0))) | MOUSE_RIGHT)),
                  0);
        EXPECT_FALSE(r.pressed);
    }
}

TEST_F(ButtonTest, RightButtonAndOtherRowsMiss) {
    ORB_Button b(4, 2, L"abc");
    b.attach_term(term);
    const int right_up = int(uint32_t(up(5, 2)) | MOUSE_RIGHT);
    // These miss: the right button, columns 3 and 7 on either side of "abc" at 4 to 6, the row
    // above, a plain key, and -1.
    for (int code : {right_up, up(3, 2), up(7, 2), up(5, 1), int('x'), -1}) {
        EXPECT_EQ(b.key_event(code), 0) << std::hex << code;
        EXPECT_FALSE(b.pressed);
    }
    EXPECT_EQ(b.key_event(up(6, 2)), 1);
}

TEST_F(ButtonTest, HitTestUsesTerminalCellsAndExtraArea) {
    ORB_Button b(4, 2, L"abc");
    b.attach_term(term);
    // From these checks, extra_area {0, 3, 10, 1} covers columns 0 to 9 of row 3, so column 10 is
    // outside it.
    b.extra_area = {0, 3, 10, 1};
    EXPECT_EQ(b.key_event(move(9, 3)), 1);
    EXPECT_TRUE(b.hover);
    EXPECT_EQ(b.key_event(move(10, 3)), 0);
    EXPECT_FALSE(b.hover);
    // Left of the terminal: the conversion still yields column 0 but the point is outside.
    EXPECT_EQ(b.key_event(mouse_code(MOUSE_MOVE, term.ox - 4, term.py(3))), 0);
    EXPECT_FALSE(b.hover);
}

TEST_F(ButtonTest, EnterWithoutHoverStaysInQueue) {
    ORB_WidSet_Buttons set(term);
    set.add(0, 0, L"A", nullptr);
    // With no button hovered, Enter is left in the queue for whoever reads it next.
    key(KEY_CR);
    set.check_events();
    ASSERT_EQ(queued(), 1);
    EXPECT_EQ(next_key(), KEY_CR);
}

TEST_F(ButtonTest, EnterPressesTheHoveredButton) {
    ORB_WidSet_Buttons set(term);
    int fired = -1;
    set.add(0, 0, L"A", [&](int id, unsigned) { fired = id; });
    set.add(5, 0, L"B", [&](int id, unsigned) { fired = id; });
    // The move makes B hovered, so the Enter after it presses B.
    key(move(5, 0));
    key(KEY_CR);
    key('z'); // after a taken code the rest of the burst is the buttons'
    set.check_events();
    EXPECT_EQ(queued(), 0);
    EXPECT_TRUE(set[1].pressed);
    // Hovered and pressed gives the default hover background 1 plus bold.
    EXPECT_EQ(attr_at(term, 5, 0), REV | bg(1) | ATTR_BOLD);
    clock.advance(301);
    set.check_events();
    EXPECT_EQ(fired, 1);
}

TEST_F(ButtonTest, HoverMovesFromAToB) {
    ORB_WidSet_Buttons set(term);
    set.add(0, 0, L"A", nullptr);
    set.add(5, 0, L"B", nullptr);
    key(move(0, 0));
    set.check_events();
    EXPECT_TRUE(set[0].hover);
    // Hover draws with the default hover background, and leaving restores plain reverse.
    EXPECT_EQ(attr_at(term, 0, 0), REV | bg(1));
    key(move(5, 0));
    set.check_events();
    EXPECT_FALSE(set[0].hover);
    EXPECT_TRUE(set[1].hover);
    EXPECT_EQ(attr_at(term, 0, 0), REV);
    EXPECT_EQ(attr_at(term, 5, 0), REV | bg(1));
}

TEST_F(ButtonTest, HoverOfAButtonLeftBehindFadesOnItsNextCall) {
    // B was offered the move first, then A lost the focus to it without seeing the move.
    ORB_Button a(0, 0, L"A"), b(5, 0, L"B");
    a.attach_term(term);
    b.attach_term(term);
    a.key_event(move(0, 0));
    b.key_event(move(5, 0));
    EXPECT_TRUE(a.hover);
    // Even -1, which carries no event, lets A drop a hover that another button has taken.
    a.key_event(-1);
    EXPECT_FALSE(a.hover);
    // With keep_hover set, a move away from the button leaves its hover on.
    a.keep_hover = b.keep_hover = true;
    a.hover = true;
    a.key_event(move(20, 0));
    EXPECT_TRUE(a.hover);
}

TEST_F(ButtonTest, MemberCallbacksAndSetsWithoutSink) {
    struct Owner {
        std::vector<unsigned> got;
        void on_press(int, unsigned ud) { got.push_back(ud); }
    } owner;
    ORB_WidSet_Buttons set(term);
    // This form binds the member function to owner; 5 is the user data passed back to it.
    set.add(0, 0, L"A", &Owner::on_press, &owner, 5);
    set[0].start_on_down = true;
    key(down(0, 0));
    set.check_events();
    // 400 ms is past the delay, so this pass completes the press that began on the down.
    clock.advance(400);
    set.check_events();
    EXPECT_EQ(owner.got, std::vector<unsigned>{5});

    // This set is built from a terminal pointer and false; the check below shows it still reports
    // completed presses.
    ORB_WidSet_Buttons quiet(&term, false);
    quiet.add(0, 1, L"Q", nullptr);
    key(up(0, 1));
    quiet.check_events();
    clock.advance(301);
    EXPECT_TRUE(quiet.check_events()); // a completed press counts without a sink
}

TEST_F(ButtonTest, RelocateAndVisibilityEraseTheOldCells) {
    ORB_Button b(2, 1, L"abc");
    b.relocate(8, 2); // not attached: nothing moves
    EXPECT_EQ(b.col, 2);
    b.attach_term(term);
    b.update_view();
    // Relocating an attached button blanks the old cells and their attributes, then draws it at
    // the new place.
    b.relocate(6, 2);
    EXPECT_EQ(row_text(term, 1), "     ");
    EXPECT_EQ(attr_at(term, 2, 1), 0);
    EXPECT_EQ(row_text(term, 2), "      abc");
    EXPECT_EQ(attr_at(term, 6, 2), REV);

    // Hiding erases the label. A hidden button takes no events and ignores relocate.
    b.set_visible(false);
    EXPECT_EQ(row_text(term, 2), "         ");
    EXPECT_EQ(b.key_event(up(6, 2)), 0);
    b.relocate(0, 0); // hidden buttons stay put
    EXPECT_EQ(b.col, 6);
    // Showing it again draws it at its last place, column 6.
    b.set_visible(true);
    EXPECT_EQ(chr_at(term, 6, 2), L'a');
}

TEST_F(ButtonTest, ClearForgetsButtonsAndCallbacks) {
    ORB_WidSet_Buttons set(term);
    int calls = 0;
    set.add(0, 0, L"A", [&](int, unsigned) { ++calls; });
    // clear drops the buttons together with their callbacks, so ids restart at 0 and only the new
    // callback runs.
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    int id = set.add(0, 0, L"B", [&](int, unsigned) { calls += 10; });
    EXPECT_EQ(id, 0);
    key(up(0, 0));
    set.check_events();
    clock.advance(301);
    set.check_events();
    EXPECT_EQ(calls, 10);
}

TEST_F(ButtonTest, ShorterLabelLeavesNothingOfTheOldOne) {
    ORB_Button b(2, 0, L"[&Pause]");
    b.attach_term(term);
    b.update_view();
    EXPECT_EQ(row_text(term, 0), "  [Pause]");
    // set_label recomputes the width and wipes the cells of the longer old label.
    b.set_label(L"[&Go]");
    EXPECT_EQ(b.width, 4);
    EXPECT_EQ(row_text(term, 0).substr(0, 9), "  [Go]   ");
    EXPECT_EQ(attr_at(term, 6, 0), 0);        // the old label's cells are plain again
    b.set_label(L"\u518D\u958B\u3059\u308B"); // wider: four full-width characters
    EXPECT_EQ(b.width, 8);
}
