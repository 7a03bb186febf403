// The settings screen: its terminals, the zoom on button B, the way out, and what leaving applies.
#include "menu_fixture.h"
#include "settings/App_Settings.h"
#include "term/m5_console.h"
#include "term/m5stack.h"

using namespace stgtest;

namespace {

class AppSettingsTest : public MenuTest {
  protected:
    // Keys go into the shared keyboard queue, which the app reads on its next loop.
    void push(int k) { ORB::the_keyboard().push(k); }
    // Each pass is one 16 ms tick followed by one app loop, so pass(10) covers 160 ms.
    void pass(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.advance(16);
            app->loop();
        }
    }
    ORBARD::M5Stack device;
    std::unique_ptr<ORB::App_Settings> app;
};

TEST_F(AppSettingsTest, ZoomExitAndApplyOnLeaving) {
    std::vector<int32_t> events;
    // The hooks record what the app posts, so the events it applies when it is destroyed can be
    // checked at the end.
    ORB::g_bench_settings_hooks.post_window_event = [&](int32_t c) { events.push_back(c); };
    ORB::g_bench_settings_hooks.set_sdk_env = [](uint8_t, bool) {};
    // Starting from 0 lets the later check for -1 show that the app asked to leave.
    ORB::the_app.next_id = 0;

    app = std::make_unique<ORB::App_Settings>(0, &device);
    app->setup();
    EXPECT_EQ(app->screen_mode(), 0x02);
    auto& menu = app->menu_term();
    EXPECT_EQ(menu.get_font_id(), ORB::App_Settings::FONT_MENU);
    EXPECT_EQ(menu.get_cols(), 80);
    EXPECT_EQ(menu.get_rows(), 30);
    EXPECT_EQ(menu.get_cell_w(), 8); // Shinonome 14 with a 1-pixel gap fills the width
    EXPECT_EQ(menu.get_cell_h(), 14);
    auto& nav = app->nav_term();
    EXPECT_EQ(nav.line(0).cells[13].chr, 'M');

    // '6' opens slot 6, whose first element on row 3 is j, as the menu tests also show.
    push('6');
    pass();
    auto row = [&](int r) {
        std::string s;
        for (int i = 0; i < menu.line(r).len; ++i)
            s += char(menu.line(r).cells[i].chr);
        return s;
    };
    EXPECT_EQ(row(3).substr(0, 16), "j: (         0) ");

    push(ORBCUI::KEY_BUTTON_B);
    pass();
    EXPECT_TRUE(app->is_zoomed());
    EXPECT_EQ(menu.get_font_id(), ORB::App_Settings::FONT_ZOOM);
    EXPECT_EQ(row(3).substr(0, 16), "j: (         0) "); // drawn again after the font change
    // The whole 80 x 30 menu stays; the view scrolls to keep the cursor in sight.
    EXPECT_EQ(menu.get_cols(), 80);
    EXPECT_EQ(menu.get_rows(), 30);
    auto cursor_seen = [&] {
        // The cursor row's top in pixels is the terminal's offset plus cell height times the
        // cursor row; the row is in sight when it lies wholly inside the 432-pixel window that
        // starts at scroll_y.
        int top = menu.get_off_y() + menu.get_cell_h() * menu.get_cursor_y();
        return top >= menu.get_scroll_y() && top + menu.get_cell_h() <= menu.get_scroll_y() + 432;
    };
    EXPECT_TRUE(cursor_seen());
    menu.move_cursor(0, 29);
    pass();
    EXPECT_EQ(menu.get_scroll_y(), 48);
    menu.move_cursor(0, 0);
    pass();
    EXPECT_EQ(menu.get_scroll_y(), 0);
    push(ORBCUI::KEY_BUTTON_B);
    pass();
    EXPECT_FALSE(app->is_zoomed());

    // A long press on A leaves: next_id becomes -1 and next_opt names the settings app.
    push(ORBCUI::KEY_BUTTON_A_LONG);
    pass();
    EXPECT_EQ(ORB::the_app.next_id, -1);
    EXPECT_EQ(ORB::the_app.next_opt, ORB::APPID_SETTINGS);
    ORB::the_app.next_id = 0;

    // Destroying the app applies the settings, which posts exactly two window events.
    app.reset();
    EXPECT_EQ(events, (std::vector<int32_t>{0x1000000, 0x2000002}));
    ORBINTRCT_vHandleSerialInput(); // the engine no longer writes into the freed terminals
}

TEST_F(AppSettingsTest, EscapeOnRootMenuReturnsToBenchMenu) {
    ORB::g_bench_settings_hooks.set_sdk_env = [](uint8_t, bool) {};
    ORB::the_app.next_id = 0;
    app = std::make_unique<ORB::App_Settings>(0, &device);
    app->setup();
    // ESC is held back for 100 ms in case it starts a sequence, so ten 16 ms passes (160 ms) are
    // needed before it counts.
    push(0x1B);
    pass(10);
    EXPECT_EQ(ORB::the_app.next_id, -1);
    ORB::the_app.next_id = 0;
    app.reset();
}

} // namespace
