// The firmware writer: identifies the module through its boot loader, lets the user pick an
// image (a folder of images, or a project built with make) and writes and verifies it. A
// nested manager switches between its six sub-screens.
#pragma once
#include "core/appdefs.h"
#include "firmware/file.h"
#include "firmware/firmprog.h"
#include "firmware/spawn_pipe.h"
#include "screens/screen_cfg.h"
#include "term/m5_console.h"
#include "widgets/cui_listview.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace ORB {

class App_FirmProg : public APP_DEF, public APP_DESC<App_FirmProg> {
  public:
    static const wchar_t* const LAUNCH_MSG[2];
    static const wchar_t* const TITLE_LONG[2];

    enum : int {
        SUB_IDENTIFY = 1,
        SUB_MENU = 2,
        SUB_FILES = 3,
        SUB_BUILD = 4,
        SUB_WRITE = 5,
        SUB_ERROR = 6,
    };
    enum : int { OPT_PREV = 0x1001 }; // open the source menu with Prev highlighted

    // option: 0x1001 asks the source menu to highlight its Prev entry.
    explicit App_FirmProg(int option);
    ~App_FirmProg() override;

    void setup() override;
    void loop() override;
    void setup_screen();
    void screen_refresh(bool force = false);
    void disp_module_info();
    void change_screen_font();
    void change_screen_color();
    // A sub-screen asks for the next one (-1: by its result).
    void request(int next, int result) {
        sub.next_id = next;
        sub.next_opt = result;
    }
    static int change_app(APP_MGR& mgr, int next, int current, int result);
    // Writes the title line: the banner and `text`.
    void title(const wchar_t* text);
    void nav(const wchar_t* text);
    // True when the port has no module lines: the boot loader is entered by hand.
    static bool lines_missing();
    void hand_hint(ORBTERM::ITerm& t);

    class SubScreen : public APP_DEF {
      public:
        explicit SubScreen(App_FirmProg& parent) : P(parent) {}
        App_FirmProg& P;
        static App_FirmProg* _parent;
    };
    class Screen_ModIdentify;
    class Screen_OpenMenu;
    class Screen_FileBrowse;
    class Screen_OpusBuild;
    class Screen_FileProg;
    class Screen_FatalError;

    static WBuf _dirname_drop;
    static WBuf _firmfile_dir;
    static WBuf _firmfile_name; // one element per byte of the file name
    static WBuf _firmfile_disp;
    static int _firmfile_modtype;
    static WBuf _build_workspace;
    static WBuf _build_project;
    static WBuf _build_project_prev;
    static WBuf _build_name;
    static int _last_menu_number;

    ORBARD::ORBTerm_M5_Console title_term;
    ORBARD::ORBTerm_M5_Console main_area;
    ORBARD::ORBTerm_M5_Console info_term;
    ORBARD::ORBTerm_M5_Console log_term;
    ORBARD::ORBTerm_M5_Console nav_term;
    ORBCUI::ORB_ListView view;
    // After the terminals and the list: sub-screens go first.
    APP_MGR sub;
    bool file_dropped = false;
    int option;
    ScreenCfg cfg;
    // Leaving without a module reset (ESC on the success screen).
    bool keep_module = false;

  private:
    uint32_t u32mills = 0;
    int font_index = 0;
    int color_index = 0;
};

// A wide buffer written into a terminal or another buffer (exactly a WBuf: a buffer is
// constructible from a number, which must not make `out << 'x'` ambiguous).
template <class B, std::enable_if_t<std::is_same_v<B, WBuf>, int> = 0>
inline IStreamOut& operator<<(IStreamOut& o, const B& b) {
    for (wchar_t c : b)
        o.write_w(c);
    return o;
}
inline bool same_text(const WBuf& a, const WBuf& b) {
    if (a.size() != b.size()) return false;
    for (uint32_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The name bytes of `raw` (one element per byte) after the native form of `dir`.
std::string firm_native_path(const WBuf& dir, const WBuf& raw);

} // namespace ORB
