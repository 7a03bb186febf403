/*
 * Writes firmware to the module through a chain of sub-screens hosted by App_FirmProg:
 * identification, an error screen, a menu, a file browser, a build screen and the writing screen.
 * The sub-screens shown end by calling P.request(-1, result). change_app, the sub-screen manager's
 * change function, then maps the current sub-screen and that result to the next sub-screen, or
 * hands control back to the app manager. Sub-screens reach the frame through the static
 * SubScreen::_parent, which setup sets. They run boot loader protocols on orb_prog as its callback
 * object, so each message is traced into log_term. The chosen file, build names and module type
 * sit in static buffers, so they outlive any one App_FirmProg object.
 */
#include "screens/App_FirmProg.h"

#include "core/app_entry.h"
#include "core/keyinput.h"
#include "firmware/cwd.h"
#include "firmware/firm_tools.h"
#include "screens/App_FirmProg_sub.h"
#include "screens/screen_text.h"
#include "serial/serial.h"
#include "term/font.h"
#include "term/linux_term.h"
#include "util/printf.h"
#include "util/systime.h"

#include <cstdio>

namespace ORB {

using namespace ORBCUI;

const wchar_t* const App_FirmProg::TITLE_LONG[2] = {L"アプリ書換", L"Wrt Firmware"};
const wchar_t* const App_FirmProg::LAUNCH_MSG[2] = {
    L"ORBWAVE無線モジュールにファームウェアを\r\n書き込みます。BINファイルを選ぶか\r\nプロジェクトをビルドし"
    L"て書き込みます。\r\n",
    L"Writes firmware to the ORBWAVE module.\r\nChoose a BIN file or build a project;\r\nthe image is "
    L"written and verified.\r\n",
};

App_FirmProg* App_FirmProg::SubScreen::_parent = nullptr;
// These are statics, so a new App_FirmProg finds the previous object's directory, file and build
// choices.
WBuf App_FirmProg::_dirname_drop;
WBuf App_FirmProg::_firmfile_dir;
WBuf App_FirmProg::_firmfile_name;
WBuf App_FirmProg::_firmfile_disp;
int App_FirmProg::_firmfile_modtype = 0;
WBuf App_FirmProg::_build_workspace;
WBuf App_FirmProg::_build_project;
WBuf App_FirmProg::_build_project_prev;
WBuf App_FirmProg::_build_name;
int App_FirmProg::_last_menu_number = -1;

namespace {
constexpr const char* kBanner = "\033[G\033[1mORBWAVE\033[0m®\033[1mBENCH\033[0m ";
// Interval between time-out checks while no bytes arrive.
constexpr uint32_t kPollMs = 32;

// Feeds what the module sent to the boot loader run; when nothing came, lets the run check its
// time-out every kPollMs. True when the run has ended.
bool feed_boot_loader(uint32_t& poll_start) {
    // With bytes waiting, process_queue runs on every call. With none, it runs only once kPollMs
    // has passed since the last empty check, e.g. at 0, 32, 64 ms.
    if (the_uart_queue.empty()) {
        const uint32_t now = ORBSYS::u32GetTick_ms();
        if (now - poll_start < kPollMs) return false;
        poll_start = now;
    }
    return orb_prog.process_queue(the_uart_queue);
}

struct ColorPair {
    uint16_t fg, bg;
};
constexpr ColorPair kColors[] = {{0xFFDF, 0x0000}, {0x0000, 0xFFDF}, {0xFFE0, 0x0010}, {0x07E0, 0x0000}};
// Font slots 10 and 11, both created in setup_screen, cycled by change_screen_font.
constexpr uint8_t kMainFonts[] = {10, 11};

// Drops stale bytes and keys so they don't reach a new protocol run.
void clear_queues() {
    the_uart_queue.clear();
    the_keyboard().clear();
}

// The trace line of one boot loader message.
void trace(ORBTERM::ITerm& t, E_ST_ORBBLP st, int phase, APIRET r, ORBUTILS::SimpleBuffer<uint8_t>& frame) {
    // A bold > marks phase 0 and < any other phase. The frame follows in hex, then ok or ng
    // according to r.
    t << "\r\n" << state_name(st) << (phase == 0 ? "\033[7;1m>\033[0m\033[7m" : "\033[7;1m<\033[0m\033[7m");
    for (uint8_t b : frame)
        fPrintf(t, "%02X", b);
    t << (ORB_APIRET_IS_SUCCESS(r) ? "\033[0m\033[1mok\033[0m" : "\033[41;37mng\033[0m");
}

void reopen_port() {
    Serial2.reopen();
    // The protocol is told of every reopen, here as in start_protocol.
    if (orb_prog.protocol) orb_prog.protocol->port_reopened();
}

// A left click released inside the main area.
bool main_click(int c) {
    if (!is_mouse(c) || mouse_kind(c) != MOUSE_UP || is_right(c)) return false;
    const int y = mouse_y(c);
    // Rows 24..279 are exactly main_area's region; right-button and press events never count.
    return y >= 24 && y < 280;
}
} // namespace

std::string firm_native_path(const WBuf& dir, const WBuf& raw) {
    std::string p = native_path(dir);
    // A '/' is added only when the directory part is non-empty and doesn't already end in one.
    if (!p.empty() && p.back() != '/') p += '/';
    for (wchar_t c : raw)
        p += char(uint32_t(c) & 0xFF);
    return p;
}

// ---- the frame ----

App_FirmProg::App_FirmProg(int opt)
    : title_term(80, 1, {0, 0, 640, 24}, &ORBARD::M5), main_area(80, 25, {0, 24, 640, 256}, &ORBARD::M5),
      info_term(80, 2, {0, 280, 640, 32}, &ORBARD::M5), log_term(106, 12, {0, 312, 640, 144}, &ORBARD::M5),
      nav_term(64, 1, {0, 456, 640, 24}, &ORBARD::M5), view(256, 128), option(opt) {
    // The regions stack without gaps: title 0-24, main 24-280, info 280-312, log 312-456, nav
    // 456-480.
    app_id = APPID_FIRMPROG;
    main_term = &main_area;
}

App_FirmProg::~App_FirmProg() {
    // Sub-screens end their runs first.
    sub.destroy();
    // Unless keep_module is set, a connected or busy module gets any run aborted, its normal baud
    // restored and a reset. This is why sub.destroy must come first.
    auto* link = orb_prog.protocol;
    if (link && !keep_module && (link->connected || orb_prog.busy)) {
        if (orb_prog.busy) orb_prog.abort();
        link->change_baud(link->baud_normal);
        link->reset_module();
    }
    // Cleared only if it still points here, so a newer instance's pointer is left alone.
    if (SubScreen::_parent == this) SubScreen::_parent = nullptr;
}

void App_FirmProg::setup_screen() {
    ORBFONT::createFontShinonome16_std(10, 0, 0, 0);
    ORBFONT::createFontShinonome16_std(11, 5, 3, 0);
    ORBFONT::createFontMP12_std(13, 0, 0, 0);
    ORBFONT::createFontMP10_std(12, 0, 0, 0x300);
    ORBFONT::createFontMP12_std(14, 0, 0, 0);
    // main_area takes its colours from the loaded config; the other areas use fixed colours.
    set_up_terms({
        {title_term, 10, 0x0000, 0xFFDF},
        {main_area, 10, cfg_rgb565(cfg.fg_color), cfg_rgb565(cfg.bg_color)},
        {info_term, 10, 0xFFDF, 0x10A2},
        {log_term, 14, 0xC618, 0x0000},
        {nav_term, 12, 0xFD20, 0x10A2},
    });
}

void App_FirmProg::setup() {
    // Must be set before the first change_app below, which returns without acting when _parent is
    // null.
    SubScreen::_parent = this;
    cfg = load_screen_cfg(screen_cfg_slot(app_id));
    // Defaults the directory only once; later objects keep what the static holds.
    if (_firmfile_dir.size() == 0) _firmfile_dir << the_cwd._dir_orbapps;
    setup_screen();
    sub.change_fn = &App_FirmProg::change_app;
    // Without an open port the chain starts at the error screen instead of identification.
    request(Serial2.is_open() ? SUB_IDENTIFY : SUB_ERROR, 0);
    // Creates the first sub-screen now, so setup ends with one in place and forces a refresh.
    sub.change_if_pending();
    screen_refresh(true);
}

void App_FirmProg::loop() {
    // Only the directory of a dropped file is kept. file_dropped is left for sub-screens to act
    // on.
    if (the_file_drop.available()) {
        _dirname_drop.redim(0);
        _dirname_drop << the_file_drop.dir();
        the_file_drop.clear();
        file_dropped = true;
    }
    if (sub.app) sub.app->loop();
    // A result requested during this pass switches sub-screens here, after its loop has returned.
    sub.change_if_pending();
    screen_refresh(false);
}

void App_FirmProg::screen_refresh(bool force) {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    if (!force && now - u32mills < 32) return;
    u32mills = now;
    title_term.refresh();
    main_area.refresh();
    info_term.refresh();
    log_term.refresh();
    nav_term.refresh();
}

void App_FirmProg::title(const wchar_t* text) {
    title_term.clear_screen();
    title_term << kBanner << text;
}

void App_FirmProg::nav(const wchar_t* text) {
    nav_term.clear_screen();
    nav_term << text;
    nav_term.refresh();
}

// False when no protocol is attached, so no hint is shown then.
bool App_FirmProg::lines_missing() { return orb_prog.protocol && !orb_prog.protocol->get_modctl_enabled(); }

void App_FirmProg::hand_hint(ORBTERM::ITerm& t) {
    if (!lines_missing()) return;
    t << (g_lang == 0
              ? L"\r\n\033[33mこのポートにはモジュール制御線がありません。PGMピンをLにしたままモジュールを"
                L"リセットしてブートローダーに入れ、Enterを押してください。\033[0m"
              : L"\r\n\033[33mThis port has no module lines: hold the program pin low while resetting "
                L"the module to enter its boot loader, then press Enter.\033[0m");
}

void App_FirmProg::disp_module_info() {
    info_term.clear_screen();
    info_term << (g_lang == 0 ? L"ｼﾘｱﾙ番号" : L"SerialNo");
    // Only the low 28 bits are shown, as seven hex digits; the error screen's manual choice sets
    // all of them, showing FFFFFFF.
    fPrintf(info_term, "=\033[7m%07X\033[0m ORBWAVE=%s", unsigned(orb_prog.serial_id & 0xFFFFFFF),
            model_label(orb_prog.model));
}

void App_FirmProg::change_screen_font() {
    font_index = (font_index + 1) % int(sizeof kMainFonts);
    main_area.set_font(kMainFonts[font_index]);
}

void App_FirmProg::change_screen_color() {
    color_index = (color_index + 1) % int(sizeof kColors / sizeof kColors[0]);
    main_area.set_color_default(kColors[color_index].fg, kColors[color_index].bg);
    main_area.set_dirty_all();
}

// Returns the id of the sub-screen now current; returning current means no new sub-screen was
// made. next is the id asked for directly, and -1 means the choice follows from current and
// result. Any pair not handled below ends in leave_to_root.
int App_FirmProg::change_app(APP_MGR& mgr, int next, int current, int result) {
    App_FirmProg* P = SubScreen::_parent;
    if (!P) return current;
    auto leave_to_root = [&] {
        the_app.request(-1, APPID_FIRMPROG);
        return current;
    };
    switch (next) {
    case SUB_IDENTIFY:
        mgr.new_app<Screen_ModIdentify>(*P);
        return SUB_IDENTIFY;
    case SUB_ERROR:
        mgr.new_app<Screen_FatalError>(*P);
        return SUB_ERROR;
    case SUB_FILES:
        mgr.new_app<Screen_FileBrowse>(*P);
        return SUB_FILES;
    case 0x1001:
    case 0x1002:
    case 0x1011:
    case 0x1012:
        // These ids make the build screen only when the menu ended with result 3; from anywhere
        // else they leave.
        if (current == SUB_MENU && result == 3) {
            mgr.new_app<Screen_OpusBuild>(*P, next);
            return SUB_BUILD;
        }
        return leave_to_root();
    case -1:
        break;
    default:
        return leave_to_root();
    }
    // Every call passes one of the four ids it handles, so each call creates exactly one
    // sub-screen.
    auto go = [&](int id) {
        switch (id) {
        case SUB_MENU:
            mgr.new_app<Screen_OpenMenu>(*P);
            break;
        case SUB_FILES:
            mgr.new_app<Screen_FileBrowse>(*P);
            break;
        case SUB_WRITE:
            mgr.new_app<Screen_FileProg>(*P);
            break;
        case SUB_ERROR:
            mgr.new_app<Screen_FatalError>(*P);
            break;
        }
        return id;
    };
    switch (current) {
    case SUB_IDENTIFY:
        // For example, identification result 1 leads to the menu and 7 to the error screen; any
        // other result leaves.
        if (result == 1) return go(SUB_MENU);
        if (result == 7) return go(SUB_ERROR);
        break;
    case SUB_ERROR:
        if (result == 1) return go(SUB_MENU);
        break;
    case SUB_MENU:
        if (result == 1) return go(SUB_FILES);
        if (result == 2) return go(SUB_WRITE);
        if (result == 7) return go(SUB_ERROR);
        break;
    case SUB_BUILD:
        if (result == -1) return go(SUB_MENU);
        if (result == 1) return go(SUB_WRITE);
        if (result == 7) return go(SUB_ERROR);
        break;
    case SUB_FILES:
        if (result == 1) return go(SUB_WRITE);
        if (result == 7) return go(SUB_ERROR);
        if (result == -1) return go(SUB_MENU);
        break;
    case SUB_WRITE:
        if (result == 7) return go(SUB_FILES);
        if (result == 4) {
            // Result 4 comes from the write error screen's retry and restarts this app with
            // OPT_PREV.
            the_app.request(APPID_FIRMPROG, OPT_PREV);
            return current;
        }
        if (result == 1) {
            ORBTERM::con_screen().clear_screen();
            if (orb_prog.protocol) orb_prog.protocol->reset_module();
            // Values above 2 act as 1.
            switch (P->cfg.after_write) {
            case 0:
                the_app.request(APPID_INTERACTIVE, APPID_FIRMPROG);
                break;
            case 2:
                reopen_port();
                the_app.request(APPID_FIRMPROG, OPT_PREV);
                break;
            default:
                the_app.request(APPID_CONSOLE, APPID_FIRMPROG);
                break;
            }
            return current;
        }
        // Any -1 from the write screen sets keep_module, so the destructor then leaves the module
        // alone. That covers ESC here and the time-out after a file fails to open.
        if (result == -1) P->keep_module = true; // ESC on the success screen
        break;
    default:
        break;
    }
    return leave_to_root();
}

// ---- timer ----

void PauseTimer::begin(uint16_t ms) {
    // Times are kept as 16-bit milliseconds with bit 0 cleared. uint16_t subtraction wraps, so
    // intervals under 65536 ms work across overflow. Example: start 65530, now 4 gives 4 - 65530 =
    // 10.
    start = uint16_t(ORBSYS::u32GetTick_ms() & 0xFFFE);
    duration = ms;
    running = true;
}

bool PauseTimer::passed() const {
    // A zero duration never passes, and passing needs strictly more than duration.
    if (!running || duration == 0) return false;
    uint16_t now = uint16_t(ORBSYS::u32GetTick_ms() & 0xFFFE);
    return uint16_t(now - start) > duration;
}

// ---- identification ----

App_FirmProg::Screen_ModIdentify::~Screen_ModIdentify() {
    // Detaches only if orb_prog still calls back into this screen, so a later screen's
    // registration survives.
    if (orb_prog.cb_obj == this) {
        if (orb_prog.busy) orb_prog.abort();
        orb_prog.cb_func = nullptr;
        orb_prog.cb_obj = nullptr;
    }
}

void App_FirmProg::Screen_ModIdentify::setup() {
    P.title(g_lang == 0 ? L"ｱﾌﾟﾘ書換 - ORBWAVE識別" : L"Wrt App Firm - Identify ORBWAVE");
    P.main_area.clear_screen();
    P.log_term.clear_screen();
    P.nav(g_lang == 0 ? L"     --/長押:MENU         RETRY/--               --/--"
                      : L"     --/Long:MENU         RETRY/--               --/--");
    orb_prog.cb_func = &cb_protocol;
    orb_prog.cb_obj = this;
    start_protocol();
}

void App_FirmProg::Screen_ModIdentify::start_protocol() {
    // A run already in progress is never restarted.
    if (running) return;
    Serial2.reopen();
    auto* link = orb_prog.protocol;
    if (link) {
        link->port_reopened();
        link->begin();
        link->hold_reset_pin();
    }
    // Whatever the reopen brought in is polled into the queue and then discarded by clear_queues.
    serial_poll_into(Serial2, the_uart_queue);
    clear_queues();
    P.main_area.clear_screen();
    // The time shown is in units of 1024 ms.
    fPrintf(P.main_area, "Get Module Info(tim=%u)", unsigned(ORBSYS::u32GetTick_ms() / 1024));
    P.hand_hint(P.main_area);
    orb_prog.cb_func = &cb_protocol;
    orb_prog.cb_obj = this;
    if (!orb_prog.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO)) {
        // A run that cannot start ends like a failed one.
        fPrintf(P.main_area, "\r\nExit Status = %02x", unsigned(int(E_ST_ORBBLP::FINISH_ERROR)));
        // Result 7 sends change_app to the error screen.
        P.request(-1, 7);
        return;
    }
    running = true;
    poll_start = ORBSYS::u32GetTick_ms();
}

void App_FirmProg::Screen_ModIdentify::loop() {
    if (running) {
        if (feed_boot_loader(poll_start)) {
            running = false;
            the_uart_queue.clear();
            fPrintf(P.main_area, "\r\nExit Status = %02x", unsigned(int(orb_prog.state)));
            if (orb_prog.state == E_ST_ORBBLP::FINISH) {
                // A different module model clears the chosen file, since it was picked for the
                // previous type.
                if (orb_prog.model != _firmfile_modtype) {
                    _firmfile_disp.redim(0);
                    _firmfile_name.redim(0);
                    _firmfile_modtype = orb_prog.model;
                }
                P.disp_module_info();
                P.request(-1, 1);
            } else {
                P.request(-1, 7);
            }
            return;
        }
    }
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        if (c == KEY_CR || c == KEY_BUTTON_B) {
            // Retry works only when no run is busy; keys are read even while a run is going.
            if (!orb_prog.busy) start_protocol();
        } else if (c == KEY_BUTTON_A) {
            if (orb_prog.busy) orb_prog.abort();
            running = false;
            // change_app has no entry for identification with -1, so this leaves to the app
            // manager.
            P.request(-1, -1);
            return;
        }
    }
}

void App_FirmProg::Screen_ModIdentify::cb_protocol(E_ST_ORBBLP st, int phase, APIRET r,
                                                   ORBUTILS::SimpleBuffer<uint8_t>& frame, void* obj) {
    auto* self = static_cast<Screen_ModIdentify*>(obj);
    trace(self->P.log_term, st, phase, r, frame);
}

// ---- error screen ----

void App_FirmProg::Screen_FatalError::setup() {
    const bool ja = g_lang == 0;
    P.title(ja ? L"ｱﾌﾟﾘ書換 - エラー" : L"Wrt App Firm - Error");
    auto& m = P.main_area;
    m.clear_screen();
    if (!Serial2.is_open()) {
        m << (ja ? L"シリアルポートが開かれていません。" : L"Serial port is not opened") << "\r\n"
          << (ja ? L"主ﾒﾆｭｰまたはAlt(Cmd)押ﾒﾆｭｰからｼﾘｱﾙﾎﾟｰﾄを選択します。"
                 : L"Select Serial Port from the main menu or the Alt(Cmd) menu.")
          << "\r\n\r\n";
    } else {
        m << (ja ? L"ORBWAVE 無線モジュールが認識できません。" : L"Cannot recognize ORBWAVE module.")
          << "\r\n"
          << (ja ? L"同じエラーが続く場合は、ORBWAVE BENCHを終了し、USBデバイス(DONLGAR, ORBWAVE "
                   L"R)"
                   L"を外してORBWAVEの配線を確認してください。その後USBデバイスを接続し直し、BENCHを起動して"
                   L"ください。"
                 : L"If the same error persists, exit ORBWAVE BENCH,disconnect the USB device(DONLGAR, "
                   L"ORBWAVE R) "
                   L"and recheck the ORBWAVE wiring.Then connect the USB device again and start the BENCH "
                   L"application.");
        P.hand_hint(m);
        m << "\r\n\r\n";
    }
    m << (ja ? L"--以下のｷｰで接続せずﾒﾆｭｰに移動(ﾋﾞﾙﾄﾞのみ)--"
             : L"--Following key to Go to menu without connection (Build only)--")
      << L"\r\n B → ORBWAVE MAPLE\r\n R → ORBWAVE CEDAR";
    P.nav(ja ? L"     --/長押:MENU         RETRY/--               --/--"
             : L"     --/Long:MENU         RETRY/--               --/--");
}

void App_FirmProg::Screen_FatalError::loop() {
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        switch (c) {
        case KEY_CR:
        case KEY_BUTTON_B:
            reopen_port();
            // Restarts the whole app with option 0, so identification runs again on the reopened
            // port.
            the_app.request(APPID_FIRMPROG, 0);
            return;
        case KEY_ESC:
        case KEY_BUTTON_A:
        case KEY_BUTTON_C:
        case KEY_BUTTON_A_LONG:
            P.request(-1, -1);
            return;
        case 'B':
        case 'b':
        case 'R':
        case 'r': {
            // 'B' sets model 3 and 'R' model 4, as the on-screen list pairs them.
            const int m = (c == 'B' || c == 'b') ? 3 : 4;
            orb_prog.model = m;
            // Sets the low 28 bits to ones; the bits above them are kept.
            orb_prog.serial_id = (orb_prog.serial_id & ~0xFFFFFFFu) | 0xFFFFFFFu;
            if (_firmfile_modtype != m) {
                _firmfile_disp.redim(0);
                _firmfile_name.redim(0);
                _firmfile_modtype = m;
            }
            P.disp_module_info();
            // Result 1 goes to the menu as after a successful identification, without any link to
            // a module.
            P.request(-1, 1);
            return;
        }
        default:
            break;
        }
    }
}

// ---- writing ----

App_FirmProg::Screen_FileProg::~Screen_FileProg() {
    if (orb_prog.cb_obj == this) {
        if (orb_prog.busy) orb_prog.abort();
        orb_prog.cb_func = nullptr;
        orb_prog.cb_obj = nullptr;
    }
    // The handler is cleared and orb_prog drops the file before this screen's own file pointer
    // goes away.
    new_hndlr(nullptr);
    orb_prog.set_file(nullptr);
}

void App_FirmProg::Screen_FileProg::setup() {
    const bool ja = g_lang == 0;
    P.main_area.clear_screen();
    P.log_term.clear_screen();
    P.title(ja ? L"ｱﾌﾟﾘ書換 - 書込中" : L"Wrt App Firm - Writing Firm.");
    P.nav(ja ? L"     ↑/長押:MENU          書換/--                ↓/--"
             : L"     ↑/Long:MENU         Write/--                ↓/--");
    // Both a directory and a file name are needed, and the image must pass image_check before it
    // is opened.
    if (_firmfile_dir.size() && _firmfile_name.size()) {
        std::string path = firm_native_path(_firmfile_dir, _firmfile_name);
        if (image_check(path) == ImageCheck::OK) {
            file = std::make_shared<OrbFile>(4096);
            if (file->open_native(path) && orb_prog.set_file(file)) {
                orb_prog.block_index = 0;
                new_hndlr(&Screen_FileProg::hndlr_start);
                return;
            }
            file.reset();
        }
    }
    P.main_area << (ja ? L"ファイルの読み込みに失敗しました" : L"Failed to open the firm file.");
    P.main_area.refresh();
    // On any failure the screen only waits: hndlr_waitexit reports -1 after 3 s.
    new_hndlr(&Screen_FileProg::hndlr_waitexit);
}

void App_FirmProg::Screen_FileProg::loop() { call_hndlr_loop(); }

void App_FirmProg::Screen_FileProg::start_protocol() {
    clear_queues();
    started_at = ORBSYS::u32GetTick_ms();
    orb_prog.block_index = 0;
    // Each run starts again from block 0 and the file's first chunk.
    if (file) file->read_chunk(0);
    P.main_area.clear_screen();
    P.main_area << "\r\n[" << _firmfile_disp << "]";
    orb_prog.cb_func = &cb_protocol;
    orb_prog.cb_obj = this;
    // A run that fails to start goes to the error handler at once, with running left false.
    if (!orb_prog.begin(OrbProg::BL_PROTOCOL_ERASE_AND_WRITE)) {
        new_hndlr(&Screen_FileProg::hndlr_error);
        return;
    }
    running = true;
    poll_start = ORBSYS::u32GetTick_ms();
}

void App_FirmProg::Screen_FileProg::hndlr_start(uint32_t ev, uint32_t) {
    if (ev == EV_SETUP) {
        // The state is reset so a stale FINISH from an earlier run can't pass as success.
        orb_prog.state = E_ST_ORBBLP::NONE;
        start_protocol();
        return;
    }
    if (ev != EV_LOOP || !running) return;
    if (!feed_boot_loader(poll_start)) return;
    running = false;
    the_uart_queue.clear();
    // Only the FINISH state counts as success; every other end state goes to the error handler.
    new_hndlr(orb_prog.state == E_ST_ORBBLP::FINISH ? &Screen_FileProg::hndlr_success
                                                    : &Screen_FileProg::hndlr_error);
}

void App_FirmProg::Screen_FileProg::cb_protocol(E_ST_ORBBLP st, int phase, APIRET r,
                                                ORBUTILS::SimpleBuffer<uint8_t>& frame, void* obj) {
    auto* self = static_cast<Screen_FileProg*>(obj);
    auto& m = self->P.main_area;
    auto& log = self->P.log_term;
    const bool ja = g_lang == 0;
    // Only the write and verify states draw the progress bar; every other state is traced.
    const bool blocks = st == E_ST_ORBBLP::WRITE_FLASH || st == E_ST_ORBBLP::VERIFY_FLASH;
    if (phase == 0) {
        if (st == E_ST_ORBBLP::WRITE_FLASH) {
            log << "\r\n"; // the progress line must not overwrite the last trace line
            m << "\r\n\r\n"
              << (ja ? L"\033[Kファームウェアを書き込んでいます..." : L"\033[KNow writing firmware file...")
              << "\r\n";
        } else if (st == E_ST_ORBBLP::VERIFY_FLASH) {
            m << (ja ? L"\033[A\033[G\033[K書き込み内容確認(ベリファイ)中..."
                     : L"\033[A\033[G\033[KNow verifying...")
              << "\r\n";
        } else {
            trace(log, st, phase, r, frame);
        }
        return;
    }
    if (!blocks) {
        trace(log, st, phase, r, frame);
        return;
    }
    const uint32_t p = ORB_APIRET_VALUE(r);
    // Rounds to the nearest of 32 cells. For example p = 500 fills 16, and any p from 1008 up
    // fills all 32.
    uint32_t n = (p + 16) / 32;
    if (n > 32) n = 32;
    // \033[G returns to the column start so each update redraws the bar in place. The write and
    // verify bars use different colours.
    m << "\033[G|" << (st == E_ST_ORBBLP::WRITE_FLASH ? "\033[44;30m" : "\033[42;30m");
    for (uint32_t i = 0; i < n; ++i)
        m << " ";
    m << "\033[0m";
    for (uint32_t i = n; i < 32; ++i)
        m << " ";
    m << "|";
    fPrintf(log, "\033[GPROGRESS=\033[7m%03u%%\033[0m ", unsigned(progress_percent(p)));
}

void App_FirmProg::Screen_FileProg::hndlr_success(uint32_t ev, uint32_t) {
    const bool ja = g_lang == 0;
    // after_write values above 2 are treated as 1, both for the prompt and for the nav label
    // index.
    const int after = P.cfg.after_write > 2 ? 1 : P.cfg.after_write;
    if (ev == EV_SETUP) {
        auto& m = P.main_area;
        m << "\r\n" << (ja ? L"書き込みに成功しました" : L"Successfuly witten the firm file.");
        fPrintf(m, "(%ums)", unsigned(ORBSYS::u32GetTick_ms() - started_at));
        m << "\r\n"
          << (ja ? L"\033[7m中ボタン\033[0mまたは[\033[7mEnter\033[0m]で"
                 : L"\033[7mMiddle Button\033[0m or [\033[7mEnter\033[0m] to");
        if (after == 0)
            m << (ja ? L"ﾀｰﾐﾅﾙ(ｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞ用)を開きます。" : L"Open Terminal for Interactive mode.");
        else
            m << (ja ? L"ﾀｰﾐﾅﾙを開きます。" : L"Open Terminal");
        static const wchar_t* const navs[2][3] = {
            {L"     ↑/長押:MENU    \033[42;30m成功:設定\033[0m/--              ↓/--",
             L"     ↑/長押:MENU    \033[42;30m成功:ﾀｰﾐﾅﾙ\033[0m/--                ↓/--",
             L"     ↑/長押:MENU    \033[42;30m成功:戻る\033[0m/--                ↓/--"},
            {L"     ↑/Long:MENU    \033[42;30mSucc:SETTING\033[0m/--              ↓/--",
             L"     ↑/Long:MENU    \033[42;30mSucc:TERM\033[0m/--                ↓/--",
             L"     ↑/Long:MENU    \033[42;30mSucc:Back\033[0m/--                ↓/--"},
        };
        P.nav(navs[ja ? 0 : 1][after]);
        return;
    }
    if (ev != EV_LOOP) return;
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        if (c == KEY_CR || c == KEY_BUTTON_B || main_click(c)) {
            // Result 1 makes change_app reset the module and open the screen that after_write
            // selects.
            P.request(-1, 1);
            return;
        }
        if (c == KEY_ESC || c == KEY_BUTTON_A || c == KEY_BUTTON_A_LONG) {
            P.request(-1, -1);
            return;
        }
    }
}

void App_FirmProg::Screen_FileProg::hndlr_error(uint32_t ev, uint32_t) {
    const bool ja = g_lang == 0;
    if (ev == EV_SETUP) {
        P.main_area << "\r\n\033[31;7m"
                    << (ja ? L"書き込みに失敗しました" : L"Failed to write the firmware file.") << "\033[0m";
        P.hand_hint(P.main_area);
        P.nav(ja ? L"     ↑/長押:MENU        再書換/--                ↓/--"
                 : L"     ↑/Long:MENU         ReWrt/--                ↓/--");
        return;
    }
    if (ev != EV_LOOP) return;
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        if (c == KEY_CR || c == KEY_BUTTON_B || main_click(c)) {
            // Result 4 restarts the app through change_app for a new attempt; a short A press is
            // not handled here.
            P.request(-1, 4);
            return;
        }
        if (c == KEY_ESC || c == KEY_BUTTON_A_LONG) {
            P.request(-1, -1);
            return;
        }
    }
}

void App_FirmProg::Screen_FileProg::hndlr_waitexit(uint32_t ev, uint32_t) {
    if (ev == EV_SETUP) {
        timer.begin(3000);
        return;
    }
    // timer.stop keeps the -1 from being requested again on later loop passes.
    if (ev == EV_LOOP && timer.passed()) {
        timer.stop();
        P.request(-1, -1);
    }
}

} // namespace ORB
