/*
 * Works out once, through OrbCwd::begin, where the program's files lie, then prints what it found.
 * The working and executable folders come first. Next it checks whether the executable sits in an
 * install prefix's bin, which picks between folders beside it and the XDG configuration and data
 * folders. Then come the SDK folder, its ORBNET library, the exported environment, and the
 * workspace, log and docs folders, each step reading fields set before it. ini_path,
 * ensure_log_dir, check_kdsdk_rootdir and open_lib_dir use those fields afterwards.
 */
#include "firmware/cwd.h"

#include "core/app_entry.h"
#include "core/appdefs.h"
#include "core/options.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <regex>

const char* orbsettings_save_filepath = nullptr;

namespace ORB {

OrbCwd the_cwd;
app_core_generic_procs the_generic_ops;

namespace {

WBuf from_utf8(const std::string& s) {
    WBuf w;
    w << s.c_str();
    return w;
}

bool has_dir(const WBuf& base, const wchar_t* sub) { return OrbDir::is_dir(make_full_path(base, sub)); }

#ifndef ORB_INSTALL_PREFIX
#define ORB_INSTALL_PREFIX "/usr/local"
#endif

// $VAR when it holds an absolute path, else $HOME/fallback.
std::string xdg_dir(const char* var, const char* fallback) {
    // A relative or empty value is ignored: with XDG_CONFIG_HOME unset and HOME=/home/u the result
    // is /home/u/.config, and with HOME unset as well it is /.config.
    const char* v = std::getenv(var);
    if (v && v[0] == '/') return v;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/" + fallback;
}

// Errors are not reported; success means the folder exists afterwards, so an already existing
// folder also counts.
bool make_dirs(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::is_directory(dir, ec);
}

} // namespace

std::string OrbCwd::exe_path() const {
    // exe_path_source, when set, replaces the /proc lookup.
    if (exe_path_source) return exe_path_source();
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the returned length sizes the string; a failure gives
    // an empty path.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, size_t(n));
}

void OrbCwd::_print_var(const char* name, const WBuf& value) { _print_var(name, to_utf8(value).c_str()); }
void OrbCwd::_print_var(const char* name, const char* value) {
    std::printf("%s: %s\n", name, value ? value : "");
}

void OrbCwd::begin() {
    // 1. working directory at start
    {
        char buf[PATH_MAX];
        // If getcwd fails, both folders are left empty.
        std::string cwd = getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
        _dir_cur = from_utf8(cwd);
        _dir_launch = _dir_cur;
    }
    // 2. executable folder and name; an installer-style ".run" ending is dropped
    {
        WBuf exe = from_utf8(exe_path());
        uint32_t sep = find_last_pathsep(exe);
        _dir_exe.redim(0);
        _filename_exe.redim(0);
        // When find_last_pathsep returns the full length, no separator was found, so the whole
        // path is the name.
        if (sep == exe.size()) {
            _filename_exe = exe;
        } else {
            for (uint32_t i = 0; i < sep; ++i)
                _dir_exe.push_back(exe[i]);
            for (uint32_t i = sep + 1; i < exe.size(); ++i)
                _filename_exe.push_back(exe[i]);
        }
        uint32_t n = _filename_exe.size();
        // Requiring more than 4 characters keeps a name that is only ".run". The match ignores
        // case, so "orbbench.RUN" becomes "orbbench".
        if (n > 4) {
            const wchar_t* tail = _filename_exe.data() + n - 4;
            bool run = true;
            for (int i = 0; i < 4 && run; ++i)
                run = std::towupper(wint_t(tail[i])) == wint_t(L".RUN"[i]);
            if (run) _filename_exe.redim(n - 4);
        }
    }
    // 3. settings save file beside the executable, or in the user's configuration folder
    _installed =
        is_installed_dir(to_utf8(_dir_exe), install_prefix.empty() ? ORB_INSTALL_PREFIX : install_prefix);
    // Installed, the application files are under <exe>/../share/doc/orbbench; otherwise under
    // ORBWAVE_Bench beside the executable.
    _dir_app_loc = _installed ? make_full_path(_dir_exe, "..", "share", "doc", "orbbench")
                              : make_full_path(_dir_exe, L"ORBWAVE_Bench");
    _dir_config.redim(0);
    if (_installed) {
        std::string cfg = xdg_dir("XDG_CONFIG_HOME", ".config") + "/orbbench";
        // A failed creation is only reported; the path is used anyway.
        if (!make_dirs(cfg)) std::fprintf(stderr, "orbbench: cannot create %s\n", cfg.c_str());
        _dir_config = from_utf8(cfg);
    }
    {
        // The save file is the executable name plus ".sav". For /usr/local/bin/orbbench with the
        // default prefix, it is $XDG_CONFIG_HOME/orbbench/orbbench.sav.
        std::string p = to_utf8(_installed ? _dir_config : _dir_exe) + "/" + to_utf8(_filename_exe) + ".sav";
        _save_profile_name = reinterpret_cast<const uint8_t*>(p.c_str());
        orbsettings_save_filepath = reinterpret_cast<const char*>(_save_profile_name.c_str());
    }
    // 4. SDK, its library, environment, workspaces
    _get_sdk_dir();
    _get_sdk_orbnet_lib();
    _set_sdk_env();
    set_kdsdk_env(0, false);
    _get_wks_dir();
    // Installed, the XDG data log folder replaces whatever _get_wks_dir chose.
    if (_installed) {
        std::string log = xdg_dir("XDG_DATA_HOME", ".local/share") + "/orbbench/log";
        if (!make_dirs(log)) std::fprintf(stderr, "orbbench: cannot create %s\n", log.c_str());
        _dir_log = from_utf8(log);
    }
    // 5. report
    _print_var("_dir_sdk", _dir_sdk);
    _print_var("_save_profile_name", reinterpret_cast<const char*>(_save_profile_name.c_str()));
    _print_var("_dir_cur", _dir_cur);
    _print_var("_dir_exe", _dir_exe);
    _print_var("_filename_exe", _filename_exe);
    _print_var("_dir_launch", _dir_launch);
    _print_var("_dir_orbapps", _dir_orbapps);
    _print_var("_dir_orbnet_lib", _dir_orbnet_lib);
    _print_var("_dir_wks_opuss", _dir_wks_opuss);
    _print_var("_dir_wks_opus_extras", _dir_wks_opus_extras);
    _print_var("_dir_wks_orbapps", _dir_wks_orbapps);
    _print_var("_dir_log", _dir_log);
    _print_var("_dir_docs", _dir_docs);
    if (_installed) _print_var("_dir_config", _dir_config);
}

// Trailing slashes of the prefix are dropped before adding /bin. Prefix "/usr/local/" gives
// "/usr/local/bin", which is matched exactly or as the end of a longer path such as
// "/tmp/stage/usr/local/bin".
bool OrbCwd::is_installed_dir(const std::string& exe_dir, const std::string& prefix) {
    std::string bin = prefix;
    while (!bin.empty() && bin.back() == '/')
        bin.pop_back();
    bin += "/bin";
    if (exe_dir == bin) return true;
    // Staged copy: DESTDIR + prefix, i.e. the folder ends in the prefix's bin.
    return exe_dir.size() > bin.size() && exe_dir.compare(exe_dir.size() - bin.size(), bin.size(), bin) == 0;
}

// Not installed, the .ini lies beside the executable. Installed, the user's configuration copy is
// used when it exists, else the one in /etc.
std::string OrbCwd::ini_path() const {
    const std::string name = to_utf8(_filename_exe) + ".ini";
    if (!_installed) return to_utf8(make_full_path(_dir_exe, name));
    std::string user = to_utf8(_dir_config) + "/" + name;
    std::error_code ec;
    if (std::filesystem::exists(user, ec)) return user;
    return "/etc/" + name;
}

bool OrbCwd::change_dir(const WBuf& dir) {
    std::string p = native_path(dir);
    // An empty native path fails without calling chdir.
    return !p.empty() && chdir(p.c_str()) == 0;
}

// The configuration key "KDSDK" of the .ini, else "KDSDK".
std::string OrbCwd::sdk_folder_name() const {
    if (auto v = ini_read_key(ini_path(), "KDSDK")) return *v;
    return "KDSDK";
}

// Tries the named folder under the working directory, then under the executable folder (both need
// ORBNET and ChipLib). Next come the executable folder itself and its parent (ChipLib is enough),
// then $KDSDK_ROOT. The first match wins; with none, _dir_sdk stays empty.
void OrbCwd::_get_sdk_dir() {
    _dir_sdk.redim(0);
    const std::string name = sdk_folder_name();
    auto full_sdk = [](const WBuf& d) { return has_dir(d, L"ORBNET") && has_dir(d, L"ChipLib"); };

    WBuf c1 = make_full_path(_dir_cur, name);
    if (full_sdk(c1)) {
        _dir_sdk = c1;
        return;
    }
    WBuf c2 = make_full_path(_dir_exe, name);
    if (full_sdk(c2)) {
        _dir_sdk = c2;
        return;
    }
    if (has_dir(_dir_exe, L"ChipLib")) {
        _dir_sdk = make_full_path(_dir_exe);
        return;
    }
    WBuf parent = make_full_path(_dir_exe, "..");
    if (has_dir(parent, L"ChipLib")) {
        _dir_sdk = parent;
        return;
    }
    const char* env = std::getenv("KDSDK_ROOT");
    if (env && *env) {
        std::string v = env;
        // One trailing slash is removed, except from a root of just "/".
        if (v.size() > 1 && v.back() == '/') v.pop_back();
        WBuf c5 = from_utf8(v);
        if (full_sdk(c5)) _dir_sdk = c5;
    }
}

void OrbCwd::_get_sdk_orbnet_lib() {
    WBuf orbnet = make_full_path(_dir_sdk, "ORBNET");
    std::ifstream f(native_path(make_full_path(orbnet, "usever.mk")), std::ios::binary);
    if (f) {
        // Only the first ORBNET_DIR line counts. "ORBNET_DIR = mylib" selects ORBNET/mylib when
        // that folder exists; otherwise the search stops and "current" is used, as it is when the
        // file is missing.
        static const std::regex re("^ORBNET_DIR[ \t]*=[ \t]*([a-zA-Z0-9_\\-]+)");
        std::string line;
        while (std::getline(f, line)) {
            ORBUTILS::remove_endl(line);
            std::smatch m;
            if (std::regex_search(line, m, re)) {
                WBuf sub = make_full_path(orbnet, m[1].str());
                if (OrbDir::is_dir(sub)) {
                    _dir_orbnet_lib = sub;
                    return;
                }
                break;
            }
        }
    }
    _dir_orbnet_lib = make_full_path(orbnet, "current");
}

void OrbCwd::_set_sdk_env() {
    // Both paths are exported with a trailing slash, and LANG is forced to C for this process and
    // what it starts.
    std::string root = to_utf8(_dir_sdk) + "/";
    std::string lib = to_utf8(_dir_orbnet_lib) + "/";
    setenv("KDSDK_ROOT", root.c_str(), 1);
    _print_var("KDSDK_ROOT", root.c_str());
    setenv("KDSDK_ORBNET_LIBSRC", lib.c_str(), 1);
    _print_var("KDSDK_ORBNET_LIBSRC", lib.c_str());
    setenv("LANG", "C", 1);
    _print_var("LANG", "C");
}

// A nonzero request is used as is. Otherwise one processor is left free from 4 up: 8 gives 7, 3
// gives 3, and the result is never below 1.
int OrbCwd::make_jobs(uint8_t jobs) {
    if (jobs) return jobs;
    int n = ORBSYS::Get_CPU_COUNT();
    if (n >= 4) --n;
    return n < 1 ? 1 : n;
}

void OrbCwd::set_kdsdk_env(uint8_t jobs, bool disable_lto) {
    char v[16];
    std::snprintf(v, sizeof v, "-j%d", make_jobs(jobs));
    setenv("KDSDK_MAKE_JOBS", v, 1);
    // With false nothing is unset, so an earlier DISABLE_LTO setting stays.
    if (disable_lto) setenv("KDSDK_MAKE_DISABLE_LTO", "DISABLE_LTO=1", 1);
}

void OrbCwd::_get_wks_dir() {
    WBuf sdk_parent = make_full_path(_dir_sdk, "..");
    // First candidate that is a folder, else the last one.
    auto pick = [](WBuf& out, std::initializer_list<const WBuf*> bases,
                   std::initializer_list<const wchar_t*> names) {
        WBuf cand;
        // Names are the outer loop, so the first name is tried under every base before the second.
        // When nothing exists, out gets the last name under the last base, e.g.
        // _dir_sdk/Opus_samples for the Opus workspace.
        for (const wchar_t* n : names) {
            for (const WBuf* b : bases) {
                cand = make_full_path(*b, n);
                if (OrbDir::is_dir(cand)) {
                    out = cand;
                    return;
                }
            }
        }
        out = cand;
    };
    pick(_dir_orbapps, {&_dir_launch, &_dir_exe, &sdk_parent, &_dir_sdk}, {L"BIN"});
    pick(_dir_log, {&_dir_launch, &_dir_exe, &sdk_parent, &_dir_sdk}, {L"log"});
    // None exists yet (a fresh install): the one beside the executable, made when needed.
    if (!OrbDir::is_dir(_dir_log)) _dir_log = make_full_path(_dir_exe, L"log");
    pick(_dir_docs, {&_dir_sdk, &_dir_exe, &_dir_launch}, {L"docs"});
    pick(_dir_wks_opuss, {&_dir_launch, &_dir_exe, &sdk_parent, &_dir_sdk}, {L"Wks_Opuss", L"Opus_samples"});
    pick(_dir_wks_opus_extras, {&_dir_launch, &_dir_exe, &sdk_parent, &_dir_sdk}, {L"Opus_extras"});
    pick(_dir_wks_orbapps, {&_dir_launch, &_dir_exe, &sdk_parent, &_dir_sdk}, {L"Wks_OrbApps"});
}

void OrbCwd::check_kdsdk_rootdir() {
    bool bad = false;
    // Only ASCII letters, digits, '_', '-', '.' and '/' pass. A space or any non-ASCII character
    // triggers the warning, and an empty _dir_sdk never does.
    for (wchar_t c : _dir_sdk) {
        bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                  c == L'_' || c == L'-' || c == L'.' || c == L'/';
        if (!ok) {
            bad = true;
            break;
        }
    }
    if (!bad) return;
    const bool en = g_lang == 1;
    const char* title = en ? "There is a problem with KDSDK_ROOT" : "KDSDK_ROOTに問題があります";
    std::string text =
        en ? "ORBWAVE BENCH contains spaces, symbols (_- is acceptable), and non-ASCII characters in the "
             "storage "
             "directory.\r\nBuild and other operations may not work. Change of installation location is "
             "recommended."
           : "ORBWAVE BENCH の格納ディレクトリに空白、記号(_-は可)、ASCII 以外の文字が含まれています。\r\n"
             "ビルドなどの操作が正しく動作しない場合があります。インストール場所の変更をお勧めします。";
    text += "\r\n";
    text += to_utf8(_dir_sdk);
    if (warning_box)
        warning_box(title, text.c_str());
    else
        std::fprintf(stderr, "%s\n%s\n", title, text.c_str());
}

void app_core_generic_procs::open_lib_dir(const wchar_t* name, const wchar_t* command) {
    // A null name opens the library's src folder itself; a command, when given, is used instead of
    // the default opener.
    WBuf folder = make_full_path(the_cwd._dir_orbnet_lib, L"src", name ? name : L"");
    if (command)
        shell_open_by_command(folder, command);
    else
        shell_open_default(folder);
}

} // namespace ORB

namespace ORB {
bool OrbCwd::ensure_log_dir(std::string* why) {
    // With no folder known, it fails at once with a reason.
    if (_dir_log.size() == 0) {
        if (why) *why = "no folder for logs";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(to_utf8(_dir_log), ec);
    // Success is judged by the folder existing after the attempt, so a creation error only matters
    // when the folder is still absent.
    if (OrbDir::is_dir(_dir_log)) return true;
    if (why) *why = to_utf8(_dir_log) + ": " + (ec ? ec.message() : std::string("not a folder"));
    return false;
}
} // namespace ORB
