/*
 * The graph application's frame stacks five terminals down a 640 by 480 screen and runs four tabs
 * in them. setup() loads the user's colours, fonts and terminals, then registers the tab handlers.
 * Each loop() pass lets the tab bar switch tabs and runs the current handler. It then drains
 * remaining keys through key(), which handles the leave and reset keys, and repaints at most every
 * 32 ms. The opening tab gives 100 pixels of the main terminal to an enlarged info area and lists
 * the other tabs. On exit it calls screen_restore() to put both terminals back.
 */
#include "screens/App_Graph.h"

#include "core/keyinput.h"
#include "firmware/firmprog.h"
#include "screens/screen_text.h"
#include "term/font.h"
#include "util/systime.h"
#include "widgets/cui_listview.h"

#include <string>

namespace ORB {

using namespace ORBCUI;

const wchar_t* const App_Graph::TITLE_LONG[2] = {L"グラフ表示 (加速度ﾘｱﾙﾀｲﾑ/ｾﾝｻｰ)",
                                                 L"Graph Viewer(Accl, Sensors)"};
const wchar_t* const App_Graph::LAUNCH_MSG[2] = {
    L"加速度センサー(KIP, POD MOT)のリアルタイムグラフ\r\n(FFT付き)と、各種センサーデータを保存する\r\n"
    L"データベースのグラフを表示します。\r\n左ボタン長押またはESCｷｰを素早く２回押し "
    L"\r\nでビューアを終了します。",
    L"Real-time graph of acceleration sensors (KIP, POD MOT) with an FFT, and graphs of a database that "
    L"stores the data of various sensors. Exit the viewer by pressing and holding the left button or "
    L"quickly pressing the ESC key twice.",
};

namespace {
constexpr const wchar_t* kBanner[2] = {L"\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m グラフ表示\033[0m",
                                       L"\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m Graph view\033[0m"};
constexpr const wchar_t* kTitleModes[4][2] = {
    {L"", L""},
    {L"加速度ﾘｱﾙﾀｲﾑｸﾞﾗﾌ", L"Accel realtime graph"},
    {L"センサーグラフ", L"Sensor Graph"},
    {L"解説", L"Info"},
};
constexpr const wchar_t* kNavDefault[2] = {L"    ↑/長押:戻る           決定/--                ↓/ﾘｾｯﾄ",
                                           L"    ↑/Long:BACK         SELECT/--                ↓/RST"};
constexpr const wchar_t* kTabNames[App_Graph::TAB_COUNT][2] = {
    {L"---", L"---"},
    {L"KIPｸﾞﾗﾌ", L"KIP Graph"},
    {L"ｾﾝｻｰｸﾞﾗﾌ", L"Sensor Graph"},
    {L"解説", L"Info"},
};

// Any g_lang other than 1 selects column 0, the Japanese text.
int lang() { return g_lang == 1 ? 1 : 0; }

// Lines of a text with CR LF between paragraphs, each broken between words.
void put_paragraphs(ORBTERM::ITerm& t, const wchar_t* s) {
    std::wstring para;
    for (;; ++s) {
        // CR or the terminator flushes the pending paragraph, wrapped to one column less than the
        // terminal width. Only LF writes a line break, so "A\r\nB" prints "A", CR LF, then "B".
        if (*s == L'\r' || *s == L'\n' || !*s) {
            if (!para.empty()) put_wrapped(t, para.c_str(), t.get_cols() - 1);
            para.clear();
            if (!*s) break;
            if (*s == L'\n') t << "\r\n";
            continue;
        }
        para.push_back(*s);
    }
}

// The opening page's list: label, tab, description lines.
struct OpenEntry {
    const wchar_t* label[2];
    const wchar_t* desc[2];
};
// Each entry's position plus one is the tab it opens: 1, 2 and 3 match TAB_KIP_FIFO, TAB_WSNS_DB
// and TAB_HELP.
const OpenEntry kOpenEntries[3] = {
    {{L"加速度ﾘｱﾙﾀｲﾑｸﾞﾗﾌ", L"Accel realtime graph"},
     {L"加速度センサー(ORBWAVE KIP, POD MOT)のFIFOモードのデータをリアルタイム表示します。\r\n"
      L"画面上では周波数領域のグラフも同時に表示します（パケット欠落のない連続した一定数のサンプルが必要です"
      L"）。"
      L"また、CSVファイルへの出力も可能です。",
      L"Real-time display of FIFO mode data from acceleration sensors (ORBWAVE KIP, POD MOT).\r\n"
      L"A graph in the frequency domain is simultaneously displayed on the screen (a certain number of "
      L"consecutive samples without missing packets is required). The data can also be exported to a CSV "
      L"file."}},
    {{L"センサーグラフ", L"Sensor Graph"},
     {L"各種ORBWAVE (App_Orbwave, POD-AMB, POD-MOT, POD-MAG, KIP, LUMO) "
      L"からのパケットを sqlite3 データベースに保存し、グラフとして表示することが可能です。\r\n"
      L"画面上では、過去の1日分のグラフを表示（ﾎｲｰﾙによる拡大表示も可）、リアルタイム表示、CSV出力が可能です"
      L"。",
      L"Packets from various ORBWAVEs (App_Orbwave, POD-AMB, POD-MOT, POD-MAG, KIP, LUMO) can be stored in "
      L"a sqlite3 database and displayed as a graph.\r\n"
      L"On the screen, graphs for the past day can be displayed (zoomed in using the wheel), displayed in "
      L"real time, and exported to CSV."}},
    {{L"解説", L"Info"},
     {L"簡易的な解説です。より詳細は各タブ画面中のヘルプリンクから情報を得てください。",
      L"This is a simplified explanation. For more detailed information, please refer to the help links in "
      L"each tab."}},
};
} // namespace

// The terminals stack without gaps: title 0 to 24, tabs 24 to 40, main 40 to 440, info 440 to 456,
// navigation 456 to 480. rect_main0 and rect_info0 copy the main and info rectangles for
// screen_restore().
App_Graph::App_Graph(int option)
    : title_term(80, 1, {0, 0, 640, 24}, &ORBARD::M5), tab_term(80, 2, {0, 24, 640, 16}, &ORBARD::M5),
      scr_term(56, 48, {0, 40, 640, 400}, &ORBARD::M5), info_term(120, 10, {0, 440, 640, 16}, &ORBARD::M5),
      nav_term(64, 1, {0, 456, 640, 24}, &ORBARD::M5),
      tabs(tab_term, this), rect_main0{0, 40, 640, 400}, rect_info0{0, 440, 640, 16} {
    app_id = APPID_GRAPH;
    main_term = &scr_term;
    // An option outside 0..TAB_COUNT-1, such as -1, opens the first tab.
    initial_tab = (option >= 0 && option < TAB_COUNT) ? option : 0;
}

App_Graph::~App_Graph() {
    // The tab's data may point at the terminals, which go before the handler base.
    hndlr = nullptr;
    hndlr_dc.reset();
}

void App_Graph::setup_screen() {
    ORBFONT::createFontMP10_std(1, 0, 0, 0);
    ORBFONT::createFontShinonome16_std(10, 0, 0, 0);
    ORBFONT::createFontShinonome16_full(FONT_MAIN, 4, 2, 0);
    ORBFONT::createFontMP10_std(12, 0, 0, 0x300);
    ORBFONT::createFontShinonome16_std(13, 0, 0, 0);
    ORBFONT::createFontMP12_std(FONT_INFO, 0, 0, 0);
    ORBFONT::createFontShinonome14_std(FONT_INFO_BIG, 1, 0, 0);
    ORBFONT::createFontMP10_std(FONT_HOVER, 0, 0, 0);
    // Only the title, tab and main terminals take the configured colours; the info and navigation
    // terminals use fixed values.
    fg = cfg_rgb565(cfg.fg_color);
    bg = cfg_rgb565(cfg.bg_color);
    set_up_terms({
        {title_term, 13, bg, fg},
        {tab_term, 10, bg, 0x8410},
        {scr_term, FONT_MAIN, fg, bg},
        {info_term, FONT_INFO, 0x528A, 0x10A2},
        {nav_term, 12, 0xFD20, 0x10A2},
    });
}

void App_Graph::setup() {
    // The configuration is loaded first because setup_screen() reads its colours.
    cfg = load_screen_cfg(screen_cfg_slot(APPID_GRAPH));
    setup_screen();
    set_title_bar(TITLE_PLAIN);
    set_nav_bar();
    for (int i = 0; i < TAB_COUNT; ++i) {
        // Array order matches kTabNames and the TAB_ values, so index i registers tab i's name
        // with its handler.
        static constexpr void (App_Graph::*fns[TAB_COUNT])(uint32_t, uint32_t) = {
            &App_Graph::hndr_SCR_OPEN, &App_Graph::hndr_SCR_KIP_FIFO, &App_Graph::hndr_SCR_WSNS_DB,
            &App_Graph::hndr_SCR_HELP};
        tabs.add<App_Graph>(kTabNames[i][lang()], fns[i]);
    }
    tabs.update_view();
    // Tab 0 needs no request; any other tab is asked for through req_tab.
    if (initial_tab != 0) tabs.req_tab = int8_t(initial_tab);
}

void App_Graph::set_title_bar(int mode) {
    title_term.clear_screen();
    title_term << kBanner[lang()];
    // Modes 1 to 3 append ":" and the mode name; 0 or any other value shows only the banner.
    if (mode > 0 && mode < 4) title_term << ":" << kTitleModes[mode][lang()];
}

void App_Graph::set_nav_bar(const wchar_t* text) {
    nav_term.clear_screen();
    nav_term << (text ? text : kNavDefault[lang()]);
}

void App_Graph::screen_restore() {
    // The main terminal is reset only when its rectangle or font differs. The info check covers
    // only y, h and font, the fields the opening tab changes. Both terminals are cleared and
    // repainted either way.
    if (scr_term.get_rect().y != rect_main0.y || scr_term.get_rect().x != rect_main0.x ||
        scr_term.get_rect().w != rect_main0.w || scr_term.get_rect().h != rect_main0.h ||
        scr_term.get_font_id() != FONT_MAIN) {
        scr_term.set_rect(rect_main0);
        scr_term.set_font(FONT_MAIN);
    }
    if (info_term.get_rect().y != rect_info0.y || info_term.get_rect().h != rect_info0.h ||
        info_term.get_font_id() != FONT_INFO) {
        info_term.set_rect(rect_info0);
        info_term.set_font(FONT_INFO);
    }
    for (auto* t : {&scr_term, &info_term})
        t->clear_and_repaint();
}

void App_Graph::leave() {
    // Set before the request so key() returns -1 and loop() stops calling the tab handler from now
    // on.
    leaving = true;
    the_app.request(-1, APPID_GRAPH);
}

int App_Graph::key() {
    while (!leaving) {
        const int c = the_keyboard().get_a_byte();
        if (c == -1) return -1;
        const uint32_t now = ORBSYS::u32GetTick_ms();
        const bool right_up = is_right(c) && mouse_kind(c) == MOUSE_UP;
        // ESC and a right mouse-up both go through the pair detector. A completed pair leaves the
        // screen; a single press is passed to the tab as the code read.
        if (c == KEY_ESC || right_up) {
            if (esc.press(now)) {
                leave();
                return -1;
            }
            return c;
        }
        if (c == KEY_BUTTON_A_LONG) {
            leave();
            return -1;
        }
        if (c == KEY_BUTTON_C_LONG) {
            // A long C press resets the module when a protocol exists; the code is swallowed and
            // the next byte is read.
            if (orb_prog.protocol) orb_prog.protocol->reset_module();
            continue;
        }
        return c;
    }
    return -1;
}

void App_Graph::loop() {
    tabs.check_events();
    // Once leave() has run, the tab handler is not called again.
    if (!leaving) call_hndlr_loop();
    // Keys a tab left unread still pass the application keys.
    while (key() != -1) {
    }
    screen_refresh();
}

void App_Graph::screen_refresh(bool force) {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // Unsigned subtraction stays right across tick wrap-around. Example: now = 1000 and u32mills =
    // 980 give 20, which is at most 32, so nothing is repainted; force skips the test.
    if (!force && now - u32mills <= 32) return;
    u32mills = now;
    for (auto* t : {&title_term, &tab_term, &scr_term, &info_term, &nav_term})
        t->refresh();
}

// The opening page: a list of the other tabs with their descriptions on an enlarged info area.
class App_Graph::SCR_OPEN : public APP_HANDLR_DC {
  public:
    ORB_ListView view{3, 32};
    // -1 means nothing described yet, so the first valid highlight writes its text; after that
    // only a change rewrites it.
    int described = -1;
};

void App_Graph::hndr_SCR_OPEN(uint32_t event, uint32_t) {
    switch (event) {
    case EV_SETUP: {
        auto dc = std::make_unique<SCR_OPEN>();
        ORBARD::Rect ri = rect_info0;
        // The info area grows upward by 100 pixels, y 440 to 340 and h 16 to 116. The main
        // terminal shrinks from 400 to 300 pixels, so it ends where the info area now starts.
        ri.y = int16_t(ri.y - 100);
        ri.h = uint16_t(ri.h + 100);
        info_term.set_rect(ri);
        info_term.set_font(FONT_INFO_BIG);
        ORBARD::Rect rm = rect_main0;
        rm.h = uint16_t(rm.h - 100);
        scr_term.set_rect(rm);
        scr_term.set_font(FONT_MAIN);
        set_title_bar(TITLE_PLAIN);
        set_nav_bar();
        for (int i = 0; i < 3; ++i)
            dc->view.push_back(kOpenEntries[i].label[lang()], uint16_t(i + 1));
        dc->view.attach_term(scr_term, 1, 3, false);
        dc->view.update_view(true);
        hndlr_dc = std::move(dc);
        break;
    }
    case EV_LOOP: {
        auto* dc = get_dc<SCR_OPEN>();
        if (!dc) break;
        auto& view = dc->view;
        auto result = [&]() {
            if (view.completed) {
                // Flags are cleared and the current row redrawn before the switch, so the list is
                // not left marked as entered.
                view.completed = false;
                view.entered = false;
                view.update_view(false, view.cur_row, view.cur_row);
                request_tab(view.get_value(view.sel));
                return;
            }
            // Out-of-range or unchanged highlights write nothing, which keeps the description from
            // flickering each pass.
            if (view.sel < 0 || view.sel >= 3 || view.sel == dc->described) return;
            dc->described = view.sel;
            info_term.clear_screen();
            info_term << "\033[32m";
            put_paragraphs(info_term, kOpenEntries[view.sel].desc[lang()]);
            info_term << "\033[0m";
        };
        bool any = false;
        for (int c; (c = key()) != -1;) {
            any = true;
            if (view.key_event(c)) {
                result();
                continue;
            }
            // Buttons the list does not take are pushed back into the keyboard queue as up, enter
            // and down. A later key() read delivers them to the list.
            if (c == KEY_BUTTON_A) the_keyboard().push(KEY_UP);
            if (c == KEY_BUTTON_B) the_keyboard().push(KEY_CR);
            if (c == KEY_BUTTON_C) the_keyboard().push(KEY_DOWN);
        }
        // The idle event of -1 is skipped once the screen is closing.
        if (!any && !closing() && view.key_event(-1)) result();
        break;
    }
    case EV_EXIT:
        // The opening tab moved both terminals in EV_SETUP, so leaving it restores them.
        screen_restore();
        break;
    default:
        break;
    }
}

} // namespace ORB
