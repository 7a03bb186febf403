// The simple monitor: four tabs sharing one set of terminals. An opening list, the Ravavaz
// (one line per sending module, paged and sortable, with a solo view of one module), and the
// KIP and LUMO monitors. Each tab's object is made on its first visit and kept until the
// screen closes, so a tab switch loses neither the list nor the LUMO table.
#pragma once
#include "core/appdefs.h"
#include "screens/screen_cfg.h"
#include "screens/screen_keys.h"
#include "term/m5_console.h"
#include "widgets/cui_tabs.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ORB {

class SCR_OPEN;
class SCR_RAVAVAZ;
class SCR_KIP_BASIC;
class SCR_LUMO_BASIC;

class App_Ravavaz : public APP_DEF, public APP_DESC<App_Ravavaz>, public APP_HNDLR<App_Ravavaz> {
  public:
    static const wchar_t* const LAUNCH_MSG[2];
    static const wchar_t* const TITLE_LONG[2];
    enum : int { TAB_OPEN = 0, TAB_RAVAVAZ = 1, TAB_KIP = 2, TAB_LUMO = 3 };

    App_Ravavaz();
    ~App_Ravavaz() override;
    void setup() override;
    void loop() override;

    void setup_screen();
    void set_title_bar(int n);
    void set_nav(const wchar_t* ja, const wchar_t* en);
    // Opening layout: a 64 x 15 list over a 91 x 7 description; monitor layout: 64 x 20 over
    // a one-row information line. Both clear the two terminals.
    void screen_layout_opening();
    void screen_layout_apps();
    void screen_refresh(bool force = false);
    void leave();
    void reset_module();

    void hndr_SCR_OPEN(uint32_t ev, uint32_t arg);
    void hndr_SCR_RAVAVAZ(uint32_t ev, uint32_t arg);
    void hndr_SCR_KIP_BASIC(uint32_t ev, uint32_t arg);
    void hndr_SCR_LUMO_BASIC(uint32_t ev, uint32_t arg);

    ORBARD::ORBTerm_M5_Console title_term;
    ORBARD::ORBTerm_M5_Console tab_term;
    ORBARD::ORBTerm_M5_Console list_term;
    ORBARD::ORBTerm_M5_Console info_term;
    ORBARD::ORBTerm_M5_Console nav_term;
    ORBCUI::ORB_WidSet_Tabs tabs;

    // Codes the screen-level keys left for the current tab, in arrival order.
    std::vector<int> keys;
    ScreenCfg cfg;

    std::unique_ptr<SCR_OPEN> scr_open;
    std::unique_ptr<SCR_RAVAVAZ> scr_ravavaz;
    std::unique_ptr<SCR_KIP_BASIC> scr_kip;
    std::unique_ptr<SCR_LUMO_BASIC> scr_lumo;

  private:
    // False when the screen asked to be left.
    bool global_keys();
    EscPair esc;
    uint32_t u32mills = 0;
    bool leaving = false;
};

// The one language switch the tabs' texts use.
inline const wchar_t* lang_text(const wchar_t* ja, const wchar_t* en) { return g_lang == 0 ? ja : en; }

} // namespace ORB
