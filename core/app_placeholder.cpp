/*
 * Placeholder screen. setup builds a two-row console, writes a bold title with the screen number
 * on the first row and makes it main_term. loop echoes each printable key onto the second row and
 * leaves on ESC or button A.
 */
#include "core/app_placeholder.h"

#include "core/keyinput.h"
#include "term/m5_console.h"
#include "util/printf.h"

namespace ORB {

App_Placeholder::App_Placeholder(int id, int option) : _option(option) { app_id = id; }
App_Placeholder::~App_Placeholder() = default;

void App_Placeholder::setup() {
    _title = std::make_unique<ORBARD::ORBTerm_M5_Console>(80, 2, ORBARD::Rect{0, 0, 640, 48}, &ORBARD::M5);
    _title->set_font(0x80);
    _title->set_cursor_mode(0);
    IStreamOut& t = *_title;
    t << "\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m " << make_printobj("Screen %d", app_id) << "\r\n";
    _title->refresh();
    main_term = _title.get();
}

void App_Placeholder::loop() {
    int c = the_keyboard().get_a_byte();
    // Typed text shows on the second row, so what arrived can be seen (and copied).
    if (c >= 0x20 && c <= 0xFF && _title) {
        (*_title)(char(c));
        _title->refresh();
    }
    // request(-1, app_id) only records the change; change_if_pending carries it out after this
    // loop returns.
    if (c == ORBCUI::KEY_ESC || c == ORBCUI::KEY_BUTTON_A || c == ORBCUI::KEY_BUTTON_A_LONG)
        the_app.request(-1, app_id);
}

} // namespace ORB
