/*
 * Tests ORB_WidSet_Tabs, a tab bar on row 0 whose tabs each install one handler of a Screen.
 * Switching tabs sends EV_EXIT to the old handler, then EV_SETUP to the new one. Clicking an
 * unselected tab replaces the row with a yes/no prompt worded by ORB::g_lang, with a spinner
 * beside the selected answer. The prompt's buttons complete after 301 ms like other presses.
 * Setting req_tab switches tabs without a prompt.
 */
#include "widgets/cui_tabs.h"

#include "core/appdefs.h"
#include "widget_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace ORBCUI;
using wtest::row_text;

namespace {

// A screen with three sub-screens that logs the events its handlers receive.
struct Screen : ORB::APP_HNDLR<Screen> {
    // Each entry is the handler's number followed by + for EV_SETUP, - for EV_EXIT or . for any
    // other event.
    std::vector<std::string> log;
    void h(int n, uint32_t ev) {
        log.push_back(std::to_string(n) + (ev == EV_SETUP ? "+" : ev == EV_EXIT ? "-" : "."));
    }
    void h0(uint32_t ev, uint32_t) { h(0, ev); }
    void h1(uint32_t ev, uint32_t) { h(1, ev); }
    void h2(uint32_t ev, uint32_t) { h(2, ev); }
};

class TabsTest : public wtest::WidgetTest {
  protected:
    void SetUp() override {
        WidgetTest::SetUp();
        saved_lang = ORB::g_lang;
        // 1 selects the English prompt text. TearDown restores the global for later tests.
        ORB::g_lang = 1;
        // add returns the new tab's index. Adding the first tab already installs its handler,
        // which is why the log is cleared afterwards.
        EXPECT_EQ(bar.add<Screen>(L"Main", &Screen::h0), 0);
        EXPECT_EQ(bar.add<Screen>(L"Log", &Screen::h1), 1);
        EXPECT_EQ(bar.add<Screen>(L"Help", &Screen::h2), 2);
        bar.update_view();
        scr.log.clear();
    }
    void TearDown() override {
        ORB::g_lang = saved_lang;
        WidgetTest::TearDown();
    }

    int click(int tab) {
        const auto& b = *bar.tabs[size_t(tab)];
        // Aims one column inside the tab, on row 0.
        return mouse_code(MOUSE_DOWN, term.px(b.col + 1), term.py(0));
    }
    // Passes until the screen's own 301 ms delay has surely passed.
    int settle() {
        // The first pass handles the queued click and the second comes after the press delay; the
        // two results are summed.
        int r = bar.check_events();
        clock.advance(301);
        return r + bar.check_events();
    }
    void open_prompt_for(int tab) {
        key(click(tab));
        settle();
        ASSERT_TRUE(bar.confirm_mode);
        ASSERT_EQ(bar.req_tab, tab);
    }

    int saved_lang = 0;
    wtest::PlacedTerm term{80, 3};
    Screen scr;
    // The bar draws on term and calls its handlers on scr.
    ORB_WidSet_Tabs bar{term, &scr};
};

} // namespace

TEST_F(TabsTest, FirstTabInstalledAndLabelsPlaced) {
    Screen other;
    ORB_WidSet_Tabs fresh(term, &other);
    fresh.add<Screen>(L"Main", &Screen::h0);
    EXPECT_EQ(other.log, std::vector<std::string>{"0+"});
    // Tabs are laid out from column 2, each taking its label plus two columns for "/" and "\".
    EXPECT_EQ(bar.tabs[1]->col, 2 + 6); // "/Main\" is six columns
    EXPECT_EQ(row_text(term, 0), "  /Main\\/Log\\/Help\\" + std::string(61, ' '));
    EXPECT_EQ(bar.next_col, 2 + 6 + 5 + 6);
}

TEST_F(TabsTest, AddNeedsASinkOfTheScreenClass) {
    struct Other : ORB::APP_HNDLR<Other> {
        void h(uint32_t, uint32_t) {}
    } other;
    // A handler of another class is refused with -1, and no tab is added.
    EXPECT_EQ(bar.add<Other>(L"X", &Other::h), -1);
    EXPECT_EQ(bar.size(), 3u);
    (void)other;
}

TEST_F(TabsTest, ClickOnSelectedTabDoesNothing) {
    key(click(0));
    // Clicking the current tab neither opens the prompt nor calls a handler.
    EXPECT_EQ(settle(), 0);
    EXPECT_FALSE(bar.confirm_mode);
    EXPECT_TRUE(scr.log.empty());
}

TEST_F(TabsTest, PromptNamesTheTabAndNoKeepsTheCurrentOne) {
    key(click(2));
    EXPECT_EQ(settle(), 1);
    ASSERT_TRUE(bar.confirm_mode);
    const std::string row = row_text(term, 0);
    // [YES] sits at columns 6 to 10 and [NO] at 12 to 15.
    EXPECT_EQ(row.substr(6, 5), "[YES]");
    EXPECT_EQ(row.substr(12, 4), "[NO]");
    EXPECT_NE(row.find("Stop current process and move to /Help\\."), std::string::npos) << row;

    key('n');
    bar.check_events();
    EXPECT_EQ(queued(), 0);
    EXPECT_TRUE(bar.confirm_mode); // the press takes its 301 ms
    clock.advance(301);
    EXPECT_EQ(bar.check_events(), 1);
    EXPECT_FALSE(bar.confirm_mode);
    EXPECT_EQ(bar.cur_tab, 0);
    EXPECT_EQ(bar.req_tab, -1);
    EXPECT_TRUE(scr.log.empty());
    EXPECT_NE(row_text(term, 0).find("/Main\\/Log\\"), std::string::npos);
}

TEST_F(TabsTest, PromptInJapanese) {
    ORB::g_lang = 0;
    open_prompt_for(1);
    const auto& l = term.line(0);
    std::wstring row;
    // The Japanese wording is checked with the requested tab's name right after it.
    for (int i = 0; i < l.len; ++i)
        row += wchar_t(l.cells[i].chr);
    EXPECT_NE(row.find(L"\u73FE\u753B\u9762\u306E\u51E6\u7406\u3092\u505C\u6B62\u3057/Log\\"),
              std::wstring::npos);
}

TEST_F(TabsTest, ArrowThenEnterPressesNo) {
    open_prompt_for(1);
    // The left arrow moves the selection, kept in the static _b_sel_yes, to NO; Enter then presses
    // the selected answer.
    key(KEY_LEFT);
    bar.check_events();
    EXPECT_FALSE(ORB_WidSet_Tabs::_b_sel_yes);
    key(KEY_CR);
    bar.check_events();
    EXPECT_TRUE(bar.confirm_buttons[1]->pressed);
    EXPECT_FALSE(bar.confirm_buttons[0]->pressed);
    settle();
    EXPECT_FALSE(bar.confirm_mode);
    EXPECT_EQ(bar.cur_tab, 0);
    EXPECT_TRUE(scr.log.empty());
}

TEST_F(TabsTest, YesSwitchesWithExitBeforeSetup) {
    open_prompt_for(1);
    key('y');
    EXPECT_EQ(settle(), 1);
    EXPECT_FALSE(bar.confirm_mode);
    EXPECT_EQ(bar.cur_tab, 1);
    EXPECT_EQ(scr.log, (std::vector<std::string>{"0-", "1+"}));
    const auto& sel = *bar.tabs[1];
    EXPECT_EQ(wtest::attr_at(term, sel.col, 0), ORBTERM::ATTR_REVERSE | 0x80 | 0x70 | 0x08 | 1);
}

TEST_F(TabsTest, EnterAfterACancelledPromptAccepts) {
    // A keyboard "n" leaves [NO] hovered by keyboard; the next prompt must not inherit it.
    open_prompt_for(1);
    key('n');
    settle();
    ASSERT_FALSE(bar.confirm_mode);
    open_prompt_for(2);
    key(KEY_CR);
    settle();
    EXPECT_EQ(bar.cur_tab, 2);
    EXPECT_EQ(scr.log, (std::vector<std::string>{"0-", "2+"}));
}

TEST_F(TabsTest, PromptSwallowsKeysAndClickOnYesAccepts) {
    open_prompt_for(2);
    key('x');
    key('q');
    bar.check_events();
    EXPECT_EQ(queued(), 1); // the first is swallowed, the rest waits for the next pass
    bar.check_events();
    EXPECT_EQ(queued(), 0);
    // Cell 7 falls on [YES].
    key(mouse_code(MOUSE_DOWN, term.px(7), term.py(0)));
    settle();
    EXPECT_EQ(bar.cur_tab, 2);
}

TEST_F(TabsTest, SpinnerTurnsBesideTheSelectedAnswer) {
    open_prompt_for(1);
    std::string seen;
    for (int i = 0; i < 4; ++i) {
        // Each step over 100 ms turns the spinner at column 5, beside [YES], while column 11
        // beside [NO] stays blank.
        clock.advance(101);
        bar.check_events();
        seen += char(wtest::chr_at(term, 5, 0));
        EXPECT_EQ(wtest::chr_at(term, 11, 0), L' ');
        clock.advance(100); // a step takes more than 100 ms
        bar.check_events();
        EXPECT_EQ(wtest::chr_at(term, 5, 0), wchar_t(seen.back()));
    }
    std::sort(seen.begin(), seen.end());
    // Four steps show four different characters.
    EXPECT_EQ(seen, "-/\\|");
}

TEST_F(TabsTest, RequestedTabSwitchesWithoutPrompt) {
    // An index past the last tab is dropped: req_tab resets to -1 and nothing switches.
    bar.req_tab = 3;
    bar.check_events();
    EXPECT_EQ(bar.req_tab, -1);
    EXPECT_EQ(bar.cur_tab, 0);
    EXPECT_TRUE(scr.log.empty());

    bar.req_tab = 2;
    bar.check_events();
    EXPECT_FALSE(bar.confirm_mode);
    EXPECT_EQ(bar.cur_tab, 2);
    EXPECT_EQ(scr.log, (std::vector<std::string>{"0-", "2+"}));
}
