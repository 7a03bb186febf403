/*
 * Drives the console screen through the screen fixture. Keys are sent to the first port as bytes
 * or escape sequences. Bytes received with rx are decoded as UTF-8 onto con_term, even when split
 * across passes. Buttons zoom the view, toggle wrap, hand over to the firmware writer, or reset
 * the module through the open port's link. port_speed reads the port's output speed from its
 * termios, so baud changes can be checked after the screen opens and after it closes.
 */
#include "screen_fixture.h"
#include "screens/App_Console.h"
#include "tests/serial/recording_gpio.h"

using namespace ORB;
using namespace ORBCUI;
using screentest::row_text;

class Console : public screentest::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        s_bstarted = 1;
        make_ports(1);
        open_port(0);
    }
    App_Console* con() { return screen<App_Console>(); }
    std::string sent() { return ptys[0]->drain(); }
    speed_t port_speed() {
        struct termios t {};
        tcgetattr(Serial2.side_termios.fd(), &t);
        return cfgetospeed(&t);
    }
};

// The first escape always goes to the module. A second escape within 500 ms leaves and is not
// sent. At 600 ms both escapes are sent and the screen stays.
TEST_F(Console, EscapeTwiceWithin500msLeavesAndSendsOnlyTheFirst) {
    struct {
        uint32_t gap;
        bool leaves;
        const char* sent;
    } cases[] = {{300, true, "\x1b"}, {499, true, "\x1b"}, {600, false, "\x1b\x1b"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.gap);
        start(APPID_CONSOLE);
        key(KEY_ESC);
        pass(1);
        clock.advance(c.gap - 6);
        key(KEY_ESC);
        pass(1);
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(screen<App_RootMenu>() != nullptr, c.leaves);
    }
}

// A right press stands in for the first escape. It sends nothing itself, and the following escape
// then leaves.
TEST_F(Console, RightClickCountsAsTheFirstEscape) {
    start(APPID_CONSOLE);
    key(mouse_code(MOUSE_DOWN | MOUSE_RIGHT, 100, 100));
    key(KEY_ESC);
    pass(1);
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(screen<App_RootMenu>());
}

// Letters and Return go as they are, and arrows go as ESC [ A and ESC [ D. The expected output has
// nothing for 0x3042 or page up.
TEST_F(Console, KeysGoToTheModule) {
    start(APPID_CONSOLE);
    for (int c : {int('a'), int('\r'), int(KEY_UP), int(KEY_LEFT), 0x3042, int(KEY_PAGE_UP)})
        key(c);
    pass(1);
    EXPECT_EQ(sent(), "a\r\x1b[A\x1b[D");
}

// An incomplete multibyte sequence is held until its last byte arrives in a later pass. A stray
// 0x80 is dropped. The four-byte case is expected to show U+00F0 and then '!'.
TEST_F(Console, ReceivedUtf8IsDecodedAcrossPasses) {
    struct {
        std::vector<std::string> chunks;
        std::wstring shown;
    } cases[] = {
        {{"\xE3\x81", "\x82"}, L"あ"},
        {{"\xE3", "\x81", "\x82", "x"}, L"あx"},
        {{"a\x80"
          "b"},
         L"ab"},
        {{"\xF0\x9F\x98\x80!"}, L"\u00F0!"},
        {{"\xC3", "\xA9"}, L"é"},
    };
    for (auto& c : cases) {
        start(APPID_CONSOLE);
        for (auto& ch : c.chunks) {
            rx(ch);
            pass(1);
        }
        EXPECT_EQ(row_text(con()->con_term, 0), c.shown);
    }
}

// Using pass's second argument as elapsed time: the first "+" goes at once. Nothing goes at 390,
// the second "+" goes at 400, and nothing goes at 799. The third "+" and the waiting "x" go at
// 800, while received text is still shown.
TEST_F(Console, PlusesGoOutWithTheirGapsAndKeysWaitBehindThem) {
    start(APPID_CONSOLE);
    key(KEY_BUTTON_A);
    key('x');
    pass(1);
    EXPECT_EQ(sent(), "+");
    rx("ok");
    pass(1, 390);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(row_text(con()->con_term, 0), L"ok"); // received text keeps flowing
    pass(1, 10);
    EXPECT_EQ(sent(), "+");
    pass(1, 399);
    EXPECT_EQ(sent(), "");
    pass(1, 1);
    EXPECT_EQ(sent(), "+x");
}

// Each B long press flips auto wrap on con_term and the "[ON]" mark in the navigation row
// together.
TEST_F(Console, LongPressOfBTogglesWrap) {
    start(APPID_CONSOLE);
    auto nav = [&] { return row_text(con()->nav_term, 0); };
    EXPECT_NE(nav().find(L"Wrap[ON]"), std::wstring::npos);
    key(KEY_BUTTON_B_LONG);
    pass(1);
    EXPECT_EQ(nav().find(L"[ON]"), std::wstring::npos);
    EXPECT_FALSE(con()->con_term.get_auto_wrap());
    key(KEY_BUTTON_B_LONG);
    pass(1);
    EXPECT_NE(nav().find(L"Wrap[ON]"), std::wstring::npos);
    EXPECT_TRUE(con()->con_term.get_auto_wrap());
}

// cfg.baud applies only while the console is open. Leaving with A long sets the port back to
// 115200.
TEST_F(Console, BaudFromTheSettingsUntilTheScreenCloses) {
    cfg.baud = 38400;
    start(APPID_CONSOLE);
    EXPECT_EQ(port_speed(), speed_t(B38400));
    key(KEY_BUTTON_A_LONG);
    pass(1);
    ASSERT_TRUE(screen<App_RootMenu>());
    EXPECT_EQ(port_speed(), speed_t(B115200));
}

TEST_F(Console, ZoomKeepsTheTextAndThePanFollowsTheCursor) {
    start(APPID_CONSOLE);
    rx("hello");
    pass(1);
    key(KEY_BUTTON_B);
    pass(1);
    auto& t = con()->con_term;
    // Zoom uses font 11 with 8-pixel cells. Column c starts at pixel (c - 1) * 8, so column 79
    // starts at 624 and shifts the view to 208. The view returns to 0 only when the cursor reaches
    // column 26, at pixel 200, left of 208.
    ASSERT_TRUE(con()->zoom);
    EXPECT_EQ(t.get_font_id(), 11);
    EXPECT_EQ(row_text(t, 0), L"hello");
    ASSERT_EQ(t.get_cell_w(), 8);
    struct {
        const char* move;
        int scroll_x, scroll_y;
    } steps[] = {
        {"\033[1;78H", 0, 0},   // pixel 616: still in view
        {"\033[1;79H", 208, 0}, // pixel 624
        {"\033[1;27H", 208, 0}, // pixel 208
        {"\033[1;26H", 0, 0},   // left of the shifted view
        {"\033[28;1H", 0, 48},  // below row 27
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.move);
        rx(s.move);
        pass(1);
        EXPECT_EQ(t.get_scroll_x(), s.scroll_x);
        EXPECT_EQ(t.get_scroll_y(), s.scroll_y);
    }
    // While zoomed, the left arrow only moves the view. The module receives nothing.
    key(KEY_LEFT); // swallowed: flips the view, sends nothing
    pass(1);
    EXPECT_EQ(t.get_scroll_x(), 208);
    EXPECT_EQ(sent(), "");
    key(KEY_BUTTON_B);
    pass(1);
    EXPECT_EQ(t.get_font_id(), 10);
    EXPECT_EQ(t.get_scroll_x(), 0);
    EXPECT_EQ(row_text(t, 0), L"hello");
}

// Zooming changes what is shown, never what the terminal holds.
TEST_F(Console, ZoomInAndOutKeepsEveryLineAndTheCursor) {
    // The terminal's cell grid is unchanged by zooming, only the view is.
    start(APPID_CONSOLE);
    auto& t = con()->con_term;
    const int rows = t.get_rows();
    EXPECT_EQ(t.get_cols(), 106); // the largest grid of 6 x 14 cells in 640 x 432
    EXPECT_EQ(rows, 30);
    for (int i = 1; i <= 40; ++i)
        rx("line " + std::to_string(i) + "\r\n");
    pass(1);
    auto last_rows = [&] {
        std::vector<std::wstring> v;
        for (int r = 0; r < rows; ++r)
            v.push_back(row_text(t, r));
        return v;
    };
    const auto before = last_rows();
    EXPECT_EQ(before[size_t(rows) - 2], L"line 40");
    for (int zoom = 0; zoom < 2; ++zoom) {
        key(KEY_BUTTON_B);
        pass(1);
        EXPECT_EQ(t.get_rows(), rows);
        EXPECT_EQ(last_rows(), before) << "zoom " << zoom;
        EXPECT_EQ(t.get_cursor_y(), rows - 1);
        EXPECT_EQ(t.get_cursor_x(), 0);
        if (zoom == 0) {
            EXPECT_EQ(t.get_scroll_y(), 48); // the view follows the cursor down
        }
    }
    rx("next");
    pass(1);
    EXPECT_EQ(row_text(t, rows - 1), L"next");
    EXPECT_EQ(row_text(t, rows - 2), L"line 40");
}

TEST_F(Console, ButtonCAsksForTheFirmwareWriter) {
    start(APPID_CONSOLE);
    key(KEY_BUTTON_C);
    // Button C switches the_app to the firmware writer within the same pass. The key queued behind
    // it is therefore never sent.
    key('z'); // not sent: the screen is leaving
    pass(1);
    EXPECT_EQ(ORB::the_app.cur_id, APPID_FIRMPROG);
    EXPECT_EQ(sent().find('z'), std::string::npos); // the writer's own requests may follow
}

// C long ("RST") resets the module through the boot loader link of the port that is open:
// a Pi UART entry pulses its GPIO reset line, an extra device has no lines to drive.
TEST_F(Console, LongPressOfCResetsTheModuleThroughTheOpenPortsLines) {
    orbtest::RecordingGpio gpio{clock};
    struct {
        bool pi_uart;
        std::vector<std::string> lines;
    } cases[] = {{true, {"50: value 22 0", "70: value 22 1"}}, {false, {}}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.pi_uart);
        ASSERT_TRUE(orbtest::list_port(ptys[0]->name.c_str(), c.pi_uart));
        // The port is reopened for each case, so the link takes up the listing made just before.
        ASSERT_TRUE(ORB::serial2_open(ptys[0]->name.c_str()));
        start(APPID_CONSOLE);
        rx("old text");
        pass(1);
        gpio.restart();
        key(KEY_BUTTON_C_LONG);
        ORB::the_app.run_once();
        EXPECT_EQ(gpio.log, c.lines);
        EXPECT_EQ(row_text(con()->con_term, 0), L"");
    }
    ORB::serial2_open(nullptr); // the link forgets the lines
}
