// The settings screen: the bench settings menu on an 80 x 30 terminal, with a zoom font
// on button B and the way back to the root menu on a long press of button A.
#pragma once
#include "core/appdefs.h"

#include <cstdint>
#include <memory>

namespace ORBARD {
class M5Stack;
class ORBTerm_M5_Console;
} // namespace ORBARD

namespace ORB {

class App_Settings : public APP_DEF, public APP_DESC<App_Settings> {
  public:
    static const wchar_t* const LAUNCH_MSG[2];
    static const wchar_t* const TITLE_LONG[2];
    static constexpr uint8_t FONT_MENU = 10, FONT_ZOOM = 11, FONT_NAV = 12, FONT_TITLE = 13;
    static constexpr int kCols = 80, kRows = 30, kViewH = 432;

    explicit App_Settings(int option = 0, ORBARD::M5Stack* device = nullptr);
    ~App_Settings() override;
    void setup() override;
    void loop() override;

    ORBARD::ORBTerm_M5_Console& menu_term() { return *_menu; }
    ORBARD::ORBTerm_M5_Console& title_term() { return *_title; }
    ORBARD::ORBTerm_M5_Console& nav_term() { return *_nav; }
    bool is_zoomed() const { return _zoom; }
    uint8_t screen_mode() const { return _screen_mode; }

  private:
    void toggle_zoom();
    void follow_cursor();
    void refresh_all();

    ORBARD::M5Stack* _device;
    std::unique_ptr<ORBARD::ORBTerm_M5_Console> _title, _menu, _nav;
    uint8_t _screen_mode = 0;
    bool _zoom = false;
    uint32_t _last_refresh = 0;
};

} // namespace ORB
