// The module's own settings menu ("interactive mode"): the screen puts the module into it
// (SET line and a reset where the port has module lines, "+++" otherwise), then acts as a
// terminal on the menu and watches the module's output for the mode's banner, its input
// prompts and its exit message.
#pragma once
#include "core/appdefs.h"
#include "screens/screen_keys.h"
#include "term/m5_console.h"

#include <cstdint>
#include <regex>
#include <string>

namespace ORB {

class App_Interactive : public APP_DEF, public APP_DESC<App_Interactive>, public APP_HNDLR<App_Interactive> {
  public:
    static const wchar_t* const LAUNCH_MSG[2];
    static const wchar_t* const TITLE_LONG[2];

    // Entry monitor states.
    enum : int { ST_START = 0, ST_WAIT_BANNER = 1, ST_IN_MODE = 3, ST_LEFT = 4 };
    static constexpr uint32_t BANNER_WAIT_MS = 1000; // then "+++"
    static constexpr uint32_t SET_HOLD_MS = 100;     // SET line held after the mode started
    static constexpr uint32_t LEAVE_DELAY_MS = 1000; // after the exit message
    static constexpr int LINE_QUEUE = 255;
    // Start colours, until the module is in its mode.
    static constexpr uint16_t ALT_FG = 0xFFDF, ALT_BG = 0x0000;

    App_Interactive();
    ~App_Interactive() override;
    void setup() override;
    void loop() override;

    void setup_screen();
    void hndlr_init_screen(uint32_t ev, uint32_t arg);
    void hndlr_main_screen(uint32_t ev, uint32_t arg);
    // One received byte, or -1 when a pass received nothing.
    void monitor_uart(int c);
    void change_screen_font();
    void change_screen_color();
    // While zoomed: up/down flip the shown half and are used up (-1); anything else lets the
    // view follow the cursor and comes back unchanged.
    int virt_scrctl(int key, bool reset);
    void screen_refresh();

    // What the entry monitor knows; a fresh one each time the main handler starts.
    struct Monitor {
        int state = ST_START;
        bool timer_on = false;
        uint32_t timer_at = 0, timer_ms = 0;
        std::string line; // received bytes not yet examined, at most LINE_QUEUE
        std::regex pattern;
        std::regex prompt;
        bool at_prompt = false;
        bool plus_fallback = false; // "+++" sent because no banner came
        bool set_released = false;
        void start_timer(uint32_t now, uint32_t ms) {
            timer_on = true;
            timer_at = now;
            timer_ms = ms;
        }
        bool timer_over(uint32_t now) const { return timer_on && now - timer_at >= timer_ms; }
    };

    ORBARD::ORBTerm_M5_Console title_term;
    ORBARD::ORBTerm_M5_Console con_term;
    ORBARD::ORBTerm_M5_Console msg_term;
    ORBARD::ORBTerm_M5_Console nav_term;
    Monitor mon;
    bool zoom = false;
    bool ix = false, iy = false; // shown part of the zoomed surface; only iy moves it
    bool bench_colors = false;   // main terminal in the bench colours (else the start colours)
    int redraw_pending = 0;
    uint16_t fg = 0xFFDF, bg = 0x0000; // bench colours

  private:
    void send(const char* s);
    void leave();
    void show_message(bool on);
    void set_screen_color(bool bench);
    void enter_mode(uint32_t now);
    void process_keys(uint32_t now);
    uint32_t u32mills = 0;
    EscPair esc;
    PlusSender plus;
};

} // namespace ORB
