/*
 * Drives the port-selection screen through the fixture's fake ports, keys and passes. The first
 * test tables how the saved serial_id setting is used: a 1-based list position or a port's own
 * name opens that port by itself, but only when the screen was started from itself. It then
 * returns to the root menu with no row highlighted. The other tests cover choosing with the
 * buttons, leaving with escape, and the page shown when there are no ports. That page leaves only
 * on a confirming key or a click inside the list.
 */
#include "screen_fixture.h"
#include "screens/App_SelectPort.h"

#include <algorithm>
#include <cstring>

using namespace ORB;
using namespace ORBCUI;
using screentest::row_text;

class SelectPort : public screentest::ScreenTest {};

TEST_F(SelectPort, SettingChoosesThePortOnlyOnTheFirstVisit) {
    make_ports(3);
    struct {
        const char* setting;
        int from_id;
        int opened; // index of the port expected open, -1 none
    } cases[] = {
        {"2", APPID_SELECT_PORT, 1},
        {"2", APPID_COMMANDER, -1},
        {"4", APPID_SELECT_PORT, -1}, // beyond the list
        {"", APPID_SELECT_PORT, -1},
        {nullptr, APPID_SELECT_PORT, 2}, // the third port's own name
        {nullptr, 0, -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.setting ? c.setting : "name") << " from " << c.from_id);
        // Each case starts with nothing open, so the is_open checks reflect only this case.
        Serial2.close();
        // The whole field is zeroed before at most 8 bytes are copied, so no bytes from a previous
        // case remain after a shorter setting.
        std::memset(cfg.serial_id, 0, sizeof cfg.serial_id);
        // A null setting stands for the third port's own device name. A setting of "2" selects the
        // second row, ptys[1].
        const std::string s = c.setting ? c.setting : ptys[2]->name;
        std::memcpy(cfg.serial_id, s.data(), std::min<size_t>(s.size(), 8));
        start(APPID_SELECT_PORT, c.from_id);
        ASSERT_TRUE(screen<App_SelectPort>());
        EXPECT_EQ(screen<App_SelectPort>()->view.size(), 3);
        pass(80, 6); // well past the list's confirmation delay
        // Every case that leaves no port open must also keep the list on screen.
        if (c.opened < 0) {
            EXPECT_FALSE(Serial2.is_open());
            EXPECT_TRUE(screen<App_SelectPort>());
        } else {
            EXPECT_STREQ(Serial2.name, ptys[size_t(c.opened)]->name.c_str());
            ASSERT_TRUE(screen<App_RootMenu>()); // returned with option 11: nothing highlighted
            EXPECT_EQ(screen<App_RootMenu>()->view.cur_row, -1);
        }
    }
}

TEST_F(SelectPort, UserChoosesWithButtonsAndEscapeLeavesWithoutOpening) {
    make_ports(2);
    start(APPID_SELECT_PORT, APPID_ROOTMENU);
    key(KEY_BUTTON_C); // down: first row
    key(KEY_BUTTON_C);
    key(KEY_BUTTON_B); // enter
    // Two presses down from no selection land on the second port. The passes give the delayed
    // confirmation time to open it.
    pass(60);
    EXPECT_STREQ(Serial2.name, ptys[1]->name.c_str());

    start(APPID_SELECT_PORT, APPID_ROOTMENU);
    // Escape returns to the root menu without opening anything.
    key(KEY_ESC);
    pass(2);
    EXPECT_TRUE(screen<App_RootMenu>());
    EXPECT_STREQ(Serial2.name, ptys[1]->name.c_str()); // leaving without a choice keeps the port
}

TEST_F(SelectPort, NoPortShowsTheNotFoundPageUntilAConfirmingKey) {
    // No make_ports call, so the list is empty and the not-found page is shown.
    start(APPID_SELECT_PORT, APPID_SELECT_PORT);
    auto* s = screen<App_SelectPort>();
    ASSERT_TRUE(s);
    ASSERT_EQ(SerialPortEntries::ser_count, 0);
    EXPECT_NE(row_text(s->list_term, 1).find(L"* No SERIAL port found *"), std::wstring::npos);
    // A plain letter is not a confirming key.
    key('x');
    key(mouse_code(MOUSE_UP, 5, 460)); // below the list: ignored
    pass(3);
    // The same pointer, so the screen was neither left nor rebuilt.
    EXPECT_EQ(screen<App_SelectPort>(), s);
    key(mouse_code(MOUSE_UP | MOUSE_RIGHT, 640, 424)); // the list's corner counts
    pass(1);
    EXPECT_TRUE(screen<App_RootMenu>());
}
