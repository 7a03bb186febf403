// The serial terminal: shows what the module sends and sends what the user types.
#pragma once
#include "core/appdefs.h"
#include "screens/screen_keys.h"
#include "term/m5_console.h"

#include <cstdint>

namespace ORB {

class App_Console : public APP_DEF, public APP_DESC<App_Console> {
  public:
    static const wchar_t* const LAUNCH_MSG[2];
    static const wchar_t* const TITLE_LONG[2];
    static constexpr uint32_t ESC_TWICE_MS = EscPair::WINDOW_MS;
    static constexpr uint32_t PLUS_GAP_MS = PlusSender::GAP_MS;

    App_Console();
    ~App_Console() override;
    void setup() override;
    void loop() override;

    void setup_screen();
    void set_navbtn_bar();
    void process_input();
    void screen_refresh();
    void change_screen_font();
    // Pan of the zoomed view: cursor keys flip it (and are swallowed, -1); any other code
    // makes it follow the cursor and comes back unchanged.
    int virt_scrctl(int code, bool reset);

    ORBARD::ORBTerm_M5_Console title_term;
    ORBARD::ORBTerm_M5_Console con_term;
    ORBARD::ORBTerm_M5_Console nav_term;
    bool zoom = false;
    bool wrap = true;
    int redraw_pending = 0;
    bool ix = false, iy = false;

  private:
    void send(const char* s);
    void leave();
    uint32_t u32mills = 0;
    EscPair esc;
    PlusSender plus;
};

} // namespace ORB
