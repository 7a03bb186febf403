/*
 * Runs a serial terminal between the keyboard and the module link. Each loop pass first drains
 * keys: it sends plain bytes and cursor-key escape sequences to the module and acts on the
 * buttons. It then feeds every byte waiting in the UART queue into con_term and repaints at most
 * once per 33 ms. setup takes the link speed from the saved screen config, and the destructor puts
 * it back to 115200. Zoom swaps the cell font but keeps the character grid, virt_scrctl pans the
 * larger zoomed area, and redraw_pending defers a full repaint after either change.
 */
#include "screens/App_Console.h"

#include "core/keyinput.h"
#include "firmware/firmprog.h"
#include "screens/screen_cfg.h"
#include "serial/serial.h"
#include "term/font.h"
#include "util/rgb565.h"
#include "util/systime.h"

#include <vector>

namespace ORB {

using namespace ORBCUI;

const wchar_t* const App_Console::TITLE_LONG[2] = {L"ターミナル (シリアル入出力)",
                                                   L"Terminal (SERIAL In/Out)"};
const wchar_t* const App_Console::LAUNCH_MSG[2] = {
    L"ORBWAVE無線モジュールのシリアル入出力を \r\n行うターミナルビューアです。通信条件は、\r\n115200bps 8N1 "
    L"に固定されています。\r\n左ボタン長押またはESCｷｰを素早く２回押し \r\nでビューアを終了します。\r\n",
    L"This is a terminal viewer for serial input/output of ORBWAVE radio modules.Communication conditions "
    L"are "
    L"fixed to 115200 bps 8N1. Exit the viewer by pressing and holding the left button or quickly pressing "
    L"the "
    L"ESC key twice.",
};

namespace {
// Eight RGB565 entries handed to con_term as its palette in setup.
const uint16_t COLTBL_MAIN[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x7BFF, 0xF811, 0x07FF, 0xFFDF};
// The grid is the largest that fits the view at M+ 12 with its 2-pixel line gap (6 x 14
// cells): 106 x 30. Zoom shows the same grid in Shinonome 16 (8 x 16 cells), an 848 x 480
// area of which the view pans by 208 and 48 pixels: it never changes what the terminal holds.
constexpr int kCols = 106, kRows = 30;
// The normal view is exactly con_term's area: it starts under the 24-pixel title bar and ends at y
// 456, where nav_term begins.
constexpr int kNormalW = 640, kNormalH = 432;
// 106 x 8 = 848 and 30 x 16 = 480, the zoomed grid in pixels.
constexpr int kZoomW = kCols * 8, kZoomH = kRows * 16;
// On each axis virt_scrctl scrolls by either 0 or these amounts, nothing in between.
constexpr int kShiftX = kZoomW - kNormalW, kShiftY = kZoomH - kNormalH;
} // namespace

// con_term's 120 x 40 here is not the grid in use: setup passes kCols x kRows to set_font.
App_Console::App_Console()
    : title_term(80, 1, {0, 0, 640, 24}, &ORBARD::M5),
      con_term(120, 40, {0, 24, kNormalW, kNormalH}, &ORBARD::M5),
      nav_term(64, 1, {0, 456, 640, 24}, &ORBARD::M5) {
    app_id = APPID_CONSOLE;
    main_term = &con_term;
}

App_Console::~App_Console() {
    // Whatever rate setup took from the config, the port and the link are both left at 115200 for
    // the next screen.
    change_baud(115200);
    set_link_baud(115200);
}

void App_Console::setup_screen() {
    // Slot 10 is the normal terminal font, 11 the zoomed one, 12 the nav bar and 13 the title, as
    // the set_font calls use them.
    ORBFONT::createFontMP12_std(10, 2, 0, 0);
    ORBFONT::createFontShinonome16_std(11, 0, 0, 0);
    ORBFONT::createFontMP10_std(12, 0, 0, 768);
    ORBFONT::createFontShinonome16_std(13, 0, 0, 0);
}

void App_Console::setup() {
    const ScreenCfg cfg = load_screen_cfg(screen_cfg_slot(APPID_CONSOLE));
    // The configured rate goes to both the port and the link before anything is drawn.
    change_baud(int(cfg.baud));
    set_link_baud(int(cfg.baud));
    setup_screen();
    const uint16_t fg = ORBUTILS::rgb565(cfg.fg_color), bg = ORBUTILS::rgb565(cfg.bg_color);

    title_term.set_font(13);
    // The title uses the configured colours swapped, so it reads as the inverse of the terminal.
    title_term.set_color_default(bg, fg);
    con_term.set_font(10, kCols, kRows);
    con_term.set_color_default(fg, bg);
    con_term.set_palette(COLTBL_MAIN);
    con_term.set_cursor_mode(2);
    con_term.set_scroll_moves(true); // nothing else draws into its area
    nav_term.set_font(12);
    nav_term.set_color_default(0xFD20, 0x10A2);
    for (auto* t : {&title_term, &con_term, &nav_term})
        t->clear_and_repaint();
    title_term << (g_lang == 0 ? L"\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m ﾀｰﾐﾅﾙ"
                               : L"\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m TERMINAL");
    set_navbtn_bar();
}

// The wrap label shows [ON] only while wrap is true, so this is called again on every wrap toggle.
void App_Console::set_navbtn_bar() {
    nav_term.clear_screen();
    nav_term(' ');
    if (g_lang == 0) {
        nav_term << (wrap ? L"設定(+++)/長押:MENU    ズーム/折返[ON]      ﾌｧｰﾑ書換/ﾘｾｯﾄ"
                          : L"設定(+++)/長押:MENU    ズーム/折返        \u3000ﾌｧｰﾑ書換/ﾘｾｯﾄ");
    } else {
        nav_term << (wrap ? L" STG(+++)/Long:MENU      Zoom/Wrap[ON]       FirmWrt/RST"
                          : L" STG(+++)/Long:MENU      Zoom/Wrap        \u3000 FirmWrt/Rst");
    }
}

void App_Console::loop() {
    process_input();
    screen_refresh();
}

// Writes one byte at a time up to the terminating NUL, used for the three-byte cursor-key
// sequences.
void App_Console::send(const char* s) {
    for (; *s; ++s)
        WrtORB(*s);
}

void App_Console::leave() { the_app.request(-1, app_id); }

void App_Console::process_input() {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // Keys are read only while the plus sender is idle, so keys typed during its sequence stay
    // queued for a later pass.
    plus.step(now);
    while (!plus.busy()) {
        int c = the_keyboard().get_a_byte();
        if (c == -1) break;
        // While zoomed, cursor keys only pan the view (virt_scrctl returns -1) and never reach the
        // module.
        if (zoom && (c = virt_scrctl(c, false)) == -1) continue;
        if (is_mouse(c)) {
            // A right click counts as a first ESC.
            if (mouse_kind(c) == MOUSE_DOWN && is_right(c)) esc.first(now);
            continue;
        }
        if (c == KEY_ESC) {
            // A second ESC within the window leaves without sending it. Any other ESC is passed to
            // the module, so a lone ESC still arrives there.
            if (esc.press(now)) {
                leave();
                return;
            }
            WrtORB(char(KEY_ESC));
            continue;
        }
        // Plain 7-bit codes go straight out. Codes outside 0..0x7F are keys and buttons, handled
        // below.
        if (c >= 0 && c < 0x80) {
            WrtORB(char(c));
            continue;
        }
        switch (c) {
        case KEY_UP:
            send("\x1b[A");
            break;
        case KEY_DOWN:
            send("\x1b[B");
            break;
        case KEY_RIGHT:
            send("\x1b[C");
            break;
        case KEY_LEFT:
            send("\x1b[D");
            break;
        case KEY_BUTTON_A:
            // Only starts the sequence: plus.step advances it on later passes and holds off key
            // reading until it is done.
            plus.start(now);
            break;
        case KEY_BUTTON_B:
            change_screen_font();
            break;
        case KEY_BUTTON_C:
            the_app.request(APPID_FIRMPROG, 0x1001);
            // Returns at once, so this pass drains neither more keys nor the UART queue.
            return;
        case KEY_BUTTON_A_LONG:
            leave();
            return;
        case KEY_BUTTON_B_LONG:
            wrap = !wrap;
            con_term.set_auto_wrap(wrap);
            // Marks every cell dirty so text already on screen is redrawn under the new wrap
            // setting.
            con_term.set_dirty_all();
            set_navbtn_bar();
            break;
        case KEY_BUTTON_C_LONG:
            con_term.clear_screen();
            // The module is reset only when a protocol object is attached; the screen is cleared
            // either way.
            if (orb_prog.protocol) orb_prog.protocol->reset_module();
            break;
        default:
            break;
        }
    }

    // The terminal's own decoder keeps the UTF-8 state, so a sequence may end in a later pass.
    bool any = false;
    // pop_front gives a negative value once the queue is empty.
    for (int b; (b = the_uart_queue.pop_front()) >= 0;) {
        con_term(char(b));
        any = true;
    }
    // Code 0 is no cursor key, so virt_scrctl takes its follow-the-cursor branch and pans toward
    // new output.
    if (any && zoom) virt_scrctl(0, false);
}

void App_Console::change_screen_font() {
    zoom = !zoom;
    // The grid size is read before the font changes and passed back to set_font unchanged. The
    // saved cells and cursor are written back after it, so the text survives the switch.
    const int cols = con_term.get_cols(), rows = con_term.get_rows();
    std::vector<ORBTERM::GChar> saved(size_t(cols) * size_t(rows));
    con_term.get_screen_buf(saved.data());
    const int cx = con_term.get_cursor_x(), cy = con_term.get_cursor_y();
    if (zoom) {
        con_term.set_virtual_size(kZoomW, kZoomH);
        con_term.set_font(11, cols, rows);
    } else {
        con_term.set_virtual_size(kNormalW, kNormalH);
        // Leaving zoom drops any pan, because the normal view has nothing to pan.
        con_term.set_scroll(0, 0);
        ix = iy = false;
        con_term.set_font(10, cols, rows);
    }
    con_term.set_screen_buf(saved.data(), cols, rows);
    con_term.move_cursor(cx, cy);
    if (zoom) {
        // The reset call clears both pan flags and scrolls to 0,0. The following call then pans to
        // wherever the cursor is.
        virt_scrctl(0, true);
        virt_scrctl(0, false); // then to where the cursor is
    } else {
        // Unzoomed there is no pan to compute, so only the delayed full repaint is scheduled.
        redraw_pending = 2;
    }
}

int App_Console::virt_scrctl(int code, bool reset) {
    if (!zoom) return code;
    bool changed = reset;
    int ret = code;
    if (reset) {
        ix = iy = false;
    } else if (code == KEY_UP || code == KEY_DOWN) {
        iy = !iy;
        changed = true;
        ret = -1;
    } else if (code == KEY_RIGHT || code == KEY_LEFT) {
        ix = !ix;
        changed = true;
        ret = -1;
    } else {
        // Example, taking the cursor at pixel x 624. Unpanned, that is past 640 - 16, so ix flips
        // and the view scrolls by kShiftX. It flips back once px drops below 208 or reaches 832.
        const int px = con_term.get_off_x() + con_term.get_cell_w() * con_term.get_cursor_column();
        const int py = con_term.get_off_y() + con_term.get_cell_h() * con_term.get_cursor_y();
        if (ix ? (px < kShiftX || px >= kShiftX + kNormalW - 16) : px >= kNormalW - 16) {
            ix = !ix;
            changed = true;
        }
        // Vertically, with 16-pixel rows, a cursor at row 27 (py 432) pans down by 48. It pans
        // back up when the row goes under 3 (py below 48).
        if (iy ? (py < kShiftY || py > kZoomH - 1) : py > kNormalH - 1) {
            iy = !iy;
            changed = true;
        }
    }
    if (changed) {
        con_term.set_scroll(ix ? kShiftX : 0, iy ? kShiftY : 0);
        // Any pan change, including a reset, defers a full repaint by two refresh ticks.
        redraw_pending = 2;
    }
    return ret;
}

void App_Console::screen_refresh() {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // Unsigned subtraction keeps the 33 ms throttle right across tick wrap-around.
    if (now - u32mills < 33) return;
    u32mills = now;
    // redraw_pending drops by one per tick, and nothing is refreshed meanwhile. At zero con_term
    // repaints fully, and the nav and title bars wait for the next tick.
    if (redraw_pending > 0) {
        if (--redraw_pending == 0) {
            con_term.set_dirty_all();
            con_term.set_changes(ORBTERM::CHG_REPAINT);
            con_term.refresh();
        }
        return;
    }
    con_term.refresh();
    nav_term.refresh();
    title_term.refresh();
}

} // namespace ORB
