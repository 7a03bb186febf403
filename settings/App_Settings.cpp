/*
 * Runs the settings screen. setup stacks three console terminals on a 640-wide screen: a 24-pixel
 * title at y 0, the 80 x 30 menu in a 432-pixel view at y 24, and a 24-pixel key-hint line at y
 * 456. It then hands menu and title to my_menu with the language's function table. loop feeds
 * serial input to the menu, acts on keys the menu left unhandled, keeps the cursor in view, and
 * redraws all three terminals every 32 ms.
 */
#include "settings/App_Settings.h"

#include "core/keyinput.h"
#include "fonts/fontdef.h"
#include "settings/orbstgs_menu.h"
#include "term/m5_console.h"
#include "term/m5stack.h"
#include "util/rgb565.h"
#include "util/systime.h"

#include <algorithm>

namespace ORB {

const wchar_t* const App_Settings::LAUNCH_MSG[2] = {
    L"ORBWAVE® BENCHの設定を行います。\r\n色、ボーレート、起動アプリ、画面サイズなど。\r\n",
    L"Settings of ORBWAVE® BENCH.\r\nColours, baud rate, start-up screen, window size ...\r\n",
};
const wchar_t* const App_Settings::TITLE_LONG[2] = {L"ORBWAVE® BENCHの設定", L"Settings of ORBWAVE® BENCH"};

// A null device falls back to the global ORBARD::M5 instance.
App_Settings::App_Settings(int, ORBARD::M5Stack* device) : _device(device ? device : &ORBARD::M5) {
    app_id = APPID_SETTINGS;
}

// The common and build settings are applied again on the way out; the engine lets go of the
// terminals before they go.
App_Settings::~App_Settings() {
    apply_bench_settings();
    my_menu.end();
}

void App_Settings::setup() {
    my_menu.begin(0);
    _screen_mode = sAppData.u8_screen_mode;

    // Shinonome 14 with a 1-pixel gap: 8 x 14 cells, 80 x 30 in 640 x 420.
    ORBFONT::createFontShinonome14_std(FONT_MENU, 0, 1, 0);
    ORBFONT::createFontShinonome16_std(FONT_ZOOM, 0, 0, 0);
    ORBFONT::createFontMP10_std(FONT_NAV, 0, 0, ORBFONT::FONT_DOUBLE_HEIGHT | ORBFONT::FONT_DOUBLE_WIDTH);
    ORBFONT::createFontShinonome16_std(FONT_TITLE, 0, 0, 0);

    _title = std::make_unique<ORBARD::ORBTerm_M5_Console>(80, 1, ORBARD::Rect{0, 0, 640, 24}, _device);
    _menu =
        std::make_unique<ORBARD::ORBTerm_M5_Console>(kCols, kRows, ORBARD::Rect{0, 24, 640, kViewH}, _device);
    _nav = std::make_unique<ORBARD::ORBTerm_M5_Console>(64, 1, ORBARD::Rect{0, 456, 640, 24}, _device);
    main_term = _menu.get();

    const uint16_t fg = ORBUTILS::rgb565(sAppData.u32_fg_color);
    const uint16_t bg = ORBUTILS::rgb565(sAppData.u32_bg_color);
    _title->set_font(FONT_TITLE);
    // The title passes the colour pair in the reverse order from the menu, so its colours appear
    // swapped.
    _title->set_color_default(bg, fg);
    _menu->set_font(FONT_MENU, kCols, kRows);
    _menu->set_color_default(fg, bg);
    _nav->set_font(FONT_NAV);
    _nav->set_color_default(0xFD20, 0x10A2);
    for (auto* t : {_title.get(), _menu.get(), _nav.get()})
        t->clear_screen();

    const bool en = g_lang == 1;
    if (en)
        *_title << "\033[G"
                << "Setttings menu";
    else
        *_title << "\033[G設定メニュー";
    *_nav << (en ? "     --/Long:MENU          ZOOM/--                --/--"
                 : "     --/長押:MENU        ズーム/--                --/--");

    my_menu.begin(*_menu, _title.get(), the_keyboard(), en ? asFuncs_en : asFuncs, nullptr, 0, 255);
    refresh_all();
}

// Zoomed, the same 80 x 30 menu is drawn in Shinonome 16 (640 x 480) and the 432-pixel
// view scrolls to keep the cursor in sight.
void App_Settings::toggle_zoom() {
    // Zoomed, the virtual height is 30 x 16 = 480 pixels against the 432-pixel view. Unzoomed it
    // equals the view, so no scrolling is possible. The scroll position is reset before the font
    // changes.
    _zoom = !_zoom;
    _menu->set_virtual_size(640, _zoom ? kRows * 16 : kViewH);
    _menu->set_scroll(0, 0);
    _menu->set_font(_zoom ? FONT_ZOOM : FONT_MENU, kCols, kRows);
    _menu->set_dirty_all();
    _menu->set_changes(ORBTERM::CHG_REPAINT);
    // The font change clears the terminal: draw the current menu again.
    ORBINTRCT_vUpdateScreen(ORBINTRCT_psGetContext());
    follow_cursor();
}

// Example: cell height 16, offset 0, cursor row 29 gives top 464. Since 480 exceeds 0 + 432, sy
// becomes 48, which is exactly the clamp limit 480 - 432.
void App_Settings::follow_cursor() {
    if (!_zoom) return;
    const int h = _menu->get_cell_h();
    const int top = _menu->get_off_y() + h * _menu->get_cursor_y();
    int sy = _menu->get_scroll_y();
    if (top < sy) sy = top;
    if (top + h > sy + kViewH) sy = top + h - kViewH;
    sy = std::clamp(sy, 0, kRows * 16 - kViewH);
    // loop calls this on every pass, so an unchanged position must not trigger a full repaint.
    if (sy == _menu->get_scroll_y()) return;
    _menu->set_scroll(0, sy);
    _menu->set_dirty_all();
    _menu->set_changes(ORBTERM::CHG_REPAINT);
}

void App_Settings::refresh_all() {
    _last_refresh = ORBSYS::u32GetTick_ms();
    _title->refresh();
    _menu->refresh();
    _nav->refresh();
}

void App_Settings::loop() {
    ORBINTRCT_vHandleSerialInput();
    // Drains every key the menu did not consume; the loop ends when pop_front returns a negative
    // value.
    for (int k; (k = OrbStgsMenu::key_unhandled.pop_front()) >= 0;) {
        if (k == ORBCUI::KEY_BUTTON_B)
            toggle_zoom();
        else if (k == ORBCUI::KEY_BUTTON_A_LONG)
            the_app.request(-1, app_id);
    }
    follow_cursor();
    // Unsigned subtraction keeps the 32 ms check correct across tick wraparound.
    if (ORBSYS::u32GetTick_ms() - _last_refresh >= 32) refresh_all();
}

} // namespace ORB
