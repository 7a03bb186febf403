// The "Sensor Graph" tab of the graph screen (stand-in: a notice until the database view exists).
#include "screens/App_Graph.h"

#include "serial/serial.h"

namespace ORB {

void App_Graph::hndr_SCR_WSNS_DB(uint32_t event, uint32_t) {
    switch (event) {
    case EV_SETUP:
        set_title_bar(TITLE_SENSOR);
        set_nav_bar();
        scr_term.clear_screen();
        info_term.clear_screen();
        scr_term.move_cursor(1, 2);
        scr_term << (g_lang == 1 ? L"Sensor Graph: not available in this build."
                                 : L"センサーグラフ: 未対応です。");
        break;
    case EV_LOOP:
        while (key() != -1) {
        }
        while (the_uart_queue.pop_front() >= 0) {
        }
        break;
    default:
        break;
    }
}

} // namespace ORB
