/*
 * Runs the start menu. setup loads the screen settings and builds the five terminals. On the very
 * first run it can turn the start-up setting into a queued digit key, and it fills the list view
 * with either the main entries or the five viewers. loop feeds each key to the list view;
 * handle_result then switches to the viewer list, asks the_app to start the chosen id, or
 * describes the highlighted entry. The port row is relabelled whenever the open Serial2 port
 * changes, and the terminals are redrawn at least 33 ms apart.
 */
#include "screens/App_RootMenu.h"

#include "core/app_entry.h"
#include "core/keyinput.h"
#include "screens/app_table.h"
#include "screens/screen_keys.h"
#include "screens/screen_text.h"
#include "serial/serial.h"
#include "term/font.h"
#include "util/printf.h"
#include "util/rgb565.h"
#include "util/systime.h"

namespace ORB {

using namespace ORBCUI;

// Rows are indexed by screen id. Ids 6 and 9 hold empty names, and set_listview never adds them,
// since they are neither in kMainIds nor in the viewer range 1..5.
const char str_appnames[APPID_COUNT][2][64] = {
    {"ビューア", "Viewer"},
    {"ターミナル", "Terminal"},
    {"標準アプリ ビューア", "Std App Viewer"},
    {"グラフ表示 (加速度ﾘｱﾙﾀｲﾑ/ｾﾝｻｰ)", "Graph Viewer(Accl, Sensors)"},
    {"簡易モニタ (KIP/LUMO/Ravavaz)", "Simple monitor (KIP/LUMO/Ravavaz)"},
    {"コマンダー", "Commander"},
    {"", ""},
    {"アプリ書換", "Wrt Firmware"},
    {"インタラクティブモード", "Interactive settings mode"},
    {"", ""},
    {"ORBWAVE® BENCHの設定", "Settings of ORBWAVE® BENCH"},
    {"シリアルポート選択", "Select SERIAL port"},
    {"説明書", "Open MANUAL"},
};

// Lives outside any App_RootMenu, so its value carries over from one menu object to the next.
// setup moves it from 0 to 1 or 2, and handle_result moves it from 2 to 3.
int s_bstarted = 0;

namespace {
const uint16_t COLTBL_MAIN[8] = {0x0000, 0xF800, 0x1DE3, 0xFFE0, 0x7BFF, 0xF811, 0x07FF, 0xFFDF};
constexpr const char* kBanner = "\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m";
// Main list order. Id 0 comes first, so row 0 is the Viewer entry, which handle_result treats as a
// switch to the viewer list rather than a screen to start.
constexpr int kMainIds[] = {0, 7, 8, 10, 11, 12};

// Any g_lang other than 1 falls back to the Japanese column, so the result is always a valid
// second index into str_appnames.
int lang() { return g_lang == 1 ? 1 : 0; }
} // namespace

// launch_opt is narrowed to int16_t; -1 means no row is highlighted.
App_RootMenu::App_RootMenu(int option)
    : title_term(80, 1, {0, 0, 640, 24}, &ORBARD::M5), list_term(80, 25, {0, 24, 640, 281}, &ORBARD::M5),
      desc_title_term(80, 4, {0, 305, 640, 21}, &ORBARD::M5),
      desc_term(64, 10, {0, 326, 640, 130}, &ORBARD::M5), nav_term(64, 1, {0, 456, 640, 24}, &ORBARD::M5),
      view(8, 32), launch_opt(int16_t(option)) {
    app_id = 0;
    main_term = &list_term;
}

void App_RootMenu::setup_screen() {
    // set_up_terms refers to fonts by slot number: title 11, list and description title 10,
    // description 13, navigation 12. Renumbering a slot here means changing it there too.
    ORBFONT::createFontMP10_std(1, 0, 0, 0);
    ORBFONT::createFontShinonome16_std(10, 5, 3, 0);
    ORBFONT::createFontShinonome16_std(11, 0, 0, 0);
    ORBFONT::createFontMP10_std(12, 0, 0, 0x300);
    ORBFONT::createFontShinonome14_std(13, 1, 0, 0);
    // title_term receives the two setting colours in the opposite order to list_term.
    const uint16_t fg = ORBUTILS::rgb565(cfg.fg_color), bg = ORBUTILS::rgb565(cfg.bg_color);
    set_up_terms({
        {title_term, 11, bg, fg},
        {list_term, 10, fg, bg},
        {desc_title_term, 10, fg, 0x0000, COLTBL_MAIN},
        {desc_term, 13, 0x07E0, 0x10A2},
        {nav_term, 12, 0xFD20, 0x10A2},
    });
}

void App_RootMenu::setup() {
    cfg = load_screen_cfg(0);
    if (s_bstarted == 0) {
        s_bstarted = 1;
        // The setting packs an id and an option. Below 16 it is just the id, with no option. From
        // 16 up, the high nibble is the id and the low nibble the option; for example, 0x23 gives
        // b = 2 and start_opt = 3. Only ids 1..5 start by themselves: the menu enters viewer mode
        // and queues the key '0' + b for the list view.
        const int a = cfg.startup_app;
        start_opt = a < 16 ? -1 : (a & 0xF);
        const int b = a < 16 ? a : (a >> 4);
        if (b >= 1 && b <= 5) {
            viewer_mode = true;
            s_bstarted = 2;
            the_keyboard().push('0' + b);
        }
    } else if (launch_opt >= 1 && launch_opt <= 6) {
        viewer_mode = true;
    }
    setup_screen();
    set_title_status();
    set_listview();
}

void App_RootMenu::set_title_status() {
    title_term.clear_screen();
    nav_term.clear_screen();
    title_term << kBanner;
    if (viewer_mode) {
        title_term << (lang() == 0 ? L" ビューア" : L" Viewer");
        nav_term << (lang() == 0 ? L"     ↑/長押:戻る          決定/--                ↓/--"
                                 : L"     ↑/Long:Back        SELECT/--                ↓/--");
    } else {
        fPrintf(title_term, " (v%d-%d-%d)", KDM5_APP_VERSION_MAIN, KDM5_APP_VERSION_SUB,
                KDM5_APP_VERSION_VAR);
        nav_term << (lang() == 0 ? L"     ↑/長押:終了          決定/--                ↓/--"
                                 : L"     ↑/Long:Exit        SELECT/--                ↓/--");
    }
}

ORB_ListView::text_type App_RootMenu::port_label() {
    ORB_ListView::text_type label;
    label << str_appnames[APPID_SELECT_PORT][lang()];
    // Records the name as a side effect, so follow_port can later tell whether the port changed.
    shown_port = Serial2.is_open() ? Serial2.name : "";
    if (!shown_port.empty()) {
        label << "[" << shown_port.c_str() << "]";
    } else {
        label << (lang() == 0 ? "[未接続]" : "[NO CONNECT]");
    }
    return label;
}

// The port can change under the menu (Alt+1..8, a lost port): the row follows it.
void App_RootMenu::follow_port() {
    const std::string now = Serial2.is_open() ? Serial2.name : "";
    if (now == shown_port) return;
    // When the port row is found, port_label updates shown_port itself. The assignment after the
    // loop only runs when the list has no port row, as in viewer mode.
    for (int i = 0; i < view.size(); ++i) {
        if (view.get_value(i) != APPID_SELECT_PORT) continue;
        view.get_label(i) = port_label();
        view.update_view(true);
        return;
    }
    shown_port = now;
}

void App_RootMenu::set_listview() {
    view.clear();
    auto add = [this](int id) {
        ORB_ListView::text_type label;
        if (id == APPID_SELECT_PORT)
            label = port_label();
        else
            label << str_appnames[id][lang()];
        // The screen id is stored as the row's value; handle_result and describe read it back with
        // get_value.
        view.push_back(label.c_str(), uint16_t(id));
    };
    if (viewer_mode) {
        for (int id = 1; id <= 5; ++id)
            add(id);
    } else {
        for (int id : kMainIds) {
            add(id);
            // Coming back from the port screen highlights nothing, because launch_opt is cleared
            // before the search below.
            if (id == APPID_SELECT_PORT && launch_opt == APPID_SELECT_PORT) launch_opt = -1;
        }
    }
    // The list starts at terminal row 1 and uses rows - 1 lines.
    view.attach_term(list_term, 1, short(list_term.get_rows() - 1), false);
    view.top = 0;
    view.cur_row = -1;
    view.sel = -1;
    // For example, launch_opt 8 in the main list matches row 2, since 8 is the third id in
    // kMainIds; cur_row and sel then both point at it.
    if (launch_opt > 0) {
        for (int i = 0; i < view.size(); ++i) {
            if (view.get_value(i) != launch_opt) continue;
            view.cur_row = view.sel = short(i);
            break;
        }
    }
    view.update_view(true);
}

void App_RootMenu::loop() {
    bool any = false;
    // Drains queued bytes until -1. Once handle_result starts a screen, the remaining bytes stay
    // queued.
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        any = true;
        if (view.key_event(c)) {
            if (handle_result()) break;
            continue;
        }
        switch (c) {
        // In viewer mode ESC goes back to the main list; in the main list it only scrolls to the
        // top and drops the cursor row.
        case KEY_ESC:
            if (viewer_mode) {
                viewer_mode = false;
                set_listview();
                set_title_status();
            } else {
                view.top = 0;
                view.cur_row = -1;
                view.update_view(true);
            }
            break;
        case KEY_BUTTON_A_LONG:
            if (viewer_mode) {
                viewer_mode = false;
                set_listview();
                set_title_status();
            } else {
                g_quit_sdl_loop = 1;
            }
            break;
        default:
            push_list_button_key(c);
            break;
        }
    }
    // With no key this loop, the list view still gets -1 once, so results it produces without
    // input are handled too.
    if (!any && view.key_event(-1)) handle_result();
    follow_port();
    check_for_refresh();
}

bool App_RootMenu::handle_result() {
    if (view.completed) {
        view.completed = false;
        // Row 0 of the main list is the Viewer entry: it switches lists instead of starting id 0.
        if (!viewer_mode && view.sel == 0) {
            viewer_mode = true;
            set_listview();
            set_title_status();
            return false;
        }
        const int id = view.get_value(view.sel);
        // Only the first choice after an automatic start passes start_opt. Moving to 3 makes every
        // later choice pass -1.
        if (s_bstarted == 2) {
            s_bstarted = 3;
            the_app.request(id, start_opt);
        } else {
            the_app.request(id, -1);
        }
        return true;
    }
    if (view.action) {
        view.action = 0;
        return false;
    }
    // With no completion or action, a selection change only rewrites the description.
    if (view.sel >= 0) describe(view.sel);
    return false;
}

void App_RootMenu::describe(int index) {
    const int id = view.get_value(index);
    desc_title_term.clear_screen();
    desc_term.clear_screen();
    desc_title_term << "\033[30;42;1m\033[K ";
    if (viewer_mode) {
        desc_title_term << query_app_launch_message(id, true) << "\033[0m";
        desc_term << query_app_launch_message(id, false);
    } else if (index == 0) {
        desc_title_term << (lang() == 0 ? L"ビューア" : L"Viewer") << "\033[0m";
        desc_term
            << (lang() == 0
                    ? L"ターミナルや各ORBWAVEアプリからのデータを表示したりグラフ描画したり、様々なビューア"
                      L"があります。"
                    : L"There are various viewers that display data from the terminal and each ORBWAVE "
                      L"application, as well as graph drawings.");
    } else {
        desc_title_term << view.get_label(index).c_str() << "\033[0m";
        desc_term << query_app_launch_message(id, false);
    }
}

void App_RootMenu::check_for_refresh() {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // Unsigned subtraction keeps the spacing right when the millisecond tick wraps.
    if (now - u32mills <= 32) return;
    u32mills = now;
    title_term.refresh();
    list_term.refresh();
    desc_title_term.refresh();
    desc_term.refresh();
    nav_term.refresh();
}

} // namespace ORB
