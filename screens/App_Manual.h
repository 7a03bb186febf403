// Screen 12: the list of documents (the installed manual, the SDK's library documents) that
// opens the chosen one with the desktop.
#pragma once
#include "core/appdefs.h"
#include "term/m5_console.h"
#include "widgets/cui_listview.h"

#include <cstdint>

namespace ORB {

class App_Manual : public APP_DEF, public APP_DESC<App_Manual> {
  public:
    static const wchar_t* const LAUNCH_MSG[2];
    static const wchar_t* const TITLE_LONG[2];
    static constexpr int ITEMS = 3;
    struct Item {
        const wchar_t* label[2];
        const wchar_t* data[2]; // help location
        const wchar_t* desc[2];
    };
    static const Item DOCS[ITEMS];

    explicit App_Manual(int current);
    void setup() override;
    void loop() override;
    void setup_screen();
    void screen_refresh(bool force = false);

    ORBARD::ORBTerm_M5_Console title_term;
    ORBARD::ORBTerm_M5_Console list_term;
    ORBARD::ORBTerm_M5_Console info_term;
    ORBARD::ORBTerm_M5_Console nav_term;
    ORBCUI::ORB_ListView view;

  private:
    void on_result();
    uint32_t u32mills = 0;
};

} // namespace ORB
