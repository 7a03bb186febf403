// Screen 3, the graph application: a tab bar over shared terminals, fonts, title and
// navigation lines, and the keys that leave it. Each tab is a sub-screen handler.
//
// Adding a tab:
//  1. Declare its handler below, `void hndr_SCR_X(uint32_t event, uint32_t arg);` (event
//     EV_SETUP, EV_LOOP, EV_EXIT of APP_HNDLR). When it keeps state, declare a nested
//     `class SCR_X;` here, define it in the tab's own file as `class App_Graph::SCR_X : public
//     APP_HANDLR_DC`, create it in EV_SETUP (`hndlr_dc = std::make_unique<SCR_X>(...)`) and
//     reach it with `get_dc<SCR_X>()`; it is destroyed when the tab is left.
//  2. Put the handler and its class in screens/App_Graph_X.cpp (the frame needs no change).
//  3. Register it in App_Graph::setup() with `tabs.add<App_Graph>(label, &App_Graph::hndr_SCR_X)`
//     and extend TAB_COUNT.
// Handlers read keys only through key(): it runs the application keys (ESC pair, A long,
// C long) on every code first. A handler that moves scr_term or info_term calls
// screen_restore() on EV_EXIT. Titles: set_title_bar(mode); navigation: set_nav_bar(text).
#pragma once
#include "core/appdefs.h"
#include "screens/screen_cfg.h"
#include "screens/screen_keys.h"
#include "term/m5_console.h"
#include "widgets/cui_tabs.h"

#include <cstdint>

namespace ORB {

class App_Graph : public APP_DEF, public APP_DESC<App_Graph>, public APP_HNDLR<App_Graph> {
  public:
    static const wchar_t* const LAUNCH_MSG[2];
    static const wchar_t* const TITLE_LONG[2];
    static constexpr int TAB_COUNT = 4;
    static constexpr int HELP_PAGES = 2;
    static const wchar_t* const HELP_MSG[HELP_PAGES][2]; // [page][language]
    enum : int { TAB_OPEN = 0, TAB_KIP_FIFO = 1, TAB_WSNS_DB = 2, TAB_HELP = 3 };
    // Font ids kept for the sub-screens (16: the sensor graph's hover box).
    enum : uint8_t { FONT_MAIN = 11, FONT_INFO = 14, FONT_INFO_BIG = 15, FONT_HOVER = 16 };
    // Title modes of set_title_bar().
    enum : int { TITLE_PLAIN = 0, TITLE_ACCEL = 1, TITLE_SENSOR = 2, TITLE_INFO = 3 };

    explicit App_Graph(int option);
    ~App_Graph() override;
    void setup() override;
    void loop() override;

    void setup_screen();
    void screen_refresh(bool force = false);
    // The main and info terminals back to their first rectangles and fonts.
    void screen_restore();
    void set_title_bar(int mode);
    // Null writes the default text.
    void set_nav_bar(const wchar_t* text = nullptr);

    // The next key for the current tab, or -1 when none waits or the screen is closing.
    // ESC pairs, button A long and button C long are handled here first.
    int key();
    bool closing() const { return leaving; }
    // Tab switch without confirmation at the start of the next pass.
    void request_tab(int tab) { tabs.req_tab = int8_t(tab); }
    int current_tab() const { return tabs.cur_tab; }

    void hndr_SCR_OPEN(uint32_t event, uint32_t arg);
    void hndr_SCR_KIP_FIFO(uint32_t event, uint32_t arg);
    void hndr_SCR_WSNS_DB(uint32_t event, uint32_t arg);
    void hndr_SCR_HELP(uint32_t event, uint32_t arg);
    class SCR_OPEN;
    class SCR_KIP_FIFO;
    class SCR_WSNS_DB;
    class SCR_HELP;

    ORBARD::ORBTerm_M5_Console title_term;
    ORBARD::ORBTerm_M5_Console tab_term;
    ORBARD::ORBTerm_M5_Console scr_term; // the main terminal
    ORBARD::ORBTerm_M5_Console info_term;
    ORBARD::ORBTerm_M5_Console nav_term;
    ORBCUI::ORB_WidSet_Tabs tabs;
    ScreenCfg cfg;
    uint16_t fg = 0xFFDF, bg = 0x0000; // the user's colours
    const ORBARD::Rect rect_main0, rect_info0;
    int initial_tab = 0;

    // Closes the screen to the root menu.
    void leave();

  private:
    EscPair esc;
    bool leaving = false;
    uint32_t u32mills = 0;
};

} // namespace ORB
