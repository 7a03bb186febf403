// The serial port selection: scans the ports, lists them and opens the one chosen.
#pragma once
#include "core/appdefs.h"
#include "screens/screen_cfg.h"
#include "term/m5_console.h"
#include "widgets/cui_listview.h"

#include <cstdint>

namespace ORB {

class App_SelectPort : public APP_DEF, public APP_HNDLR<App_SelectPort>, public APP_DESC<App_SelectPort> {
  public:
    static const wchar_t* const LAUNCH_MSG[2];
    static const wchar_t* const TITLE_LONG[2];
    // The start-up passes APPID_SELECT_PORT: only then does the "Serial Device ID" setting
    // choose a port by itself.
    explicit App_SelectPort(int from_id);

    void setup() override;
    void loop() override;
    void setup_screen();
    void screen_refresh(bool force);
    void hndlr_list(uint32_t ev, uint32_t arg);
    void hndlr_not_found(uint32_t ev, uint32_t arg);

    ORBARD::ORBTerm_M5_Console title_term;
    ORBARD::ORBTerm_M5_Console list_term;
    ORBARD::ORBTerm_M5_Console info_term;
    ORBARD::ORBTerm_M5_Console nav_term;
    ORBCUI::ORB_ListView view;
    int from_id;

  private:
    bool check_list_result();
    // The reason on the information line (with the group hint for a permission refusal).
    void show_open_failure(const char* name, int err);
    ScreenCfg cfg;
    uint32_t u32mills = 0;
};

} // namespace ORB
