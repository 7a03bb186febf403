// The root menu: the main list of screens and the viewer list, each with a description of
// the highlighted entry; starts the screen chosen (or the one the settings name, once).
#pragma once
#include "core/appdefs.h"
#include "screens/screen_cfg.h"
#include "term/m5_console.h"
#include "widgets/cui_listview.h"

#include <cstdint>
#include <string>

namespace ORB {

// Names of the screens by id, Japanese then English, UTF-8.
extern const char str_appnames[APPID_COUNT][2][64];

// 0 the menu has never run; 1 it has; 2 an automatic start is under way; 3 handed over.
extern int s_bstarted;

class App_RootMenu : public APP_DEF {
  public:
    // option: id of the screen to highlight (the one just closed), or -1.
    explicit App_RootMenu(int option);

    void setup() override;
    void loop() override;
    void setup_screen();
    void set_title_status();
    void set_listview();
    void check_for_refresh();

    ORBARD::ORBTerm_M5_Console title_term;
    ORBARD::ORBTerm_M5_Console list_term;
    ORBARD::ORBTerm_M5_Console desc_title_term;
    ORBARD::ORBTerm_M5_Console desc_term;
    ORBARD::ORBTerm_M5_Console nav_term;
    ORBCUI::ORB_ListView view;
    int16_t launch_opt;
    bool viewer_mode = false;
    int start_opt = -1;

  private:
    // True when the screen has asked to be left.
    bool handle_result();
    void describe(int index);
    ORBCUI::ORB_ListView::text_type port_label(); // "Select SERIAL port[name]"; notes the name
    void follow_port();
    std::string shown_port; // the port named in the menu, "" for none
    ScreenCfg cfg;
    uint32_t u32mills = 0;
};

} // namespace ORB
