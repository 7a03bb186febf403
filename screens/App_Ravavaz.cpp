/*
 * A tabbed packet monitor: a tab bar switches between an opening list and the Ravavaz, KIP and
 * LUMO views, each driven through one handler method. Each pass checks tab events first. Then
 * global_keys drains the keyboard, acting on screen-wide keys and collecting the rest in keys.
 * Only then does the current tab's handler run, and it reads keys instead of the keyboard. Tabs
 * share the title, list, info and navigation terminals, and choose between two layouts that move
 * the border between the list and the info area.
 */
#include "screens/App_Ravavaz.h"

#include "core/keyinput.h"
#include "firmware/firmprog.h"
#include "screens/ravavaz_tabs.h"
#include "screens/screen_keys.h"
#include "screens/screen_text.h"
#include "term/font.h"
#include "util/printf.h"
#include "util/systime.h"

#include <string>

namespace ORB {

using namespace ORBCUI;

const wchar_t* const App_Ravavaz::TITLE_LONG[2] = {L"簡易モニタ (Ravavaz/KIP/LUMO)",
                                                   L"Simple monitor (Ravavaz/KIP/LUMO)"};
const wchar_t* const App_Ravavaz::LAUNCH_MSG[2] = {
    L"受信したパケットを簡易表示します。\r\nRavavaz: 送信元ごとに１行のリスト\r\n(並べ替え、１台の履歴)。\r\n"
    L"KIP/LUMO: センサー情報の確認。\r\n左ボタン長押またはESCｷｰを素早く２回押し \r\nで終了します。\r\n",
    L"Shows received packets in simple form. Ravavaz: one line per sending module (sorting, the history of "
    L"one module). KIP/LUMO: the sensor values of these units. Exit by pressing and holding the left button "
    L"or quickly pressing the ESC key twice.",
};

namespace {
const uint16_t COLTBL_MAIN[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x001F, 0xF81F, 0x07FF, 0xFFDF};
constexpr const char* kBanner = "\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m ";
// Opening layout; the monitor layout gives the list the description's top 100 pixels.
constexpr ORBARD::Rect kMainRect{0, 40, 640, 300};
constexpr ORBARD::Rect kInfoRect{0, 340, 640, 116};
constexpr int kAppsGrow = 100;
constexpr uint8_t kFontTitle = 13, kFontTabs = 10, kFontMain = 11, kFontNav = 12, kFontInfoApps = 14,
                  kFontInfoOpen = 15;
constexpr uint32_t kRefreshMs = 33;
} // namespace

// The tab bar sits in a two-row, 16-pixel band between the title and the list. The opening layout
// fills 40–456 with the list and the info area.
App_Ravavaz::App_Ravavaz()
    : title_term(80, 1, {0, 0, 640, 24}, &ORBARD::M5), tab_term(80, 2, {0, 24, 640, 16}, &ORBARD::M5),
      list_term(64, 20, kMainRect, &ORBARD::M5), info_term(120, 10, kInfoRect, &ORBARD::M5),
      nav_term(64, 1, {0, 456, 640, 24}, &ORBARD::M5), tabs(tab_term, this) {
    app_id = APPID_RAVAVAZ;
    main_term = &list_term;
    // Room for 64 codes is reserved up front; if one pass brings more, the vector simply grows.
    keys.reserve(64);
}

App_Ravavaz::~App_Ravavaz() {
    // The tabs' objects go before the terminals they write to.
    hndlr = nullptr;
    scr_open.reset();
    scr_ravavaz.reset();
    scr_kip.reset();
    scr_lumo.reset();
}

void App_Ravavaz::setup_screen() {
    ORBFONT::createFontShinonome16_std(kFontTabs, 0, 0, 0);
    ORBFONT::createFontShinonome16_full(kFontMain, 4, 2, 0);
    ORBFONT::createFontMP10_std(kFontNav, 0, 0, 768);
    ORBFONT::createFontShinonome16_std(kFontTitle, 0, 0, 0);
    ORBFONT::createFontMP12_std(kFontInfoApps, 0, 0, 0);
    ORBFONT::createFontShinonome14_std(kFontInfoOpen, 1, 0, 0);
    // Reads cfg, so setup must load it before calling this.
    const uint16_t fg = cfg_rgb565(cfg.fg_color), bg = cfg_rgb565(cfg.bg_color);
    set_up_terms({
        {title_term, kFontTitle, bg, fg},
        {tab_term, kFontTabs, bg, 0x8410, COLTBL_MAIN},
        {list_term, kFontMain, fg, bg},
        {info_term, kFontInfoOpen, 0x528A, 0x10A2},
        {nav_term, kFontNav, 0xFD20, 0x10A2},
    });
}

void App_Ravavaz::setup() {
    cfg = load_screen_cfg(screen_cfg_slot(APPID_RAVAVAZ));
    setup_screen();
    // Tabs are added in the same order as the rows of set_title_bar's table.
    tabs.add(L"---", &App_Ravavaz::hndr_SCR_OPEN);
    tabs.add(L"Ravavaz", &App_Ravavaz::hndr_SCR_RAVAVAZ);
    tabs.add(L"KIP", &App_Ravavaz::hndr_SCR_KIP_BASIC);
    tabs.add(L"LUMO", &App_Ravavaz::hndr_SCR_LUMO_BASIC);
    tabs.update_view();
}

void App_Ravavaz::set_title_bar(int n) {
    static const wchar_t* const kTail[4][2] = {
        {L": ---", L": ---"},
        {L": Ravavaz ｸﾞﾗﾝｻｰ", L": Ravavaz"},
        {L": KIPパケット確認", L": KIP Packet Mon"},
        {L": LUMOパケット確認", L": LUMO Packet Mon"},
    };
    title_term.clear_screen();
    title_term << kBanner << lang_text(L"簡易モニタ\033[0m", L"Simple Monitor\033[0m");
    // An index outside 0–3 leaves the title without a tail. g_lang 0 picks the Japanese tail, and
    // any other value picks the English one.
    if (n >= 0 && n < 4) title_term << kTail[n][g_lang == 0 ? 0 : 1];
}

void App_Ravavaz::set_nav(const wchar_t* ja, const wchar_t* en) {
    nav_term.clear_screen();
    nav_term << lang_text(ja, en);
}

void App_Ravavaz::screen_layout_opening() {
    list_term.set_font(kFontMain);
    list_term.set_rect(kMainRect);
    info_term.set_font(kFontInfoOpen);
    info_term.set_rect(kInfoRect);
    list_term.clear_screen();
    info_term.clear_screen();
}

void App_Ravavaz::screen_layout_apps() {
    list_term.set_font(kFontMain);
    // Worked through: the list becomes {0, 40, 640, 400} and the info area {0, 440, 640, 16}. The
    // info area still ends at 456, where the navigation bar starts.
    list_term.set_rect({kMainRect.x, kMainRect.y, kMainRect.w, uint16_t(kMainRect.h + kAppsGrow)});
    info_term.set_font(kFontInfoApps);
    info_term.set_rect(
        {kInfoRect.x, int16_t(kInfoRect.y + kAppsGrow), kInfoRect.w, uint16_t(kInfoRect.h - kAppsGrow)});
    list_term.clear_screen();
    info_term.clear_screen();
}

void App_Ravavaz::leave() {
    leaving = true;
    the_app.request(-1, app_id);
}

void App_Ravavaz::reset_module() {
    if (orb_prog.protocol) orb_prog.protocol->reset_module();
}

// Returns false when the screen is leaving, so loop skips the tab handler for this pass.
bool App_Ravavaz::global_keys() {
    keys.clear();
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // Every code passes here before a tab sees it, so two ESCs of one pass are still paired.
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        // Codes that push_list_button_key takes are consumed here and never reach the tab.
        if (push_list_button_key(c)) continue;
        switch (c) {
        case KEY_BUTTON_A_LONG:
            leave();
            return false;
        case KEY_BUTTON_C_LONG:
            reset_module();
            continue;
        default:
            break;
        }
        const bool right_up = is_right(c) && mouse_kind(c) == MOUSE_UP;
        // An unpaired ESC or right release still goes on to the tab through keys; only a pair
        // leaves.
        if (c == KEY_ESC || right_up) {
            if (esc.press(now)) {
                leave();
                return false;
            }
        }
        keys.push_back(c);
    }
    return true;
}

void App_Ravavaz::loop() {
    // After leave, the screen does nothing more while the switch to the next screen is pending.
    if (leaving) return;
    // Tab events are handled before this pass's keys are collected.
    tabs.check_events();
    if (!global_keys()) return;
    call_hndlr_loop();
    screen_refresh();
}

void App_Ravavaz::screen_refresh(bool force) {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    if (!force && now - u32mills < kRefreshMs) return;
    u32mills = now;
    for (auto* t : {&title_term, &tab_term, &list_term, &info_term, &nav_term})
        t->refresh();
}

// Each tab's object lives from its first visit to the end of the screen; the tab bar's
// exit event only tells the tab it is no longer shown.
void App_Ravavaz::hndr_SCR_OPEN(uint32_t ev, uint32_t) {
    // setup runs on every visit, not only the first, so a tab object must be able to set its
    // screen up again. Loop events do nothing until the object exists.
    if (ev == EV_SETUP) {
        if (!scr_open) scr_open = std::make_unique<SCR_OPEN>(*this);
        scr_open->setup();
    } else if (ev == EV_LOOP && scr_open) {
        scr_open->loop();
    }
}

void App_Ravavaz::hndr_SCR_RAVAVAZ(uint32_t ev, uint32_t) {
    if (ev == EV_SETUP) {
        if (!scr_ravavaz) scr_ravavaz = std::make_unique<SCR_RAVAVAZ>(*this);
        scr_ravavaz->setup();
    } else if (ev == EV_LOOP && scr_ravavaz) {
        scr_ravavaz->loop();
    }
}

void App_Ravavaz::hndr_SCR_KIP_BASIC(uint32_t ev, uint32_t) {
    if (ev == EV_SETUP) {
        if (!scr_kip) scr_kip = std::make_unique<SCR_KIP_BASIC>(*this);
        scr_kip->setup();
    } else if (ev == EV_LOOP && scr_kip) {
        scr_kip->loop();
    }
}

void App_Ravavaz::hndr_SCR_LUMO_BASIC(uint32_t ev, uint32_t) {
    if (ev == EV_SETUP) {
        if (!scr_lumo) scr_lumo = std::make_unique<SCR_LUMO_BASIC>(*this);
        scr_lumo->setup();
    } else if (ev == EV_LOOP && scr_lumo) {
        scr_lumo->loop();
    }
}

// ---- opening list ----

namespace {
struct OpenItem {
    const wchar_t* label[2];
    const wchar_t* desc[2];
    const wchar_t* desc2[2]; // in brackets after the description
};
// desc2 is appended after an opening bracket and carries its own closing one. A null desc2, as for
// the first item, adds nothing.
const OpenItem kOpenItems[3] = {
    {{L"Ravavaz vazur", L"Ravavaz"},
     {L"ORBWAVEの多くの種別の無線パケット(App_Orbwave, "
      L"POD各種など)をリスト表示します。表示内容はアドレスやLQIなど最小限です。",
      L"Displays a list of many types of ORBWAVE radio packets (App_Orbwave, various PODs, etc.). Displayed "
      L"content is minimal, like addresses and LQI."},
     {nullptr, nullptr}},
    {{L"ORBWAVE KIP の簡易モニタ", L"Simple Monitor for ORBWAVE KIP"},
     {L"ORBWAVE KIP の無線パケットの情報を表示します。ORBWAVE KIP "
      L"には加速度情報のほかに動作などのイベント情報が含まれます。インタラクティブモードの設定によっては情報"
      L"が出ない"
      L"場合もあります。",
      L"Displays information on ORBWAVE KIP radio packets; ORBWAVE KIP includes acceleration information as "
      L"well as motion and other event information. Depending on the interactive mode setting, some "
      L"information may not be displayed."},
     {L"連続的に加速度情報を得るFIFOモードでは、別ページにあるグラフ機能を用いることで、より詳細な情報を得る"
      L"こと"
      L"ができます。)",
      L"In FIFO mode, where acceleration information is obtained continuously, more detailed information can "
      L"be obtained by using the graph function on a separate page.)"}},
    {{L"ORBWAVE LUMO の簡易モニタ", L"Simple Monitor for ORBWAVE LUMO"},
     {L"ORBWAVE LUMO "
      L"の無線パケットの情報を表示します。到着順に温湿度情報をリスト表示するのみの単純なものです。",
      L"Displays information on ORBWAVE LUMO radio packets. It is simple enough to list temperature and "
      L"humidity information in order of arrival."},
     {L"別ページのセンサーグラフ機能を用いることで、センサー情報の記録とグラフ表示を行えます)",
      L"The sensor information can be recorded and displayed in a graph by using the sensor graph function "
      L"on a separate page.)"}},
};
} // namespace

SCR_OPEN::SCR_OPEN(App_Ravavaz& a) : view(3, 48), app(a) {}

void SCR_OPEN::setup() {
    app.set_title_bar(0);
    app.screen_layout_opening();
    app.set_nav(L"     ↑/長押:戻る          決定/--               ↓/ﾘｾｯﾄ",
                L"     ↑/Long:BACK        SELECT/--                ↓/RST");
    const int l = g_lang == 0 ? 0 : 1;
    // The view is cleared first because setup runs on each visit to the tab and would otherwise
    // add the three items again.
    view.clear();
    for (int i = 0; i < 3; ++i)
        view.push_back(kOpenItems[i].label[l], uint16_t(App_Ravavaz::TAB_RAVAVAZ + i));
    view.attach_term(app.list_term, 1, 3, false);
    // Each visit starts scrolled to the top, with the first item selected and described.
    view.top = 0;
    view.update_selection_absolute(0);
    describe(0);
}

void SCR_OPEN::describe(int index) {
    if (index < 0 || index >= 3) return;
    const int l = g_lang == 0 ? 0 : 1;
    const OpenItem& it = kOpenItems[index];
    std::wstring text = it.desc[l];
    // For item 1, the text becomes its description, then "(", then the FIFO note that ends in ")".
    if (it.desc2[l]) text = text + L"(" + it.desc2[l];
    auto& t = app.info_term;
    t.clear_screen();
    t << "\033[32m";
    // Wrapped one column short of the terminal width.
    put_wrapped(t, text.c_str(), t.get_cols() - 1);
    t << "\033[0m";
}

void SCR_OPEN::loop() {
    bool any = false;
    // Only codes that global_keys passed on during this pass are seen here.
    for (int c : app.keys) {
        any = true;
        if (!view.key_event(c)) continue;
        // A completed entry stops the scan. The rest of this pass's codes are dropped, since keys
        // is refilled on the next pass.
        if (view.completed) break;
        // A code that set an action has that action cleared here without redescribing the
        // selection.
        if (view.action) {
            view.action = 0;
            continue;
        }
        describe(view.sel);
    }
    // With no key this pass, the view still gets a -1 call.
    if (!any) view.key_event(-1);
    if (view.completed) {
        view.completed = false;
        view.entered = false;
        const int tab = view.get_value(view.sel);
        // Only a positive value requests a tab; it is written to the tab bar's req_tab.
        if (tab > 0) app.tabs.req_tab = int8_t(tab);
    }
}

} // namespace ORB
