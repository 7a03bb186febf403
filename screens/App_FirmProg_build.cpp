// The firmware writer's build screen: project list, make with its output followed on screen,
// the error log summary, and the hand-over of the image to the writing screen.
#include "core/app_entry.h"

#include "core/keyinput.h"
#include "firmware/cwd.h"
#include "firmware/firm_tools.h"
#include "screens/App_FirmProg_sub.h"
#include "screens/screen_keys.h"
#include "term/escseq.h"
#include "term/linux_term.h"
#include "util/printf.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <fstream>

namespace ORB {

using namespace ORBCUI;

namespace {
// Wall-clock budget for one pass of the build handler: once 4000 µs have gone by, the remaining
// make output waits for the next pass. This keeps the screen and keys responsive during a long
// build.
constexpr uint32_t kLineBudgetUs = 4000; // make output processed per pass

// Compares a whole name with `what`, ignoring case. For example, "common" matches L"COMMON", but
// "COMMONS" does not: the loop stops with i=6 while n.size() is 7.
bool name_is(const WBuf& n, const wchar_t* what) {
    size_t i = 0;
    for (; i < n.size() && what[i]; ++i)
        if (std::towupper(wint_t(n[i])) != std::towupper(wint_t(what[i]))) return false;
    return i == n.size() && !what[i];
}

// Sends each byte of `s` to the stream on its own, so a multi-byte UTF-8 sequence goes out
// unchanged.
void put_utf8(ORB::IStreamOut& o, const std::string& s) {
    for (char c : s)
        o(c);
}

// make's words and the error log's name: a build folder for its working directory.
std::string native(const WBuf& p) { return native_path(p); }

// An empty path opens nothing. With `code` set, the folder is opened through the "code" command;
// otherwise the shell's default handler opens it.
void open_dir(const WBuf& dir, bool code) {
    if (dir.size() == 0) return;
    if (code)
        shell_open_by_command(dir, L"code");
    else
        shell_open_default(dir);
}
} // namespace

// `mode` selects the title and the first handler in setup. The console terminal is hidden while
// this screen exists, and the destructor shows it again.
App_FirmProg::Screen_OpusBuild::Screen_OpusBuild(App_FirmProg& p, int m) : SubScreen(p), mode(m) {
    // What make prints reaches the console terminal only; it stays off the shell meanwhile.
    ORBTERM::con_screen().set_visible(false);
}

App_FirmProg::Screen_OpusBuild::~Screen_OpusBuild() {
    ORBTERM::con_screen().set_visible(true);
    // Clears the handler so no handler callback runs after the screen is gone.
    new_hndlr(nullptr);
}

void App_FirmProg::Screen_OpusBuild::setup() {
    const bool ja = g_lang == 0;
    P.main_area << "\033[2J";
    // Masking bit 0x10 makes both 0x1001 and 0x1011 count as Opus builds. For example, 0x1012 &
    // ~0x10 = 0x1002, which gives the ORBWAVE APPS title.
    const bool opus = (mode & ~0x10) == 0x1001;
    P.title(opus ? (ja ? L"Opus ビルド" : L"Opus build")
                 : (ja ? L"ORBWAVE APPS ビルド" : L"ORBWAVE APPS build"));
    // These two modes skip the project list and build straight away, using the _build_* names left
    // from an earlier visit.
    if (mode == 0x1011 || mode == 0x1012) {
        new_hndlr(&Screen_OpusBuild::hndlr_build);
        return;
    }
    WBuf w = make_full_path(_build_workspace, _build_project);
    if (OrbDir::is_dir(w)) {
        new_hndlr(&Screen_OpusBuild::hndlr_opusdir);
        return;
    }
    P.main_area << _build_workspace << "/" << _build_project
                << (ja ? L"が見つかりません。" : L" cannot be found.") << "\r\n";
    P.main_area.refresh();
    new_hndlr(&Screen_OpusBuild::hndlr_error);
}

// The active handler runs first, then the terminals are redrawn without forcing, so changes from
// this pass appear at once.
void App_FirmProg::Screen_OpusBuild::loop() {
    call_hndlr_loop();
    P.screen_refresh(false);
}

void App_FirmProg::Screen_OpusBuild::opusdir_update_bottom() {
    P.nav(g_lang == 0 ? L"     ↑/長押:MENU          選択/--                ↓/--"
                      : L"     ↑/Long:MENU        SELECT/--                ↓/--");
}

// ---- project list ----

void App_FirmProg::Screen_OpusBuild::hndlr_opusdir(uint32_t ev, uint32_t) {
    const bool ja = g_lang == 0;
    auto& v = P.view;
    if (ev == EV_SETUP) {
        opusdir_update_bottom();
        v.clear();
        // The two action labels ("DIR" and "?") go with action bits 1 and 2, which opusdir_key
        // turns into the C-long and B-long keys.
        v.action_flags = 3;
        v.action_text[0].redim(0);
        v.action_text[1].redim(0);
        v.action_text[0] << L"DIR";
        v.action_text[1] << L"?";
        OrbDir dir;
        WBuf w = make_full_path(_build_workspace, _build_project);
        if (dir.open(w)) {
            WBuf raw, name;
            // Only folders are listed. COMMON and SOURCE (in any case) and names starting with '.'
            // are skipped. The raw name is stored as the item's data and the display name as its
            // label.
            while (dir.get_next(raw, name, OrbDir::DIRS_ONLY)) {
                if (name_is(name, L"COMMON") || name_is(name, L"SOURCE")) continue;
                if (name.size() && name[0] == L'.') continue;
                int i = v.push_back(name.c_str());
                v.get_data(i) << raw;
            }
        }
        if (v.size() == 0) {
            P.main_area.clear_screen();
            P.main_area << "\r\n"
                        << (ja ? L" Opus/ｱﾌﾟﾘｿｰｽが見つかりません。" : L" Cannot find Opus app source files.");
            P.main_area.refresh();
            new_hndlr(&Screen_OpusBuild::hndlr_error);
            return;
        }
        // The list uses every row but the last, and starts with nothing highlighted before any
        // earlier choice is restored.
        v.sort_items(true);
        v.attach_term(P.main_area, 0, short(P.main_area.get_rows() - 1), true);
        v.top = 0;
        v.cur_row = -1;
        v.sel = -1;
        v.update_view(true);
        auto find = [&](const WBuf& label) {
            for (int i = 0; i < v.size(); ++i)
                if (same_text(v.get_label(i), label)) return i;
            return -1;
        };
        // _build_project_prev is highlighted first, so returning from a subfolder lands on it. A
        // remembered _build_name then wins. If that name is no longer listed, it is dropped, so a
        // direct build cannot use a stale name.
        if (_build_project_prev.size()) {
            int i = find(_build_project_prev);
            if (i >= 0) v.update_selection_absolute(short(i));
        }
        if (_build_name.size()) {
            int i = find(_build_name);
            if (i >= 0)
                v.update_selection_absolute(short(i));
            else
                _build_name.redim(0);
        }
        return;
    }
    if (ev != EV_LOOP) return;
    bool any = false;
    // Every pending key is drained. As soon as a key changes the handler or requests another
    // screen, the rest waits, because the list may have been rebuilt. The list is also polled with
    // -1 on a pass without keys, so it can finish a choice by itself.
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        any = true;
        if (opusdir_key(c)) return;
    }
    if (!any && v.key_event(-1) && opusdir_key(-1)) return;
}

void App_FirmProg::Screen_OpusBuild::describe_highlighted() {
    auto& v = P.view;
    if (v.sel < 0 || v.sel >= v.size()) return;
    desc.clear();
    desc.load(make_full_path(_build_workspace, _build_project, v.get_label(v.sel), L"000desc.txt"),
              uint8_t(g_lang));
    P.log_term.clear_screen();
    P.info_term << "\033[2;1H\033[K";
    if (desc.is_loaded()) {
        P.info_term << "\033[2;1H\033[30;42m\033[K " << desc.title() << "\033[0m";
        P.log_term << "\033[32m" << desc.desc() << "\033[0m";
    }
}

// Returns true only when the handler was replaced or another screen was requested. The key loop in
// hndlr_opusdir stops reading keys then.
bool App_FirmProg::Screen_OpusBuild::opusdir_key(int c) {
    auto& v = P.view;
    // -1: the list has just reported a completed choice on a pass without keys.
    if (c == -1 || v.key_event(c)) {
        if (c != -1 && v.sel >= 0) describe_highlighted();
        if (c != -1) opusdir_update_bottom();
        // List actions become key presses. They are read back on a later turn of the key loop and
        // handled by the switch below.
        if (v.action) {
            if (v.action & 1) the_keyboard().push(KEY_BUTTON_C_LONG);
            if (v.action & 2) the_keyboard().push(KEY_BUTTON_B_LONG);
            v.action = 0;
            return false;
        }
        if (v.completed) {
            v.completed = false;
            if (v.sel < 0 || v.sel >= v.size()) return false;
            const WBuf& label = v.get_label(v.sel);
            WBuf f = make_full_path(_build_workspace, _build_project, label, L"build");
            // A folder without a "build" subfolder is treated as a project group. It replaces
            // _build_project and the list reopens one level down.
            if (!OrbDir::is_dir(f)) {
                _build_project.redim(0);
                _build_project << label;
                new_hndlr(&Screen_OpusBuild::hndlr_opusdir);
                return true;
            }
            _build_name.redim(0);
            _build_name << label;
            // With open_code set to 1, nothing is built. The build folder goes to the file browser
            // instead, and the current project is kept so the list can come back to it.
            if (P.cfg.open_code != 1) {
                new_hndlr(&Screen_OpusBuild::hndlr_build);
                return true;
            }
            _build_project_prev.redim(0);
            _build_project_prev << _build_project;
            _firmfile_dir.redim(0);
            _firmfile_dir << f;
            P.request(SUB_FILES, -1);
            return true;
        }
        return false;
    }
    switch (c) {
    case KEY_ESC:
    case KEY_BUTTON_A_LONG:
        // Inside a project, ESC goes back up one level and remembers the project so it gets
        // highlighted. At the top level, it leaves this screen.
        if (_build_project.size()) {
            _build_project_prev.redim(0);
            _build_project_prev << _build_project;
            _build_project.redim(0);
            new_hndlr(&Screen_OpusBuild::hndlr_opusdir);
        } else {
            P.request(-1, -1);
        }
        return true;
    case KEY_BUTTON_B_LONG:
        if (desc.is_loaded() && desc.url().size()) shell_open_help(desc.url().c_str());
        break;
    case KEY_BUTTON_C_LONG:
        if (v.sel >= 0 && v.sel < v.size())
            open_dir(make_full_path(_build_workspace, _build_project, v.get_label(v.sel)),
                     P.cfg.open_code == 1);
        break;
    default:
        push_list_button_key(c);
        break;
    }
    return false;
}

// ---- build ----

void App_FirmProg::Screen_OpusBuild::hndlr_build(uint32_t ev, uint32_t) {
    const bool ja = g_lang == 0;
    auto& m = P.main_area;
    if (ev == EV_SETUP) {
        // Setup cleans the project with a blocking shell command, then starts the build through
        // the pipe. If either the folder change or the start fails, a 3 s pause follows, and when
        // it ends the list returns.
        P.nav(ja ? L"     --/長押:MENU         ﾋﾞﾙﾄﾞ/--                --/--"
                 : L"     --/Long:MENU         BUILD/--                --/--");
        target.redim(0); // a silent build must not hand over an older image
        building = false;
        lines_seen = 0;
        build_dir = make_full_path(_build_workspace, _build_project, _build_name, L"build");
        auto cannot_start = [&] {
            m << "\r\n\033[7m" << (ja ? L"ビルドが開始できません" : L"Cannot start build...") << "\033[0m";
            timer.begin(3000);
        };
        // make runs only inside the build folder.
        if (_build_name.size() == 0 || !OrbDir::is_dir(build_dir) || !the_cwd.change_dir(build_dir)) {
            cannot_start();
            return;
        }
        // The clean and build commands are built from the configured job count, the CPU count, the
        // module type and the LTO setting.
        MakeCommands cmd = build_make_commands(P.cfg.make_jobs, ORBSYS::Get_CPU_COUNT(), _firmfile_modtype,
                                               P.cfg.disable_lto != 0);
        screen_set_busy();
        spawn_shell_and_wait(cmd.clean.c_str());
        screen_unset_busy();
        if (!pipe.start(cmd.build.c_str())) {
            cannot_start();
            return;
        }
        m.clear_screen();
        P.log_term.clear_screen();
        m << (ja ? L"compiling(コンパイル中)" : L"compiling...");
        timer.stop();
        building = true;
        return;
    }
    if (ev == EV_EXIT) {
        // The working directory goes back to the program's folder, and the pipe is closed even if
        // make is still running.
        the_cwd.change_dir(the_cwd._dir_exe);
        timer.stop();
        pipe.close();
        building = false;
        return;
    }
    if (building) {
        pipe.pump();
        const auto t0 = std::chrono::steady_clock::now();
        size_t n = 0;
        for (;;) {
            // `batch` only grows when the lines read in this pass outnumber its strings, so the
            // strings are reused from pass to pass. The clock is read every 16 lines, when n is
            // 16, 32 and so on.
            if (n == batch.size()) batch.emplace_back();
            if (!pipe.next_line(batch[n])) break;
            ++lines_seen;
            handle_make_line(batch[n++]);
            if ((n & 15) == 0 &&
                std::chrono::steady_clock::now() - t0 > std::chrono::microseconds(kLineBudgetUs))
                break;
        }
        echo_to_console(n);
        // The exit status is checked only after every line of this pass has been drawn, so the
        // last output appears before the summary.
        if (pipe.finished()) finish_build();
        return;
    }
    // Without a running build, keys count only while the pause timer runs. That is after a failure
    // (3 s or 60 s) or after a success for module types 3 and 4 (10 s). CR or B starts the build
    // again, and ESC goes back to the list.
    if (!timer.running) return;
    if (timer.passed()) {
        timer.stop();
        new_hndlr(&Screen_OpusBuild::hndlr_opusdir);
        return;
    }
    int c = the_keyboard().get_a_byte();
    switch (c) {
    case KEY_CR:
    case KEY_BUTTON_B:
        new_hndlr(&Screen_OpusBuild::hndlr_build);
        return;
    case KEY_ESC:
    case KEY_BUTTON_A_LONG:
        new_hndlr(&Screen_OpusBuild::hndlr_opusdir);
        return;
    case KEY_BUTTON_C:
        // C opens the error log in the build folder. C-long opens the project folder one level
        // above it.
        shell_open_default(make_full_path(build_dir, WSTR_BUILD_ERROR_LOG));
        break;
    case KEY_BUTTON_C_LONG:
        open_dir(make_full_path(build_dir, L".."), P.cfg.open_code == 1);
        break;
    default:
        break;
    }
}

void App_FirmProg::Screen_OpusBuild::handle_make_line(const std::string& line) {
    if (line.empty()) return;
    const bool ja = g_lang == 0;
    MakeLine k = classify_make_line(line);
    // Each source file being compiled adds one dot to the main area and a line "base.ext" to the
    // log.
    if (k.compile) {
        if (k.source) {
            P.main_area << ".";
            P.log_term << "\r\n ";
            put_utf8(P.log_term, k.base);
            P.log_term << ".";
            put_utf8(P.log_term, k.ext);
        } else if (k.linking) {
            P.main_area << "\r\n" << (ja ? L"linking(リンク中)" : L"linking...");
        }
    }
    // The last target name reported by make is the one handed over in finish_build.
    if (k.target) {
        target.redim(0);
        target << k.target_name.c_str();
    }
}

// The console shows the last lines only: a plain line (no control bytes, so it only prints
// and scrolls) with a screenful of lines after it in the same pass would scroll away unseen,
// so it is not drawn at all.
void App_FirmProg::Screen_OpusBuild::echo_to_console(size_t n) {
    auto& con = ORBTERM::con_screen();
    // Lines before `shown` have at least a screenful of printed lines after them.
    size_t shown = n;
    for (size_t after = 0; shown > 0 && after < size_t(con.get_rows()); --shown)
        after += !batch[shown - 1].empty();
    for (size_t i = 0; i < n; ++i) {
        const std::string& l = batch[i];
        if (l.empty()) continue;
        // Lines with control bytes are always sent, since escape sequences in them may change the
        // console state.
        if (i < shown &&
            std::none_of(l.begin(), l.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; }))
            continue;
        put_utf8(con, l);
        con << "\r\n";
    }
}

void App_FirmProg::Screen_OpusBuild::summarise_log() {
    const bool ja = g_lang == 0;
    auto& m = P.main_area;
    auto& log = P.log_term;
    auto& con = ORBTERM::con_screen();
    // A missing log file leaves the summary out without a message.
    std::ifstream in(native(make_full_path(build_dir, WSTR_BUILD_ERROR_LOG)), std::ios::binary);
    if (!in) return;
    auto con_error = [&](const std::string& l) {
        con << "\033[31;47m";
        put_utf8(con, l);
        con << "\033[0m\r\n";
    };
    for (std::string l; std::getline(in, l);) {
        // Up to two line-end bytes are stripped, which covers a trailing "\r\n".
        for (int i = 0; i < 2 && !l.empty() && (l.back() == '\r' || l.back() == '\n'); ++i)
            l.pop_back();
        ErrorLine e = summarise_error_line(l);
        switch (e.kind) {
        // A compiler error shows its location and message in both the main area and the log. The
        // console gets the whole line in red on white.
        case ErrorLine::COMPILER_ERROR: {
            auto where = [&](ORB::IStreamOut& o) {
                o << "\033[31;40m";
                put_utf8(o, e.file);
                o << ".";
                put_utf8(o, e.ext);
                o << "\033[0m:";
                put_utf8(o, e.line);
                o << " ";
                put_utf8(o, e.message);
            };
            m << "\r\n>> ";
            where(m);
            log << "\r\n>> \033[30;41mERROR:";
            where(log);
            con_error(l);
            break;
        }
        case ErrorLine::ERROR:
            con_error(l);
            break;
        case ErrorLine::UNDEFINED:
        case ErrorLine::MULTIPLE:
            m << "\r\n>> \033[33;40m"
              << (e.kind == ErrorLine::UNDEFINED ? (ja ? L"ﾘﾝｶ:未定義:" : L"Linker:Undef:")
                                                 : (ja ? L"ﾘﾝｶ:複数定義:" : L"Linker:MultiDefs:"))
              << "\033[0m";
            put_utf8(m, e.symbol);
            con_error(l);
            break;
        case ErrorLine::WARNING:
            con << "\033[33;40m";
            put_utf8(con, l);
            con << "\033[0m\r\n";
            break;
        case ErrorLine::PLAIN:
            put_utf8(con, l);
            con << "\r\n";
            break;
        }
    }
}

void App_FirmProg::Screen_OpusBuild::finish_build() {
    const bool ja = g_lang == 0;
    building = false;
    summarise_log();
    auto& m = P.main_area;
    // On failure, no image is handed over, and the message stays for 60 s or until a key is
    // pressed.
    if (pipe.exit_status() != 0) {
        m << "\r\n\033[7m" << (ja ? L"ビルド中にエラーを検出しました。" : L"Error detected during build.")
          << "\033[0m";
        timer.begin(60000);
        return;
    }
    // The build folder and the target become the image to write. Both the file name and the
    // displayed name come from `target`.
    _firmfile_dir.redim(0);
    _firmfile_dir << build_dir;
    _firmfile_name.redim(0);
    _firmfile_name << target;
    _firmfile_disp.redim(0);
    _firmfile_disp << target;
    // Module types 3 and 4 stop here with a success message. Every other type leaves at once, with
    // result 1, for change_app to pick the next screen.
    if (_firmfile_modtype == 3 || _firmfile_modtype == 4) {
        timer.begin(10000);
        m << "\r\n\033[7m" << (ja ? L"ビルドが成功しました。" : L"Build Successed.") << "\033[0m";
        return;
    }
    P.request(-1, 1);
}

// ---- error pause ----

void App_FirmProg::Screen_OpusBuild::hndlr_error(uint32_t ev, uint32_t) {
    // After 3 s, or on ESC, B or A-long, this screen is left. Other keys are read and thrown away.
    if (ev == EV_SETUP) {
        timer.begin(3000);
        return;
    }
    if (ev != EV_LOOP) return;
    if (timer.passed()) {
        timer.stop();
        P.request(-1, -1);
        return;
    }
    for (int c; (c = the_keyboard().get_a_byte()) != -1;) {
        if (c == KEY_ESC || c == KEY_BUTTON_B || c == KEY_BUTTON_A_LONG) {
            P.request(-1, -1);
            return;
        }
    }
}

} // namespace ORB
