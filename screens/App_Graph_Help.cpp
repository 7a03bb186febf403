// The graph screen's "Info" tab: two pages of built-in help with page buttons.
#include "screens/App_Graph.h"

#include "core/keyinput.h"
#include "serial/serial.h"
#include "util/printf.h"
#include "widgets/cui_button.h"

namespace ORB {

using namespace ORBCUI;

// Shows the graph screen's built-in help as pages, each drawn from HELP_MSG[page][language] with a
// page counter and four buttons below it. SCR_HELP holds the current page and is owned through
// hndlr_dc. Its buttons, the Space key and button B change the page, and each change redraws the
// whole page. Backspace asks for the TAB_OPEN tab, and received serial bytes are thrown away each
// pass. The first index is the page; the second is 0 for the Japanese text and 1 for the English
// text.
const wchar_t* const App_Graph::HELP_MSG[2][2] = {
    {L"[加速度リアルタイムグラフ]\r\n  加速度のグラフ表示を行います。\r\n  ・受信データは log "
     L"ﾌｫﾙﾀﾞに保存します。\r\n"
     L"    保存先は(l)ｷｰ。ｸﾞﾗﾌ画面終了までﾌｧｲﾙは開けません。\r\n  ・操作:\r\n"
     L"    →, ←, ﾏｳｽ左ﾄﾞﾗｯｸﾞ ⇒ 表示位置移動\r\n    ↑, ↓, ﾏｳｽﾎｲｰﾙ     ⇒ 横方向拡大縮小\r\n"
     L"    ( ), 右クリック     ⇒ 一時停止\r\n    (c) ⇒ 表示位置のデータCSV保存\r\n"
     L"    (f) ⇒ FFTサンプル数を変更\r\n※ ｻﾝﾌﾟﾙﾚｰﾄ･周波数は受信時刻からの推測値です。",
     L"[Acceleration real-time graph\r\n  Display a graph of acceleration.\r\n"
     L"  ・Received data is saved in the log folder.\r\n    Save to (l) key. The file will not be opened "
     L"until\r\n"
     L"    the end of the graph screen.\r\n  ・Operation:\r\n    →, ←, mouse L drag⇒ move pos\r\n"
     L"    ↑, ↓, wheel       ⇒ Horizontal scaling\r\n    ( ), R click        ⇒ PAUSE\r\n"
     L"※ The sample rate and frequency are estimated values\r\n   based on the time of reception."},
    {L"[センサーグラフ]\r\n  各種センサーデータを保存・表示します。\r\n  ・操作(24H画面)\r\n"
     L"    →, ←, ﾏｳｽ左ﾄﾞﾗｯｸﾞ ⇒ 表示位置移動\r\n    ↑, ↓, ﾏｳｽﾎｲｰﾙ     ⇒ 横方向拡大縮小\r\n",
     L"[Sensor graph]\r\n  Stores and displays various sensor data.\r\n  ・Operation (24H screen)\r\n"
     L"    →, ←, mouse L drag⇒ move pos\r\n    ↑, ↓, wheel       ⇒ Horizontal scaling\r\n"},
};

namespace {
// Gives 1 only when g_lang is 1 and 0 for any other value, so it always indexes one of the two
// text columns.
int lang() { return g_lang == 1 ? 1 : 0; }
} // namespace

class App_Graph::SCR_HELP : public APP_HANDLR_DC {
  public:
    explicit SCR_HELP(App_Graph& app_) : app(app_), btns(app_.scr_term) {}

    // clear_screen also erases the buttons, so update_view redraws them after the text and the
    // counter. The counter shows page + 1, so the first page reads as 1.
    void draw_page() {
        auto& t = app.scr_term;
        t.clear_screen();
        t << HELP_MSG[page][lang()];
        t.move_cursor(23, 14);
        fPrintf(t, "%d / %d", page + 1, HELP_PAGES);
        btns.update_view();
    }
    // Values 129 and 130 step forward and back with wrap-around: next on the last page goes to 0,
    // and previous on page 0 goes to HELP_PAGES - 1. A value below HELP_PAGES jumps straight to
    // that page, and any other value only redraws.
    void Btn_Press(int, unsigned value) {
        if (value == 129)
            page = page + 1 > HELP_PAGES - 1 ? 0 : page + 1;
        else if (value == 130)
            page = page - 1 < 0 ? HELP_PAGES - 1 : page - 1;
        else if (value < unsigned(HELP_PAGES))
            page = int(value);
        draw_page();
    }

    App_Graph& app;
    ORB_WidSet_Buttons btns;
    int page = 0;
};

void App_Graph::hndr_SCR_HELP(uint32_t event, uint32_t) {
    switch (event) {
    case EV_SETUP: {
        auto dc = std::make_unique<SCR_HELP>(*this);
        scr_term.clear_screen();
        info_term.clear_screen();
        set_title_bar(TITLE_INFO);
        set_nav_bar(lang() == 0 ? L" --/長押:戻る     次ページ/--                --/ﾘｾｯﾄ"
                                : L" --/Long:BACK         NEXT/--                --/RST");
        // Moving a unique_ptr into hndlr_dc does not move the object, so this raw pointer stays
        // valid for the buttons that call Btn_Press on it.
        SCR_HELP* p = dc.get();
        dc->draw_page();
        dc->btns.add(2, 14, lang() == 0 ? L"＜前" : L"<Pre", &SCR_HELP::Btn_Press, p, 130);
        dc->btns.add(47, 14, lang() == 0 ? L"次＞" : L">Nxt", &SCR_HELP::Btn_Press, p, 129);
        dc->btns.add(8, 14, L"1", &SCR_HELP::Btn_Press, p, 0);
        dc->btns.add(10, 14, L"2", &SCR_HELP::Btn_Press, p, 1);
        hndlr_dc = std::move(dc);
        break;
    }
    case EV_LOOP: {
        auto* dc = get_dc<SCR_HELP>();
        if (!dc) break;
        dc->btns.check_events();
        // Reads every pending key in this pass. Space and button B wrap from the last page to page
        // 0, the same as the next-page button.
        for (int c; (c = key()) != -1;) {
            if (c == KEY_BS) {
                request_tab(TAB_OPEN);
            } else if (c == ' ' || c == KEY_BUTTON_B) {
                dc->page = dc->page + 1 > HELP_PAGES - 1 ? 0 : dc->page + 1;
                dc->draw_page();
            }
        }
        // Serial data is not meant for this page.
        while (the_uart_queue.pop_front() >= 0) {
        }
        break;
    }
    default:
        break;
    }
}

} // namespace ORB
