// The help overlay, the input-method overlay and the window's Alt shortcuts.
#include "window/sdl2_main.h"

#include "core/app_entry.h"
#include "core/appdefs.h"
#include "firmware/cwd.h"
#include "firmware/file.h"
#include "firmware/firmprog.h"
#include "firmware/serial2_port.h"
#include "serial/serial.h"
#include "term/m5stack.h"
#include "util/systime.h"
#include "window/sdl2_clipboard.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The language setting 1 means English; every other value shows Japanese text.
bool english() { return ORB::g_lang == 1; }

// One row of the fixed help text: English, Japanese.
const char* const kHelp[][2] = {
    {"[Basic Ops]", "[基本操作]"},
    {"ESC   : Back", "ESC   : 戻る"},
    {"Enter/↑↓→← : Sel", "Enter/↑↓→← : 選択"},
    {"[ORBWAVE Ops]", "[ORBWAVE 操作]"},
    {"Alt+I : + + + (Intrctv mode)", "Alt+I : + + + (ｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞ)"},
    {"Alt+R : Reset Module", "Alt+R : モジュールのリセット"},
    {"[Button Ops]", "[ボタン操作]"},
    {"Alt+A : Ａ(Left) Btn", "Alt+A : Ａ(左)ボタン"},
    {"Alt+S : Ｂ(Mid) Btn", "Alt+S : Ｂ(中)ボタン"},
    {"Alt+D : Ｃ(Right) Btn", "Alt+D : Ｃ(右)ボタン"},
    {"  Shift+Alt 長押し", "  Shift+Alt 長押し"},
    {"[Copy&Paste]", "[コピー＆ペースト]"},
    {"Alt+C : Copy to Clipbrd", "Alt+C : ｸﾘｯﾌﾟﾎﾞｰﾄﾞへコピー"},
    {"Alt+V : Past from Clipbrd", "Alt+V : ｸﾘｯﾌﾟﾎﾞｰﾄﾞよりペースト"},
    {"[Misc]", "[その他]"},
    {"Alt+F : Full Screen", "Alt+F : フルスクリーン"},
    {"  Shift+Alt Expand more.", "  Shift+Alt 可能なら更に拡大"},
    {"Alt+G : Render method", "Alt+G : 描画方法変更"},
    {"Alt+J : Window size", "Alt+J : ｳｲﾝﾄﾞｳｻｲｽﾞ変更"},
    {"Alt+Q : Exit", "Alt+Q : 終了"},
};

void message_box(const char* text) { show_message_box("ORBWAVE Bench", text); }

} // namespace

// Return and Escape both close it (the simple box knows neither).
void show_message_box(const char* title, const char* text) {
    // The single OK button is the default for both Return and Escape, so either key closes the
    // box.
    const SDL_MessageBoxButtonData ok{
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_WARNING, gWindow, title, text, 1, &ok, nullptr};
    int hit = 0;
    SDL_ShowMessageBox(&box, &hit);
}

void app_core_sdl::update_help_screen() {
    // The port handle is recorded each time the help is rebuilt.
    _last_port_handle = Serial2.handle.load();
    bool en = english();
    // The fixed help text is written only on the first call; the port list below is rebuilt every
    // time.
    if (!_help_written) {
        _help_written = true;
        term_help.clear_screen();
        for (auto& row : kHelp)
            term_help << row[en ? 0 : 1] << ORB::crlf;
    }
    auto& p = term_ports;
    term_ports.clear_screen();
    p << "\033[H\033[31;1m" << (en ? "[Serial Port]" : "[シリアルポート]") << "\033[0m";
    if (!Serial2.is_open()) p << (en ? " - offline" : " - ｵﾌﾗｲﾝ");
    p << ORB::crlf;
    const std::string lost = ORB::serial2_lost_name();
    // A lost port is listed in red under the heading until it is known again.
    if (!lost.empty()) p << "\033[31;1m" << lost_notice(lost).c_str() << "\033[0m" << ORB::crlf;
    // The list stops at whichever is smaller, the scanned port count or SER_LIST_MAX.
    for (int i = 0; i < ORB::SerialPortEntries::ser_count && i < ORB::SER_LIST_MAX; ++i) {
        // Only the entry that is both open and the current port index gets the yellow highlight
        // and the '*' mark.
        bool open = Serial2.is_open() && Serial2.port_index == i;
        char line[600];
        std::snprintf(line, sizeof line, "Alt+%d %s(%s)%c", i + 1, ORB::SerialPortEntries::ser_desc[i],
                      ORB::SerialPortEntries::ser_devname[i], open ? '*' : ' ');
        if (open) p << "\033[33;1m";
        p << line;
        if (open) p << "\033[0m";
        p << ORB::crlf;
    }
    p << "Alt+0 : " << (en ? "DisConn&ReScan" : "切断 & 再スキャン") << ORB::crlf;
    p << "Alt+L : " << (en ? "log" : "ログ");
    if (log.on()) p << "\033[33;1m(" << (en ? "Recording" : "記録中") << ")\033[0m";
    p << ORB::crlf;
}

std::string app_core_sdl::lost_notice(const std::string& name) {
    return name + (english() ? " lost — waiting" : " 切断 — 再接続待ち");
}

// The lost-port banner over the title, on every screen.
void app_core_sdl::update_lost_banner() {
    const std::string lost = ORB::serial2_lost_name();
    banner_on = !lost.empty();
    ORB::IStreamOut& b = term_banner;
    // The banner is cleared and homed every time, so an empty lost name leaves it blank.
    b << "\033[2J\033[H";
    if (banner_on) b << " " << lost_notice(lost).c_str();
    _force_present = true;
}

void app_core_sdl::update_help_desc(const char* utf8) { term_desc << "\033[2J\033[H" << utf8; }

void app_core_sdl::start_help_fade() {
    // Only a help overlay that is showing (a positive value) starts fading; -7 is the fade start,
    // and 0 hides it at once.
    if (help_overlay <= 0) return;
    help_overlay = g_enable_fade_effect ? -7 : 0;
    _force_present = true;
}

void app_core_sdl::show_ime(const char* text, bool composing) {
    size_t n = strnlen(text, 64);
    if (composing) {
        // An empty composition fades the IME overlay out, or hides it when fades are off; a
        // non-empty one shows it.
        ime_overlay = n ? 1 : (g_enable_fade_effect ? -31 : 0);
        ime_len = int(n);
        term_ime << "\033[2J\033[HIME:\033[31m";
        term_ime << text << "\033[0m";
    } else {
        ime_overlay = g_enable_fade_effect ? -31 : 0;
        ime_len = g_enable_fade_effect ? 1 : 0;
        term_ime << "\033[2J\033[H" << text;
    }
    _force_present = true;
}

void app_core_sdl::handle_key(SDL_Event& e) {
    // A key the keyboard handler takes never reaches the Alt handling below.
    if (e.type == SDL_KEYDOWN && ORBCUI::the_keyboard_sdl2.handle_event(e)) return;
    SDL_Keycode key = e.key.keysym.sym;
    uint16_t mod = e.key.keysym.mod;
    bool alt = mod & ORBWIN::MOD_ALT;
    if (e.type == SDL_KEYDOWN) {
        // Pressing Alt shows the help overlay with an empty description line.
        if (key == SDLK_LALT || key == SDLK_RALT) {
            help_overlay = 1;
            alt_held = 1;
            update_help_desc("");
            _force_present = true;
            return;
        }
        if (!alt) return;
        // Right Alt alone may be AltGr: whether this key types text decides (see text_input).
        _altgr_key = (mod & KMOD_RALT) && !(mod & KMOD_LALT) ? key : 0;
        _altgr_typed = false;
        // Ctrl+Shift+Alt+M or T opens a library folder at once on key down, unlike the other
        // shortcuts.
        if ((mod & ORBWIN::MOD_CTRL) && (mod & ORBWIN::MOD_SHIFT) && (key == SDLK_m || key == SDLK_t)) {
            ORB::the_generic_ops.open_lib_dir(key == SDLK_m ? L"kdx" : L"orbsettings", L"code");
            return;
        }
        // On key down, a shortcut only shows its description; it runs on key up.
        if (const ORBWIN::Shortcut* s = ORBWIN::find_shortcut(key); s && s->desc_en)
            update_help_desc(english() ? s->desc_en : s->desc_ja);
        return;
    }
    // Key up: the action happens while Alt is still held; releasing Alt first cancels it.
    if (!alt) {
        alt_held = 0;
        start_help_fade();
        return;
    }
    // The release of a key that AltGr used for typing is swallowed.
    if (_altgr_typed && key == _altgr_key) {
        _altgr_key = 0; // AltGr typed a character: never a shortcut
        _altgr_typed = false;
        return;
    }
    // Only keys with a shortcut entry that has a description run, and after running they start the
    // help fade.
    if (const ORBWIN::Shortcut* s = ORBWIN::find_shortcut(key); s && s->desc_en) {
        run_shortcut(key, mod);
        start_help_fade();
    }
}

// Text while Alt is held: with Right Alt alone, a character other than the key's own is
// AltGr typing ("@" from AltGr+Q on a German layout); the plain letter is Alt used as Alt.
bool app_core_sdl::altgr_text(SDL_Event& e) {
    if (!_altgr_key || !e.text.text[0]) return false;
    const char* t = e.text.text;
    // A single ASCII character equal to the lowercase key is the key's own letter, so AltGr+Q
    // typing "q" stays a shortcut, while "@" counts as typing.
    bool own = t[1] == 0 && _altgr_key < 128 && std::tolower(uint8_t(t[0])) == int(_altgr_key);
    if (own) return false;
    _altgr_typed = true;
    if (ORBCUI::the_keyboard_sdl2.handle_event(e)) show_ime(t, false);
    return true;
}

void app_core_sdl::run_shortcut(SDL_Keycode key, uint16_t mod) {
    bool shift = mod & ORBWIN::MOD_SHIFT;
    switch (key) {
    case SDLK_a:
        (shift ? ORBARD::M5.btnA_long : ORBARD::M5.btnA_pressed) = 1;
        break;
    case SDLK_s:
        (shift ? ORBARD::M5.btnB_long : ORBARD::M5.btnB_pressed) = 1;
        break;
    case SDLK_d:
        (shift ? ORBARD::M5.btnC_long : ORBARD::M5.btnC_pressed) = 1;
        break;
    case SDLK_c:
        // The request is served by s_check_clipboard at the end of the next application pass.
        ORB::the_clip.copy_request = 1;
        break;
    case SDLK_v:
        ORB::the_clip.paste.past_from_clip();
        break;
    case SDLK_f:
    case SDLK_RETURN:
        if (full_screen) {
            full_screen = 0;
            if (gWindow) SDL_SetWindowFullscreen(gWindow, 0);
        } else {
            // Shift+Alt+F records mode 2, the larger expansion; either way the window uses desktop
            // fullscreen.
            full_screen = shift ? 2 : 1;
            if (gWindow) SDL_SetWindowFullscreen(gWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        refresh_entirescreen();
        break;
    case SDLK_g:
        // Cycles through the four copy_changed_rows methods, 0 to 3.
        draw_method = (draw_method + 1) & 3;
        refresh_entirescreen();
        break;
    case SDLK_j: {
        size_index = (size_index + 1) % ORBWIN::SIZE_ROWS;
        ORBWIN::Size s = ORBWIN::size_of_row(size_index);
        if (gWindow) SDL_SetWindowSize(gWindow, s.w, s.h);
        refresh_entirescreen();
        break;
    }
    case SDLK_i:
    case SDLK_p:
        if (Serial2.is_open()) {
            // Sends three '+' characters 400 ms apart, with no wait before the first, so the whole
            // sequence takes about 800 ms.
            for (int i = 0; i < 3; ++i) {
                if (i) SDL_Delay(400);
                ORB::WrtORB('+');
            }
        }
        break;
    case SDLK_r:
        if (Serial2.is_open()) {
            Serial2.flush();
            // The port is flushed and set to 115200 baud, and after a 10 ms pause the module is
            // reset if a protocol exists.
            Serial2.set_baudrate(115200);
            SDL_Delay(10);
            if (ORB::orb_prog.protocol) ORB::orb_prog.protocol->reset_module();
        }
        break;
    case SDLK_0:
        ORB::serial2_close();
        ORB::serial_scan_ports();
        update_help_screen();
        break;
    case SDLK_l:
        if (shift)
            log_open_dir();
        else
            log_toggle();
        break;
    case SDLK_q:
        if (full_screen) {
            full_screen = 0;
            if (gWindow) SDL_SetWindowFullscreen(gWindow, 0);
        }
        g_quit_sdl_loop = 1;
        break;
    default:
        // Alt+1 selects entry 0, which matches the "Alt+%d" labels built from i+1 in the port
        // list.
        if (key >= SDLK_1 && key <= SDLK_8) {
            int n = int(key - SDLK_1);
            if (n < ORB::SerialPortEntries::ser_count) {
                char dev[ORB::SER_NAME_LEN];
                ORB::ser_copy_name(dev, ORB::SerialPortEntries::ser_devname[n]);
                ORB::serial2_open(dev);
                update_help_screen();
            }
        }
        break;
    }
}

void app_core_sdl::log_toggle() {
    bool en = english();
    // Stopping a log opens the finished file after 100 ms on a detached thread; the path is copied
    // into the thread's lambda.
    if (log.on()) {
        log.stop();
        std::string path = log.path();
        // The desktop opener is waited for: keep it off the window thread.
        std::thread([path] {
            SDL_Delay(100);
            ORB::shell_open_default(path.c_str());
        }).detach();
    } else {
        ORBSYS::OrbLocalTime now;
        now.now();
        std::string why;
        // A folder that cannot be created is reported both on stderr and in a message box, and no
        // log starts.
        if (!ORB::the_cwd.ensure_log_dir(&why)) {
            std::fprintf(stderr, "orbbench: log folder: %s\r\n", why.c_str());
            message_box(
                ((en ? "Failed to create the log folder\n" : "ログフォルダの作成に失敗しました\n") + why)
                    .c_str());
        } else if (log.start(ORB::to_utf8(ORB::the_cwd._dir_log), now) != ORBWIN::SerialLog::Start::ok) {
            message_box(en ? "Failed to create a log file" : "ログファイルの作成に失敗しました");
        }
    }
    // The port list is rebuilt so that the recording mark matches the log state.
    update_help_screen();
}

void app_core_sdl::log_open_dir() {
    if (!ORB::the_cwd.ensure_log_dir()) {
        message_box(english() ? "No dir to store log files."
                              : "ログファイルを格納するディレクトリが存在しません");
        return;
    }
    std::string dir = ORB::to_utf8(ORB::the_cwd._dir_log);
    // The folder is opened on a detached thread, so the window thread does not wait for the
    // desktop opener.
    std::thread([dir] { ORB::shell_open_default(dir.c_str()); }).detach();
}
