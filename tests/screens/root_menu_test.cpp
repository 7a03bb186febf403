/*
 * Checks the root menu: which app the startup setting launches on the first visit, the viewer list
 * reached with '1' or on return from the terminal, how ESC and a long press of A step back and
 * finally quit, and how the serial port row names the open port. s_bstarted decides whether the
 * startup setting applies, so each test sets it before building the menu with start.
 */
#include "screen_fixture.h"
#include "screens/App_Console.h"

using namespace ORB;
using namespace ORBCUI;
using screentest::row_text;

class RootMenu : public screentest::ScreenTest {
  protected:
    App_RootMenu* menu() { return screen<App_RootMenu>(); }
    std::wstring label(int i) { return menu()->view.get_label(i).c_str(); }
};

TEST_F(RootMenu, StartupAppStartsItsScreenOnTheFirstVisitOnly) {
    struct {
        uint8_t setting;
        int id, option; // expected start, id 0: none
    } cases[] = {
        {0x23, APPID_STDAPP, 3},
        {0x04, APPID_RAVAVAZ, -1},
        {0x51, APPID_COMMANDER, 1},
        {0x00, 0, 0},
        {0x07, 0, 0}, // not a viewer
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << int(c.setting));
        // Clearing s_bstarted makes this the first visit, so the startup setting applies; the 60
        // passes below give the launch time to happen.
        s_bstarted = 0;
        cfg.startup_app = c.setting;
        start(-1, APPID_SELECT_PORT, APPID_SELECT_PORT);
        ASSERT_TRUE(menu());
        EXPECT_EQ(menu()->viewer_mode, c.id != 0);
        pass(60);
        if (c.id == 0) {
            EXPECT_TRUE(menu());
            continue;
        }
        ASSERT_TRUE(ORB::the_app.current());
        EXPECT_EQ(ORB::the_app.current()->app_id, c.id);
        EXPECT_EQ(ORB::the_app.next_opt, c.option); // what the change was handed
        // Back in the menu, nothing starts again.
        key(KEY_BUTTON_A_LONG);
        pass(1);
        ASSERT_TRUE(menu());
        // The menu highlights the row of the app it launched, which is that app's id less one.
        EXPECT_EQ(menu()->view.cur_row, 0 + (c.id - 1));
        pass(60);
        // On this second visit, sixty more passes launch nothing.
        EXPECT_TRUE(menu());
    }
}

TEST_F(RootMenu, ReturnFromTerminalShowsTheViewerListWithTerminalHighlighted) {
    s_bstarted = 1;
    start(APPID_CONSOLE);
    key(KEY_BUTTON_A_LONG);
    pass(1);
    ASSERT_TRUE(menu());
    EXPECT_TRUE(menu()->viewer_mode);
    EXPECT_EQ(menu()->view.cur_row, 0);
    EXPECT_EQ(label(0), L"Terminal");
    EXPECT_NE(row_text(menu()->title_term, 0).find(L"BENCH Viewer"), std::wstring::npos);
    EXPECT_NE(row_text(menu()->nav_term, 0).find(L"Long:Back"), std::wstring::npos);
}

TEST_F(RootMenu, EscapeAndLongPressOfA) {
    s_bstarted = 1;
    start(-1, 0, APPID_FIRMPROG);
    ASSERT_FALSE(menu()->viewer_mode);
    EXPECT_EQ(menu()->view.cur_row, 1); // the firmware writer's row
    key(KEY_ESC);
    pass(1);
    // ESC in the main list clears the highlight to -1 instead of quitting.
    EXPECT_EQ(menu()->view.cur_row, -1);
    EXPECT_EQ(g_quit_sdl_loop.load(), 0);

    // Viewer list: ESC and A long both lead back to the main list.
    for (int code : {int(KEY_ESC), int(KEY_BUTTON_A_LONG)}) {
        key('1');
        pass(60);
        ASSERT_TRUE(menu()->viewer_mode);
        EXPECT_EQ(label(4), L"Commander");
        key(code);
        pass(1);
        EXPECT_FALSE(menu()->viewer_mode);
        EXPECT_EQ(g_quit_sdl_loop.load(), 0);
    }
    key(KEY_BUTTON_A_LONG);
    pass(1);
    // Only a long press of A in the main list sets the quit flag.
    EXPECT_EQ(g_quit_sdl_loop.load(), 1);
}

TEST_F(RootMenu, MainListNamesThePortAndDescribesTheHighlight) {
    s_bstarted = 1;
    start(-1);
    // Before any port is open the row reads NO CONNECT; after open_port and a fresh start it
    // carries the pseudo-terminal's name.
    EXPECT_EQ(label(4), L"Select SERIAL port[NO CONNECT]");
    make_ports(1);
    open_port(0);
    start(-1);
    EXPECT_EQ(label(4),
              L"Select SERIAL port[" + std::wstring(ptys[0]->name.begin(), ptys[0]->name.end()) + L"]");

    key(KEY_BUTTON_C); // down: row 0
    pass(1);
    EXPECT_NE(row_text(menu()->desc_title_term, 0).find(L"Viewer"), std::wstring::npos);
    EXPECT_NE(row_text(menu()->desc_term, 0).find(L"There are various viewers"), std::wstring::npos);
    key('1');
    pass(60);
    key(KEY_DOWN);
    pass(1);
    EXPECT_NE(row_text(menu()->desc_title_term, 0).find(L"Terminal (SERIAL In/Out)"), std::wstring::npos);
    key(KEY_CR);
    pass(60);
    EXPECT_TRUE(screen<App_Console>());
    EXPECT_EQ(ORB::the_app.cur_id, APPID_CONSOLE);
}

TEST_F(RootMenu, PortRowFollowsThePortThatIsOpen) {
    make_ports(2);
    open_port(0);
    s_bstarted = 1;
    start(-1, APPID_SELECT_PORT, APPID_SELECT_PORT);
    ASSERT_TRUE(menu());
    int row = -1;
    for (int i = 0; i < menu()->view.size(); ++i)
        if (menu()->view.get_value(i) == APPID_SELECT_PORT) row = i;
    ASSERT_GE(row, 0);
    const std::wstring name1(ptys[1]->name.begin(), ptys[1]->name.end());
    EXPECT_EQ(label(row).find(name1), std::wstring::npos);

    // Opening a port directly, outside the menu, still renames the row on the next pass, and
    // closing it restores NO CONNECT.
    ASSERT_TRUE(Serial2.open(ptys[1]->name.c_str())); // as Alt+2 does, behind the menu
    pass(1);
    EXPECT_EQ(label(row), L"Select SERIAL port[" + name1 + L"]");
    Serial2.close();
    pass(1);
    EXPECT_EQ(label(row), L"Select SERIAL port[NO CONNECT]");
}
