/*
 * Runs an interactive session with the attached ORBWAVE module: an intro message waits for a go
 * key or a tap, then the main handler resets the module with the SET line held and passes keys to
 * it. Incoming UART bytes go both to the console terminal and to monitor_uart, a line-based state
 * machine that waits for the entry banner, falls back to the plus sender when the banner is late,
 * releases the SET line after a hold time and leaves once the exit text appears. Button B switches
 * a zoomed view that shows one half of a double-height surface. screen_refresh limits painting to
 * one pass per 33 ms.
 */
#include "screens/App_Interactive.h"

#include "core/keyinput.h"
#include "firmware/firmprog.h"
#include "screens/screen_cfg.h"
#include "serial/serial.h"
#include "term/font.h"
#include "util/systime.h"
#include "widgets/cui_widget.h"

#include <cstdio>
#include <vector>

namespace ORB {

using namespace ORBCUI;

// Both tables are indexed by language: entry 0 is used when g_lang is 0, entry 1 otherwise.
const wchar_t* const App_Interactive::TITLE_LONG[2] = {L"インタラクティブモード",
                                                       L"Interactive settings mode"};
const wchar_t* const App_Interactive::LAUNCH_MSG[2] = {
    L"ORBWAVEモジュールのインタラクティブモード\r\n(設定画面)を表示します。\r\n"
    L"※ 一部のファームウェアは対応していません。\r\n",
    L"To configure the ORBWAVE module Interactive mode screen. \r\n* Some firmware may not be supported.\r\n",
};

namespace {
// The eight-entry palette handed to con_term.set_palette in setup.
const uint16_t COLTBL_MAIN[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x7BFF, 0xF811, 0x07FF, 0xFFDF};
// 80 columns over 640 pixels gives cells 8 pixels wide.
constexpr int kCols = 80, kRows = 30;
constexpr int kViewW = 640, kViewH = 432;
// Zoomed, the 30 rows are twice as tall and one half of the surface is shown at a time.
constexpr int kZoomH = 2 * kViewH;
// Starts below the 24-pixel title row and ends at y 456, where the nav row begins.
constexpr ORBARD::Rect kMainRect{0, 24, kViewW, kViewH};

// Indexed [lang][line]; the escapes are ANSI SGR codes (4 underline, 7 reverse, 0 reset) that the
// terminal interprets.
const wchar_t* const kIntro[2][4] = {
    {L"ORBWAVEモジュールを\033[4mインタラクティブモード\033[0mに設定します。",
     L"注: ORBWAVEモジュールを一度リセットし、インタラクティブモードにします。",
     L"ファームウェアにこのモードが無い場合、画面は表示されません。",
     L"(画面が乱れたときは[\033[7mEnter\033[0m]キーで再描画します。)"},
    {L"Set ORBWAVE modlue to \033[4mInteractive settings mode\033[0m.",
     L"Note: ORBWAVE module is reset once and interactive sttings mode.",
     L"If firmware does not have the mode, the screen won't show.",
     L"(Press [\033[7mEnter\033[0m] key to redraw screen when corrupted.)"},
};
const wchar_t* const kPressToGo[2] = {L"      \033[7m中ボタン\033[0mまたは[\033[7mEnter\033[0m]で進む",
                                      L"Press \033[7mMiddle button\033[0m or [\033[7mEnter\033[0m] to Go"};
const wchar_t* const kNavIntro[2] = {L"     --/長押:MENU     ｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞ遷移/--        --/-- ",
                                     L"     --/Long:MENU       to Intrctv mode/--        --/-- "};
const wchar_t* const kNavMain[2] = {L"   +++入力/長押:MENU     ズーム/--          ﾌｧｰﾑ書換/-- ",
                                    L" Input +++/Long:MENU       Zoom/--          Wrt Firm/-- "};

// Each pattern is compiled once as a function static; '.' accepts any separator, and the text is
// upper-cased before matching, so lower-case output matches too.
const std::regex& banner_pattern() {
    static const std::regex r("ENTERING.CONFIG.MODE");
    return r;
}
const std::regex& exit_pattern() {
    // Each bracket allows one of two letters, so both "EXIT" and the first four letters of "RESET"
    // match after the prefix.
    static const std::regex r("!INF.[ER][XE][IS][TE]");
    return r;
}
const std::regex& prompt_pattern() {
    // Greedy: any line holding INPUT and a later colon counts.
    static const std::regex r("INPUT.*:");
    return r;
}

// Can be null; every caller checks before use.
IOrbBlProtocol* bl_link() { return orb_prog.protocol; }
} // namespace

// msg_term shares kMainRect with con_term, and show_message decides which of the two paints.
App_Interactive::App_Interactive()
    : title_term(80, 1, {0, 0, 640, 24}, &ORBARD::M5), con_term(kCols, kRows, kMainRect, &ORBARD::M5),
      msg_term(80, 13, kMainRect, &ORBARD::M5), nav_term(64, 1, {0, 456, 640, 24}, &ORBARD::M5) {
    app_id = APPID_INTERACTIVE;
    main_term = &con_term;
}

App_Interactive::~App_Interactive() {
    // Leaving the main handler releases the SET line and restarts the module.
    new_hndlr(nullptr);
    // Both bauds go back to 115200 whatever the configured baud was.
    change_baud(115200);
    set_link_baud(115200);
}

// Font slots used later: 10 normal console, 11 zoomed console, 12 nav, 13 title, 14 message.
void App_Interactive::setup_screen() {
    ORBFONT::createFontShinonome14_std(10, 0, 1, 0);
    ORBFONT::createFontShinonome14_std(11, 0, 1, ORBFONT::FONT_DOUBLE_HEIGHT);
    ORBFONT::createFontMP10_std(12, 0, 0, ORBFONT::FONT_DOUBLE_HEIGHT | ORBFONT::FONT_DOUBLE_WIDTH);
    ORBFONT::createFontShinonome16_std(13, 0, 0, 0);
    ORBFONT::createFontShinonome16_std(14, 0, 0, ORBFONT::FONT_DOUBLE_HEIGHT);
}

void App_Interactive::setup() {
    const ScreenCfg cfg = load_screen_cfg(screen_cfg_slot(APPID_INTERACTIVE));
    // The baud is set before the link is begun, so the module lines are taken at the configured
    // rate.
    change_baud(int(cfg.baud));
    set_link_baud(int(cfg.baud));
    // The module lines are taken for this conversation (which kind of port is open decides).
    if (bl_link()) bl_link()->begin();
    // Fonts must exist before the set_font calls below.
    setup_screen();
    fg = cfg_rgb565(cfg.fg_color);
    bg = cfg_rgb565(cfg.bg_color);

    title_term.set_font(13);
    title_term.set_color_default(bg, fg);
    con_term.set_font(10, kCols, kRows);
    con_term.set_palette(COLTBL_MAIN);
    con_term.set_cursor_mode(2);
    msg_term.set_font(14);
    msg_term.set_color_default(fg, bg);
    msg_term.set_visible(false);
    nav_term.set_font(12);
    nav_term.set_color_default(0xFD20, 0x10A2);
    // msg_term is left out: it is hidden until the intro handler shows it.
    for (auto* t : {&title_term, &con_term, &nav_term})
        t->clear_and_repaint();
    // Must follow the fg/bg assignments; false selects the ALT colours used until the mode is
    // reached.
    set_screen_color(false);
    title_term << (g_lang == 0
                       ? L"\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m ｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞ\033[0m"
                       : L"\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m Interactive settings mode\033[0m");
    // Starts the intro; the main handler is entered only from there.
    new_hndlr(&App_Interactive::hndlr_init_screen);
}

void App_Interactive::loop() {
    call_hndlr_loop();
    screen_refresh();
}

// Writes bytes up to, not including, the terminating NUL.
void App_Interactive::send(const char* s) {
    for (; *s; ++s)
        WrtORB(*s);
}

void App_Interactive::leave() { the_app.request(-1, APPID_INTERACTIVE); }

// The message area lies over the main terminal; only one of them paints.
void App_Interactive::show_message(bool on) {
    msg_term.set_visible(on);
    con_term.set_visible(!on);
    ORBTERM::ITerm& t = on ? static_cast<ORBTERM::ITerm&>(msg_term) : con_term;
    t.set_dirty_all();
    t.set_changes(ORBTERM::CHG_REPAINT);
}

// EV_SETUP draws the intro and EV_EXIT hides it; any other event polls keys until the queue
// returns -1.
void App_Interactive::hndlr_init_screen(uint32_t ev, uint32_t) {
    const int lang = g_lang == 0 ? 0 : 1;
    if (ev == EV_SETUP) {
        con_term.clear_screen();
        msg_term.clear_screen();
        // Emits the ANSI cursor-position sequence with 1-based row and column, e.g. "\033[2;3H".
        auto at = [&](int row, int col) {
            char s[16];
            std::snprintf(s, sizeof s, "\033[%d;%dH", row, col);
            msg_term << s;
        };
        const int rows[4] = {2, 4, 6, 8};
        for (int i = 0; i < 4; ++i) {
            at(rows[i], 3);
            msg_term << kIntro[lang][i];
        }
        at(msg_term.get_rows(), 1);
        msg_term << kPressToGo[lang];
        show_message(true);
        nav_term.clear_screen();
        nav_term << kNavIntro[lang];
        return;
    }
    if (ev == EV_EXIT) {
        show_message(false);
        return;
    }
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        if (c == KEY_BS || c == KEY_ESC || c == KEY_BUTTON_A_LONG) {
            leave();
            return;
        }
        bool go = c == KEY_CR || c == KEY_BUTTON_A || c == KEY_BUTTON_B || c == KEY_BUTTON_C ||
                  c == KEY_BUTTON_B_LONG || c == KEY_BUTTON_C_LONG;
        // For a mouse release, the hit test replaces the key test: inclusive bounds accept x
        // 0..640 and y 24..456.
        if (is_mouse(c) && mouse_kind(c) == MOUSE_UP) {
            const int x = mouse_x(c), y = mouse_y(c);
            go = x >= kMainRect.x && x <= kMainRect.x + kMainRect.w && y >= kMainRect.y &&
                 y <= kMainRect.y + kMainRect.h;
        }
        if (go) {
            // Enter comes as CR LF; the LF would reach the module right after its reset.
            if (c == KEY_CR && widget_io::peek_key() == KEY_LF) widget_io::drop_key();
            new_hndlr(&App_Interactive::hndlr_main_screen);
            return;
        }
    }
}

// EV_SETUP starts the monitor from a default-constructed Monitor, so the first pass through the
// loop below performs the start (reset) step.
void App_Interactive::hndlr_main_screen(uint32_t ev, uint32_t) {
    if (ev == EV_SETUP) {
        con_term.clear_screen();
        nav_term.clear_screen();
        nav_term << kNavMain[g_lang == 0 ? 0 : 1];
        mon = Monitor{};
        esc.reset();
        plus.cancel();
        return;
    }
    if (ev == EV_EXIT) {
        // Cancelled first, so no pending plus bytes reach the module after the reset.
        plus.cancel();
        if (bl_link()) {
            bl_link()->setpin(false);
            bl_link()->reset_module();
        }
        return;
    }
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // A finished plus sequence counts as entry only during the fallback and while still waiting
    // for the banner.
    if (plus.step(now) && mon.plus_fallback && mon.state == ST_WAIT_BANNER) enter_mode(now);

    bool any = false;
    // Each byte is analysed before it is shown, so a byte that triggers the start is dropped with
    // the rest of the queue.
    for (int b; (b = the_uart_queue.pop_front()) >= 0;) {
        any = true;
        const int before = mon.state;
        monitor_uart(b);
        // The start cleared the terminal and threw away what came before the reset.
        if (before == ST_START && mon.state != ST_START) break;
        con_term(char(b));
    }
    // With no input, -1 still runs the state machine so timeouts fire while the module is silent.
    if (!any) monitor_uart(-1);
    if (the_app.next_id != 0) return; // the module left its mode: nothing more to send

    process_keys(now);
    if (the_app.next_id != 0) return;
    // After new output in zoom, the shown half follows the cursor.
    if (any && zoom) virt_scrctl(-1, false);
}

void App_Interactive::process_keys(uint32_t now) {
    // Keys wait in the queue while "+++" goes out: a byte between the pluses spoils it.
    while (!plus.busy()) {
        int c = the_keyboard().get_a_byte();
        if (c == -1) break;
        // In zoom, up and down are taken to switch halves and return -1; other keys pass through.
        if (zoom && (c = virt_scrctl(c, false)) == -1) continue;
        if (c == KEY_ESC) {
            // Module menus use ESC as "Back", so one ESC goes to the module. At a prompt it
            // cancels the input: it may start a pair but never completes one.
            if (mon.at_prompt) {
                esc.first(now);
            } else if (esc.press(now)) {
                leave();
                return;
            }
            WrtORB(char(KEY_ESC));
            continue;
        }
        // Plain ASCII goes to the module as is; larger codes are keys mapped below.
        if (c >= 0 && c < 0x80) {
            WrtORB(char(c));
            continue;
        }
        // Arrows become ANSI cursor sequences for the module's menus.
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
            plus.start(now);
            break;
        case KEY_BUTTON_B:
            change_screen_font();
            break;
        case KEY_BUTTON_C:
            the_app.request(APPID_FIRMPROG, 0x1001);
            return;
        // At a prompt the long press is ignored so typing is not lost.
        case KEY_BUTTON_A_LONG:
            if (!mon.at_prompt) {
                leave();
                return;
            }
            break;
        default:
            break;
        }
    }
}

// The SET line stays held for SET_HOLD_MS after entry; ST_IN_MODE releases it when that timer
// ends, and the pattern switches from the banner to the exit text.
void App_Interactive::enter_mode(uint32_t now) {
    mon.start_timer(now, SET_HOLD_MS);
    mon.pattern = exit_pattern();
    mon.prompt = prompt_pattern();
    mon.state = ST_IN_MODE;
    mon.plus_fallback = false;
    // The bench colours signal that the mode was reached.
    set_screen_color(true);
}

// Ordinary bytes are only collected (up to LINE_QUEUE); analysis runs at a line end or on -1, and
// values above 255 are ignored.
void App_Interactive::monitor_uart(int c) {
    if (c > 255) return;
    const bool line_end = c == '\r' || c == '\n';
    if (line_end) {
        mon.at_prompt = false; // even when the queue is full and the byte is dropped
        if (mon.line.size() < size_t(LINE_QUEUE)) mon.line.push_back(char(c));
    } else if (c >= 0) {
        if (mon.line.size() < size_t(LINE_QUEUE)) mon.line.push_back(char(c));
        return;
    }

    // Control bytes are dropped and letters upper-cased: "Input id:" becomes "INPUT ID:", which
    // matches the prompt pattern.
    std::string text;
    text.reserve(mon.line.size());
    for (char ch : mon.line) {
        const uint8_t u = uint8_t(ch);
        if (u == '\r' || u == '\n') {
            mon.at_prompt = false;
        } else if (u >= 0x20) {
            text.push_back(u >= 'a' && u <= 'z' ? char(u - 'a' + 'A') : ch);
        }
    }
    // Cleared after each analysis, so an idle call (-1) also consumes a partial line.
    mon.line.clear();

    const uint32_t now = ORBSYS::u32GetTick_ms();
    switch (mon.state) {
    // SET is raised before the reset so the module boots into the mode, and the queue is emptied
    // after it so earlier output is not shown.
    case ST_START:
        mon.start_timer(now, BANNER_WAIT_MS);
        set_screen_color(false);
        con_term.clear_screen();
        if (bl_link()) bl_link()->setpin(true); // the module starts in its settings mode
        mon.pattern = banner_pattern();
        mon.state = ST_WAIT_BANNER;
        if (bl_link()) bl_link()->reset_module();
        // What is still queued was sent before the reset.
        the_uart_queue.clear();
        con_term.clear_screen();
        break;
    case ST_WAIT_BANNER:
        if (!text.empty() && std::regex_search(text, mon.pattern)) {
            if (mon.plus_fallback) plus.cancel(); // already in the mode: more pluses would leave it
            enter_mode(now);
        } else if (!mon.plus_fallback && mon.timer_over(now)) {
            // Firmware without the SET line's entry (or a port without lines): ask by "+++".
            mon.plus_fallback = true;
            mon.timer_on = false;
            if (!plus.busy()) plus.start(now);
        }
        break;
    case ST_IN_MODE:
        // Releases the SET line once the hold time after entry has passed.
        if (!mon.set_released && mon.timer_over(now)) {
            if (bl_link()) bl_link()->setpin(false);
            mon.set_released = true;
            mon.timer_on = false;
        }
        if (!text.empty() && std::regex_search(text, mon.pattern)) {
            // LEAVE_DELAY_MS lets the module's last output show before ST_LEFT leaves.
            mon.start_timer(now, LEAVE_DELAY_MS);
            mon.state = ST_LEFT;
        } else if (!line_end && !text.empty() && std::regex_search(text, mon.prompt)) {
            // Only a line still open is a prompt waiting for input.
            mon.at_prompt = true;
        }
        break;
    case ST_LEFT:
        if (mon.timer_over(now)) leave();
        break;
    // Any unknown state leaves the app.
    default:
        leave();
        break;
    }
}

void App_Interactive::set_screen_color(bool bench) {
    bench_colors = bench;
    // true selects the configured fg/bg; false selects ALT_FG/ALT_BG. Either way the whole console
    // repaints.
    con_term.set_color_default(bench ? fg : ALT_FG, bench ? bg : ALT_BG);
    con_term.set_dirty_all();
    con_term.set_changes(ORBTERM::CHG_REPAINT);
}

void App_Interactive::change_screen_color() { set_screen_color(!bench_colors); }

// Cells and cursor are copied out before the font change and written back after it, so the console
// keeps its text across the switch.
void App_Interactive::change_screen_font() {
    zoom = !zoom;
    const int cols = con_term.get_cols(), rows = con_term.get_rows();
    std::vector<ORBTERM::GChar> saved(size_t(cols) * size_t(rows));
    con_term.get_screen_buf(saved.data());
    const int cx = con_term.get_cursor_x(), cy = con_term.get_cursor_y();
    if (zoom) {
        con_term.set_virtual_size(kViewW, kZoomH);
        con_term.set_font(11, kCols, kRows);
    } else {
        // Unzooming returns to the top of the surface and clears both half flags.
        con_term.set_virtual_size(kViewW, kViewH);
        con_term.set_scroll(0, 0);
        ix = iy = false;
        con_term.set_font(10, kCols, kRows);
    }
    con_term.set_screen_buf(saved.data(), cols, rows);
    con_term.move_cursor(cx, cy);
    if (zoom) {
        virt_scrctl(-1, true);
        virt_scrctl(-1, false); // show the half that holds the cursor
    } else {
        // Delays the full repaint by two refresh ticks; see screen_refresh.
        redraw_pending = 2;
    }
}

// Returns the key to forward, or -1 when it was used here; reset returns to the upper half and
// always rescrolls.
int App_Interactive::virt_scrctl(int key, bool reset) {
    if (!zoom) return key;
    // The zoomed surface is exactly as wide as the view: ix stays, right and left go to the
    // module.
    bool changed = reset;
    int ret = key;
    if (reset) {
        ix = iy = false;
    } else if (key == KEY_UP || key == KEY_DOWN) {
        iy = !iy;
        changed = true;
        ret = -1;
    } else {
        // For a 28-pixel cell and offset 0, cursor row 15 gives 420 + 28 = 448 > 432, so the lower
        // half is chosen.
        const int py = con_term.get_off_y() + con_term.get_cell_h() * con_term.get_cursor_y();
        const bool lower = py + con_term.get_cell_h() > kViewH;
        if (lower != iy) {
            iy = lower;
            changed = true;
        }
    }
    if (changed) {
        // The lower half starts at y 432 on the 864-pixel surface.
        con_term.set_scroll(0, iy ? kViewH : 0);
        redraw_pending = 2;
    }
    return ret;
}

void App_Interactive::screen_refresh() {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // Unsigned subtraction keeps the 33 ms interval right across tick wraparound.
    if (now - u32mills < 33) return;
    u32mills = now;
    // With redraw_pending at 2, the next tick only counts down and the one after repaints the
    // console fully; the other terminals are skipped on both ticks.
    if (redraw_pending > 0) {
        if (--redraw_pending == 0) {
            con_term.set_dirty_all();
            con_term.set_changes(ORBTERM::CHG_REPAINT);
            con_term.refresh();
        }
        return;
    }
    con_term.refresh();
    msg_term.refresh();
    nav_term.refresh();
    title_term.refresh();
}

} // namespace ORB
