// The Commander: composes command messages for remote modules (the standard application's
// 0x80 outputs command, the ZEDOZO POD's 0x90 LED command) and sends one at every change.
// Each sent message is echoed into a log area under the sub-screen.
#pragma once
#include "core/appdefs.h"
#include "protocol/sercmd_ascii.h"
#include "screens/screen_keys.h"
#include "term/m5_console.h"
#include "widgets/cui_tabs.h"

#include <cstdint>

namespace ORB {

class App_Commander : public APP_DEF, public APP_HNDLR<App_Commander>, public APP_DESC<App_Commander> {
  public:
    static const wchar_t* const LAUNCH_MSG[2];
    static const wchar_t* const TITLE_LONG[2];
    // Help pages of the two commands (below the installed manual), by language.
    static const wchar_t* const HELP_0x80[2];
    static const wchar_t* const HELP_0x90[2];
    // A handler event of this screen: one key code for the current tab (the argument).
    static constexpr uint32_t EV_KEY = 3;

    struct SCR_OPEN;
    struct SCR_ORBWAVE80;
    struct SCR_NOTICE1;

    App_Commander();
    ~App_Commander() override;
    void setup() override;
    void loop() override;

    void setup_screen();
    void set_title_bar(int n);
    void set_nav(const wchar_t* ja, const wchar_t* en);
    void screen_refresh();

    void hndr_SCR_OPEN(uint32_t ev, uint32_t arg);
    void hndr_SCR_ORBWAVE80(uint32_t ev, uint32_t arg);
    void hndr_SCR_NOTICE1(uint32_t ev, uint32_t arg);

    // Frames the payload waiting in cmd's buffer, echoes it into the log and sends it to the
    // module in one write (so the serial log shows one frame per message).
    void send_command();

    ORBARD::ORBTerm_M5_Console title_term;
    ORBARD::ORBTerm_M5_Console tab_term;
    ORBARD::ORBTerm_M5_Console scr_term;
    ORBARD::ORBTerm_M5_Console log_term;
    ORBARD::ORBTerm_M5_Console nav_term;
    ORBCUI::ORB_WidSet_Tabs tabs;
    ORBSERCMD::AsciiParser cmd{64};

  private:
    // True when the frame took the code; false hands it to the current tab.
    bool frame_key(int code, uint32_t now);
    void switch_tab(int n);
    void leave();
    template <class S> void run_tab(uint32_t ev, uint32_t arg);

    uint32_t u32mills = 0;
    EscPair esc;
};

} // namespace ORB
