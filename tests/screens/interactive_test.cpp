/*
 * Tests the interactive settings screen against a recording boot-loader link and the fixture's
 * fake serial port and clock. SetUp swaps the program's link for RecordingLink and TearDown puts
 * the old one back, so each test can read the order, time and baud of every SET, reset and baud
 * call. Tests open the screen, get past the introduction with enter_main, and optionally feed the
 * module's banner with enter_mode. They then push received text with rx, run passes, and check
 * what was sent, the monitor state and the console terminal. MenuModuleLink adds the simulator's
 * settings menu so the screen can be run end to end against it.
 */
#include "core/app_placeholder.h"
#include "firmware/firmprog.h"
#include "screen_fixture.h"
#include "screens/App_FirmProg.h"
#include "screens/App_Interactive.h"
#include "tools/modsim/menusim.h"

#include <algorithm>
#include <chrono>
#include <deque>

using namespace ORB;
using namespace ORBCUI;
using screentest::row_text;

namespace {

// The boot loader link as the screen sees it: every line operation is noted with the test
// clock's time and the link's normal speed at that moment.
class RecordingLink : public IOrbBlProtocol {
  public:
    // One noted operation: its name, the test clock at that moment and the base class's
    // baud_normal at that moment.
    struct Call {
        std::string what;
        uint32_t at;
        int baud;
    };
    // Public, so tests can clear it between cases of one loop.
    std::vector<Call> calls;

    void setup() override { note("setup"); }
    void begin() override { note("begin"); }
    void set_modctl_enabled(bool) override {}
    bool get_modctl_enabled() override { return true; }
    // Reports every byte as written. The screen's output is read from the pty instead.
    int serial_write(const char*, int len) override { return len; }
    bool connect() override {
        note("connect");
        return true;
    }
    bool change_baud(int) override {
        note("baud");
        return true;
    }
    bool reset_module() override {
        note("reset");
        return true;
    }
    bool hold_reset_pin() override {
        note("hold");
        return true;
    }
    bool setpin(bool on) override {
        note(on ? "set+" : "set-");
        return true;
    }

    // Joins the names with single spaces, for example "begin set+ reset". It is empty when nothing
    // was noted.
    std::string names() const {
        std::string s;
        for (auto& c : calls)
            s += (s.empty() ? "" : " ") + c.what;
        return s;
    }
    int count(const std::string& what) const {
        return int(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.what == what; }));
    }
    // Searches from the end, so the most recent call of that name is returned. It returns null
    // when there is none.
    const Call* last(const std::string& what) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->what == what) return &*it;
        return nullptr;
    }

  private:
    // baud_normal is read at each call, which lets tests see the speed that was in force when a
    // reset happened.
    void note(const char* what) { calls.push_back({what, ORBSYS::u32GetTick_ms(), baud_normal}); }
};

} // namespace

class Interactive : public screentest::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        s_bstarted = 1;
        make_ports(1);
        open_port(0);
        saved_link = orb_prog.protocol;
        // The swap comes after the base SetUp, so every screen the test opens uses the recording
        // link.
        orb_prog.protocol = &link;
    }
    void TearDown() override {
        ScreenTest::TearDown();
        orb_prog.protocol = saved_link;
    }
    App_Interactive* scr() { return screen<App_Interactive>(); }
    // Both checks compare the screen's current handler, a member function pointer, so they are
    // false when no interactive screen is open.
    bool in_main() { return scr() && scr()->hndlr == &App_Interactive::hndlr_main_screen; }
    bool in_intro() { return scr() && scr()->hndlr == &App_Interactive::hndlr_init_screen; }
    std::string sent() { return ptys[0]->drain(); }
    // Reads the output speed the program set on the emulated serial port through its termios
    // descriptor.
    speed_t port_speed() {
        struct termios t {};
        tcgetattr(Serial2.side_termios.fd(), &t);
        return cfgetospeed(&t);
    }
    // Opens the screen and goes past the introduction; returns after T0, the main handler's
    // first pass, which resets the module and starts waiting for the banner.
    void enter_main() {
        start(APPID_INTERACTIVE);
        // B leaves the introduction. The next pass is the main handler's first, taken as T0.
        key(KEY_BUTTON_B);
        pass(1);
        ASSERT_TRUE(in_main());
        pass(1);
        t0 = clock.now_ms();
        ASSERT_EQ(scr()->mon.state, App_Interactive::ST_WAIT_BANNER);
    }
    // As enter_main, with the module answering by its banner at once.
    void enter_mode() {
        enter_main();
        rx("\r\n--- ENTERING CONFIG MODE ---\r\n");
        pass(1);
        ASSERT_EQ(scr()->mon.state, App_Interactive::ST_IN_MODE);
        sent();
    }
    // Passes of 6 ms until `ms` after T0, noting when each byte went out.
    std::vector<std::pair<char, uint32_t>> run_until(uint32_t ms) {
        std::vector<std::pair<char, uint32_t>> out;
        // Unsigned subtraction from t0 stays correct as long as the clock has moved forward since
        // T0.
        while (clock.now_ms() - t0 < ms) {
            pass(1);
            for (char c : sent())
                out.push_back({c, clock.now_ms() - t0});
        }
        return out;
    }

    RecordingLink link;
    IOrbBlProtocol* saved_link = nullptr;
    uint32_t t0 = 0;
};

TEST_F(Interactive, IntroductionShowsItsTextsAndTheLinkIsTakenFirst) {
    start(APPID_INTERACTIVE);
    pass(1, 40);
    auto* s = scr();
    ASSERT_TRUE(s);
    // Only begin is noted: the link is taken when the screen starts, and nothing else happens
    // before T0.
    EXPECT_EQ(link.names(), "begin");
    EXPECT_EQ(row_text(s->title_term, 0), L"ORBWAVE®BENCH Interactive settings mode");
    EXPECT_EQ(row_text(s->msg_term, 1), L"  Set ORBWAVE modlue to Interactive settings mode.");
    EXPECT_EQ(row_text(s->msg_term, 3),
              L"  Note: ORBWAVE module is reset once and interactive sttings mode.");
    EXPECT_EQ(row_text(s->msg_term, 12), L"Press Middle button or [Enter] to Go");
    EXPECT_EQ(row_text(s->nav_term, 0), L"     --/Long:MENU       to Intrctv mode/--        --/-- ");
    EXPECT_TRUE(s->msg_term.is_visible());
    EXPECT_FALSE(s->con_term.is_visible());
    EXPECT_EQ(s->msg_term.get_cols(), 80);
    EXPECT_EQ(s->msg_term.get_rows(), 13);
    EXPECT_EQ(s->con_term.get_cols(), 80);
    EXPECT_EQ(s->con_term.get_rows(), 30);
}

// Releases at (0,24) and (640,456) go on, while (320,23), (641,200) and any press do not. So the
// main area as tested spans x 0 to 640 and y from 24, and only a release counts.
TEST_F(Interactive, IntroductionGoesOnWithEnterButtonsOrAClickInsideTheMainArea) {
    struct {
        int code;
        bool goes;
    } cases[] = {
        {KEY_CR, true},
        {KEY_BUTTON_A, true},
        {KEY_BUTTON_B, true},
        {KEY_BUTTON_C, true},
        {KEY_BUTTON_B_LONG, true},
        {KEY_BUTTON_C_LONG, true},
        {mouse_code(MOUSE_UP, 0, 24), true},
        {mouse_code(MOUSE_UP | MOUSE_RIGHT, 640, 456), true},
        {mouse_code(MOUSE_UP, 320, 23), false},
        {mouse_code(MOUSE_UP, 641, 200), false},
        {mouse_code(MOUSE_DOWN, 320, 200), false},
        {'x', false},
        {KEY_LF, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Closes the previous case's screen, so each start shows the introduction again.
        the_app.destroy();
        link.calls.clear();
        start(APPID_INTERACTIVE);
        key(c.code);
        pass(1);
        EXPECT_EQ(in_main(), c.goes);
        EXPECT_EQ(in_intro(), !c.goes);
        EXPECT_EQ(sent(), "");
        EXPECT_EQ(link.names(), "begin"); // nothing happens to the module before T0
        if (c.goes) {
            EXPECT_TRUE(scr()->con_term.is_visible() && !scr()->msg_term.is_visible());
        }
    }
}

TEST_F(Interactive, IntroductionLeavesWithoutTouchingTheModule) {
    for (int code : {int(KEY_BS), int(KEY_ESC), int(KEY_BUTTON_A_LONG)}) {
        SCOPED_TRACE(code);
        link.calls.clear();
        start(APPID_INTERACTIVE);
        key(code);
        pass(1);
        ASSERT_TRUE(screen<App_RootMenu>());
        EXPECT_EQ(link.names(), "begin");
        EXPECT_EQ(sent(), "");
    }
}

// The LF that follows CR arrives while leaving the introduction and is dropped. Only the later 'x'
// reaches the module.
TEST_F(Interactive, TheLineFeedOfEnterNeverReachesTheModule) {
    start(APPID_INTERACTIVE);
    key(KEY_CR);
    key(KEY_LF);
    pass(1);
    ASSERT_TRUE(in_main());
    rx("\r\n--- ENTERING CONFIG MODE ---\r\n");
    pass(5);
    key('x');
    pass(1);
    EXPECT_EQ(sent(), "x");
}

TEST_F(Interactive, StartSetsTheLineResetsTheModuleAndDropsWhatCameBefore) {
    start(APPID_INTERACTIVE);
    key(KEY_BUTTON_B);
    pass(1);
    // This text arrives after the reset and must not appear: the receive queue is emptied and the
    // first console rows stay blank.
    rx("stale\r\nrest of the old application");
    pass(1);
    auto* s = scr();
    EXPECT_EQ(link.names(), "begin set+ reset");
    EXPECT_EQ(s->mon.state, App_Interactive::ST_WAIT_BANNER);
    EXPECT_EQ(the_uart_queue.size(), 0);
    pass(1);
    EXPECT_EQ(row_text(s->con_term, 0), L"");
    EXPECT_EQ(row_text(s->con_term, 1), L"");
    EXPECT_FALSE(s->bench_colors); // the start colours until the mode is entered
}

// With no banner, three pluses are due 1000, 1400 and 1800 ms after T0, each at most one 6 ms pass
// late. SET is released at least 100 ms after the last one.
TEST_F(Interactive, WithoutABannerThePlusesGoOutAfterASecondWithTheirGaps) {
    enter_main();
    auto out = run_until(1200);
    rx("module text\r\n"); // passes keep running while the pluses wait
    auto more = run_until(2500);
    out.insert(out.end(), more.begin(), more.end());
    ASSERT_EQ(out.size(), 3u);
    const uint32_t want[3] = {1000, 1400, 1800};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[size_t(i)].first, '+');
        EXPECT_GE(out[size_t(i)].second, want[i]);
        EXPECT_LE(out[size_t(i)].second, want[i] + 6);
    }
    EXPECT_NE(row_text(scr()->con_term, 0).find(L"module text"), std::wstring::npos);
    EXPECT_EQ(scr()->mon.state, App_Interactive::ST_IN_MODE);
    EXPECT_TRUE(scr()->bench_colors);
    ASSERT_EQ(link.count("set-"), 1);
    // The set- stamp is taken from the test clock, so it is compared with the third plus in the
    // same ms since T0.
    EXPECT_GE(link.last("set-")->at - t0, out[2].second + 100);
}

// A banner about 300 ms after T0 stops the pluses. SET goes low 100 to 106 ms after entry, meaning
// within one pass of the 100 ms point.
TEST_F(Interactive, ABannerInOnePassEntersTheModeWithoutPluses) {
    enter_main();
    run_until(300);
    rx("\r\n--- ENTERING CONFIG MODE ---\r\n");
    pass(1);
    EXPECT_EQ(scr()->mon.state, App_Interactive::ST_IN_MODE);
    const uint32_t entered = clock.now_ms() - t0;
    EXPECT_TRUE(run_until(2500).empty());
    ASSERT_EQ(link.count("set-"), 1);
    EXPECT_GE(link.last("set-")->at - t0, entered + 100);
    EXPECT_LE(link.last("set-")->at - t0, entered + 106);
}

// Matching ignores case and accepts '_' or '-' between the words. A banner split over two
// back-to-back passes still counts, but an idle pass between the parts or a line break inside it
// does not. Every failure ends in the plus fallback and still reaches ST_IN_MODE.
TEST_F(Interactive, BannerMatchingAndSplits) {
    struct {
        std::vector<std::string> chunks; // one pass each; "" is a pass without input
        bool enters;
    } cases[] = {
        {{"entering config mode\r\n"}, true},     {{"ENTERING_CONFIG-MODE\r\n"}, true},
        {{"xx ENTERING CONFIG MODE"}, true}, // examined by the idle pass that follows
        {{"ENTERING CON", "FIG MODE\r\n"}, true}, {{"ENTERING CON", "", "FIG MODE\r\n"}, false},
        {{"ENTERING CONFIG\r\nMODE\r\n"}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.chunks[0]);
        enter_main();
        for (auto& ch : c.chunks) {
            rx(ch);
            pass(1);
        }
        pass(1);
        EXPECT_EQ(scr()->mon.state == App_Interactive::ST_IN_MODE, c.enters);
        auto out = run_until(2500);
        EXPECT_EQ(out.size(), c.enters ? 0u : 3u); // else the "+++" fallback
        EXPECT_EQ(scr()->mon.state, App_Interactive::ST_IN_MODE);
    }
}

// An exit or reset information line anywhere in a received line, in any case and with '_' as a
// separator, ends the mode. The screen returns to the root menu about a second later.
TEST_F(Interactive, ExitMessagesReturnToTheMenuOneSecondLater) {
    for (const char* msg : {"!INF EXIT INTERACTIVE MODE.\r\n", "!inf reset system.\r\n", "x!Inf_Exit\r\n"}) {
        SCOPED_TRACE(msg);
        link.calls.clear();
        enter_mode();
        rx(msg);
        pass(1);
        const uint32_t at = clock.now_ms();
        EXPECT_EQ(scr()->mon.state, App_Interactive::ST_LEFT);
        // Passes of 6 ms run until just under 1000 ms after ST_LEFT, and the screen must still be
        // open. The following pass closes it.
        while (clock.now_ms() - at < 994)
            pass(1);
        ASSERT_TRUE(scr()) << "left too early";
        pass(1);
        ASSERT_TRUE(screen<App_RootMenu>());
        EXPECT_EQ(the_app.cur_id, 0);
        // Leaving: the SET line released (again), the module restarted, 115200 everywhere.
        ASSERT_GE(link.calls.size(), 2u);
        EXPECT_EQ(link.calls[link.calls.size() - 2].what, "set-");
        EXPECT_EQ(link.calls.back().what, "reset");
        EXPECT_EQ(link.baud_normal, 115200);
        EXPECT_EQ(port_speed(), speed_t(B115200));
    }
}

// Information lines other than exit or reset leave the mode as it is, even 1.5 s later.
TEST_F(Interactive, OtherInformationLinesKeepTheMode) {
    enter_mode();
    rx("!INF SAVE Success.\r\n");
    pass(1);
    rx("!INF DEFAULT SETTING.\r\n");
    pass(1, 1500);
    pass(1);
    ASSERT_TRUE(scr());
    EXPECT_EQ(scr()->mon.state, App_Interactive::ST_IN_MODE);
}

// At an open prompt, both ESCs go to the module, and a long A does nothing. Elsewhere, two ESCs
// less than 500 ms apart leave after sending only the first, while a 500 ms gap sends both. A
// prompt line already ended by CRLF no longer protects, so a long A leaves.
TEST_F(Interactive, EscapeAtAPromptGoesToTheModuleAndTwoOutsideLeave) {
    struct {
        const char* module; // what the module printed last (then an idle pass)
        int first, second;  // keys
        int gap;            // ms between them
        const char* sent;
        bool leaves;
    } cases[] = {
        {"INPUT Device ID: ", KEY_ESC, KEY_ESC, 300, "\x1b\x1b", false},
        {"INPUT Device ID: ", KEY_BUTTON_A_LONG, 0, 0, "", false},
        {"menu\r\n", KEY_ESC, KEY_ESC, 300, "\x1b", true},
        {"menu\r\n", KEY_ESC, KEY_ESC, 499, "\x1b", true},
        {"menu\r\n", KEY_ESC, KEY_ESC, 500, "\x1b\x1b", false},
        {"menu\r\n", KEY_ESC, KEY_ESC, 600, "\x1b\x1b", false},
        {"INPUT Device ID: \r\n", KEY_ESC, 0, 0, "\x1b", false}, // a single ESC never leaves
        {"INPUT Device ID: \r\n", KEY_BUTTON_A_LONG, 0, 0, "", true},
        {"menu\r\n", KEY_BUTTON_A_LONG, 0, 0, "", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " gap " + std::to_string(c.gap));
        enter_mode();
        rx(c.module);
        pass(2);
        key(c.first);
        pass(1);
        if (c.second) {
            // The pass after the first key already moved the clock 6 ms, so the second key lands
            // gap ms after the first. With a gap of 499, the clock advances 493.
            clock.advance(uint32_t(c.gap - 6));
            key(c.second);
            pass(1);
        }
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(screen<App_RootMenu>() != nullptr, c.leaves);
    }
}

// A prompt is a line not yet ended by CR or LF that holds "INPUT", in any case, and a colon. The
// line may be assembled over several passes.
TEST_F(Interactive, OnlyAnOpenLineWithInputAndAColonIsAPrompt) {
    struct {
        std::vector<std::string> chunks;
        bool prompt;
    } cases[] = {
        {{"\r\nInput: "}, true},
        {{"INPUT value"}, false},
        {{"INPUT X:\r"}, false},
        {{"INPUT X:\n"}, false},
        {{"INPUT X: ", "\r\n"}, false},
        {{"Erase 3 (type 'Y' and Enter)?: "}, false}, // not protected: a single ESC goes anyway
        {{"INPUT ", "Sector: "}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.chunks[0]);
        enter_mode();
        for (auto& ch : c.chunks) {
            rx(ch);
            pass(1);
        }
        pass(1);
        EXPECT_EQ(scr()->mon.at_prompt, c.prompt);
    }
}

// The first 255 bytes of a line are examined. 240 pad bytes plus "!INF EXIT" end at byte 249 and
// are found, while 250 pad bytes push the message to byte 259, out of reach. The CR then ends the
// line and clears the prompt.
TEST_F(Interactive, ALongLineIsExaminedUpTo255BytesAndItsEndClearsThePrompt) {
    struct {
        size_t pad;
        bool exits;
    } cases[] = {{240, true}, {250, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.pad);
        enter_mode();
        rx("INPUT Value: ");
        pass(2);
        ASSERT_TRUE(scr()->mon.at_prompt);
        rx(std::string(c.pad, 'a') + "!INF EXIT" + std::string(50, 'b'));
        pass(1);
        rx("\r");
        pass(1);
        EXPECT_FALSE(scr()->mon.at_prompt);
        EXPECT_EQ(scr()->mon.state == App_Interactive::ST_LEFT, c.exits);
    }
}

// Printable bytes, BS, CR, LF and DEL go out as they are, and arrows become ESC [ A to D. 0xE3,
// Page Up, mouse events and long B and C are not sent, and none of them leaves the screen.
TEST_F(Interactive, KeysAndWhatTheModuleGets) {
    enter_mode();
    for (int c : {int('a'), 8, 13, 10, 127, 0xE3, int(KEY_PAGE_UP), mouse_code(MOUSE_UP, 100, 100),
                  mouse_code(MOUSE_DOWN | MOUSE_RIGHT, 5, 5), int(KEY_BUTTON_B_LONG), int(KEY_BUTTON_C_LONG),
                  int(KEY_UP), int(KEY_DOWN), int(KEY_RIGHT), int(KEY_LEFT)})
        key(c);
    pass(1);
    EXPECT_EQ(sent(), "a\b\r\n\x7f\x1b[A\x1b[B\x1b[C\x1b[D");
    ASSERT_TRUE(in_main());
}

// Button A sends a plus at once, then two more at 400 ms intervals. A key typed in between is held
// back until after the third plus.
TEST_F(Interactive, ButtonASendsPlusesAndHoldsTypedKeysBack) {
    enter_mode();
    key(KEY_BUTTON_A);
    pass(1);
    EXPECT_EQ(sent(), "+");
    pass(1, 100);
    key('x');
    pass(1, 290);
    EXPECT_EQ(sent(), "");
    pass(1, 10);
    EXPECT_EQ(sent(), "+");
    pass(1, 399);
    EXPECT_EQ(sent(), "");
    pass(1, 1);
    EXPECT_EQ(sent(), "+x");
}

TEST_F(Interactive, ZoomKeepsTheTextAndOnlyUpAndDownMoveTheView) {
    enter_mode();
    for (int i = 0; i < 29; ++i)
        rx("line " + std::to_string(i) + "\r\n");
    // Homes the cursor, so zooming starts on the upper half.
    rx("\033[1;1H");
    pass(1);
    auto& t = scr()->con_term;
    std::vector<std::wstring> before;
    for (int r = 0; r < 30; ++r)
        before.push_back(row_text(t, r));
    key(KEY_BUTTON_B);
    pass(1);
    EXPECT_TRUE(scr()->zoom);
    // Zoom switches the console to font 11 with 28-pixel cells and keeps 30 rows. Up and Down only
    // move the view between scroll 0 and 432, while Left and Right still go to the module.
    EXPECT_EQ(t.get_font_id(), 11);
    EXPECT_EQ(t.get_rows(), 30);
    EXPECT_EQ(t.get_cell_h(), 28);
    EXPECT_EQ(t.get_scroll_y(), 0);
    struct {
        int key;
        const char* sent;
        int scroll_y;
    } steps[] = {{KEY_UP, "", 432}, {KEY_DOWN, "", 0}, {KEY_RIGHT, "\x1b[C", 0}, {KEY_LEFT, "\x1b[D", 0}};
    for (auto& s : steps) {
        SCOPED_TRACE(s.key);
        key(s.key);
        pass(1);
        EXPECT_EQ(sent(), s.sent);
        EXPECT_EQ(t.get_scroll_y(), s.scroll_y);
        EXPECT_EQ(t.get_scroll_x(), 0);
        EXPECT_FALSE(scr()->ix);
    }
    // The view follows the cursor into the lower half and back.
    rx("\033[16;1H");
    pass(1);
    EXPECT_EQ(t.get_scroll_y(), 432);
    rx("\033[15;1H");
    pass(1);
    EXPECT_EQ(t.get_scroll_y(), 0);
    key(KEY_BUTTON_B);
    pass(1);
    // Unzooming restores font 10, and the rows match the text from before the zoom.
    EXPECT_EQ(t.get_font_id(), 10);
    for (int r = 0; r < 30; ++r)
        EXPECT_EQ(row_text(t, r), before[size_t(r)]) << r;
    EXPECT_EQ(sent(), "");
}

// Writing at column 80 while zoomed must not leave a redraw pending after any pass. The navigation
// line's dirty rows must still be cleared each pass.
TEST_F(Interactive, ZoomedWithTheCursorAtTheRightEdgeNoRedrawIsArmedPerPass) {
    enter_mode();
    key(KEY_BUTTON_B);
    pass(1);
    pass(3, 40); // the redraw of the zoom itself
    auto* s = scr();
    ASSERT_EQ(s->redraw_pending, 0);
    for (int i = 0; i < 20; ++i) {
        rx("\033[1;79Hx"); // column 80
        s->nav_term.set_dirty_all();
        pass(1, 40);
        EXPECT_EQ(s->redraw_pending, 0) << i;
        EXPECT_EQ(s->nav_term.get_dirty_rows(), 0u) << i; // the navigation line still refreshes
    }
}

// Zoom state is not kept across visits: a reopened screen starts unzoomed, and the next zoom shows
// the upper half.
TEST_F(Interactive, AReopenedScreenStartsZoomedOnTheUpperHalf) {
    enter_mode();
    rx("\033[25;1H");
    pass(1);
    key(KEY_BUTTON_B);
    pass(1);
    ASSERT_EQ(scr()->con_term.get_scroll_y(), 432); // zoomed in on the cursor's half
    key(KEY_BUTTON_A_LONG);
    pass(1);
    ASSERT_TRUE(screen<App_RootMenu>());
    enter_mode();
    EXPECT_FALSE(scr()->zoom);
    key(KEY_BUTTON_B);
    pass(1);
    EXPECT_EQ(scr()->con_term.get_scroll_y(), 0);
}

// Button C opens the firmware writer with option 0x1001, drops keys typed after it, and releases
// SET and resets first. The port is back at 115200.
TEST_F(Interactive, ButtonCHandsOverToTheFirmwareWriterAndResetsTheModule) {
    enter_mode();
    link.calls.clear();
    key(KEY_BUTTON_C);
    key('z'); // not sent: the screen is leaving
    pass(1);
    EXPECT_EQ(the_app.cur_id, APPID_FIRMPROG);
    auto* next = screen<App_FirmProg>();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->option, 0x1001);
    EXPECT_EQ(link.names().rfind("set- reset", 0), 0u); // the writer's identification follows
    EXPECT_EQ(sent().find('z'), std::string::npos);
    EXPECT_EQ(port_speed(), speed_t(B115200));
}

// The configured baud applies to the port, to baud_normal and to every reset while the screen is
// open. Closing the screen restores 115200.
TEST_F(Interactive, TheBaudSettingHoldsUntilTheScreenCloses) {
    cfg.baud = 38400;
    enter_mode();
    EXPECT_EQ(port_speed(), speed_t(B38400));
    EXPECT_EQ(link.baud_normal, 38400);
    EXPECT_EQ(link.last("reset")->baud, 38400); // the module's resets come back to it
    key(KEY_BUTTON_A_LONG);
    pass(1);
    ASSERT_TRUE(screen<App_RootMenu>());
    EXPECT_EQ(link.last("reset")->baud, 38400);
    EXPECT_EQ(port_speed(), speed_t(B115200));
    EXPECT_EQ(link.baud_normal, 115200);
}

// Destroying the program while in the mode still releases SET and resets the module.
TEST_F(Interactive, ProgramShutdownReleasesTheLineAndResetsTheModule) {
    enter_mode();
    link.calls.clear();
    the_app.destroy();
    EXPECT_EQ(link.names(), "set- reset");
}

namespace {
// The module behind the lines: SET asserted during a reset starts its settings menu (the
// simulator's, in-process), whose answers reach the receive queue when they are due.
class MenuModuleLink : public RecordingLink {
  public:
    using TP = ORBSIM::InteractiveSim::Clock::time_point;
    // The simulator's menu, fed with what the screen writes.
    ORBSIM::InteractiveSim menu;
    // The last level given to setpin, read at each reset.
    bool set = false;
    // Pending answers in time order, each stamped with the test-clock ms it is due.
    std::deque<std::pair<uint32_t, std::string>> due; // test-clock time, text

    // Maps test-clock ms to the simulator's time point, counted from that clock's epoch.
    static TP tp(uint32_t ms) { return TP(std::chrono::milliseconds(ms)); }
    bool setpin(bool on) override {
        set = on;
        return RecordingLink::setpin(on);
    }
    // Every reset clears the menu. Only a reset with SET held enters it again, queuing the menu's
    // first output.
    bool reset_module() override {
        RecordingLink::reset_module();
        menu.drop();
        if (set) queue(menu.enter(tp(ORBSYS::u32GetTick_ms())));
        return true;
    }
    // Pieces are chained after the last pending answer so they never overtake it, and each delay
    // counts from the piece before. With the last answer due at 120, now at 100 and delays 5 and
    // 10, the pieces are due at 125 and 135.
    void queue(const std::vector<ORBSIM::InteractiveSim::Piece>& pieces) {
        uint32_t at =
            due.empty() ? ORBSYS::u32GetTick_ms() : std::max(due.back().first, ORBSYS::u32GetTick_ms());
        for (auto& p : pieces) {
            at += uint32_t(p.delay_ms);
            due.push_back({at, p.text});
        }
    }
    // What the screen wrote goes to the menu; answers that are due go to the receive queue.
    void pump(const std::string& typed) {
        // Typed bytes go to the menu first, then one tick, all at the same time. Answers due by
        // now are then moved into the receive queue.
        const uint32_t now = ORBSYS::u32GetTick_ms();
        for (char c : typed)
            queue(menu.feed(uint8_t(c), tp(now)));
        queue(menu.tick(tp(now)));
        // The signed difference keeps the due check right across a wrap of the ms tick.
        while (!due.empty() && int32_t(now - due.front().first) >= 0) {
            for (char c : due.front().second)
                the_uart_queue.push(uint8_t(c));
            due.pop_front();
        }
    }
};
} // namespace

TEST_F(Interactive, AModuleWithLinesStartsInItsMenuAndIsEditedUntilItResets) {
    MenuModuleLink mod;
    orb_prog.protocol = &mod;
    // Restore is declared after mod, so it runs first: the screen is destroyed while mod still
    // exists, then the link goes back.
    struct Restore { // the screen goes before the module it talks to
        IOrbBlProtocol* back;
        ~Restore() {
            the_app.destroy();
            orb_prog.protocol = back;
        }
    } restore{&link};
    std::string all_sent;
    // Each pass's output goes to the module, and answers that have come due are delivered before
    // the next pass.
    auto run = [&](int passes) {
        for (int i = 0; i < passes; ++i) {
            pass(1);
            std::string s = sent();
            all_sent += s;
            mod.pump(s);
        }
    };
    auto shown = [&] {
        std::wstring t;
        for (int r = 0; r < 30; ++r)
            t += row_text(scr()->con_term, r) + L"\n";
        return t;
    };
    start(APPID_INTERACTIVE);
    key(KEY_CR);
    key(KEY_LF);
    run(3);
    ASSERT_TRUE(in_main());
    EXPECT_EQ(scr()->mon.state, App_Interactive::ST_IN_MODE);
    EXPECT_NE(shown().find(L"--- CONFIG/ORBWAVE SIMULATED MODULE ---"), std::wstring::npos);
    // Entering the menu at the reset already shows the banner, so no pluses go out, and SET is
    // released once.
    run(400); // 2.4 s: no "+++" towards a module that is already in its menu
    EXPECT_EQ(all_sent, "");
    EXPECT_EQ(mod.names(), "begin set+ reset set-");

    key('i');
    run(3);
    EXPECT_TRUE(scr()->mon.at_prompt);
    EXPECT_TRUE(mod.menu.at_prompt());
    key(KEY_ESC);
    run(30); // the module waits 100 ms for a cursor key's '['
    EXPECT_FALSE(mod.menu.at_prompt());
    EXPECT_NE(shown().find(L"(canceled)"), std::wstring::npos);
    ASSERT_TRUE(in_main());

    for (int c : {int('i'), int('4'), int('2'), int(KEY_CR), int(KEY_LF)})
        key(c);
    run(3);
    // The typed "42" followed by Enter stored 42 in the second setting.
    EXPECT_EQ(mod.menu.settings()[1].value, 42u);

    // The menu's exit answer sets ST_LEFT, and 200 passes cover the one-second wait before the
    // root menu.
    key('!');
    run(3);
    EXPECT_EQ(scr()->mon.state, App_Interactive::ST_LEFT);
    run(200);
    ASSERT_TRUE(screen<App_RootMenu>());
    EXPECT_EQ(mod.names(), "begin set+ reset set- set- reset");
}
