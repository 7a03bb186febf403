/*
 * Turns a help location into something the desktop can open, either a web address or a UTF-8 local
 * path. It checks that the target exists, then hands it to the desktop opener on a detached thread
 * so the application pass is not held up. open_help_async chains these steps. missing_target_line
 * builds the error line for a target that is absent.
 */
#include "screens/doc_open.h"

#include "core/appdefs.h"
#include "firmware/cwd.h"
#include "firmware/file.h"
#include "util/strings.h"

#include <filesystem>
#include <thread>

namespace ORB {

namespace {
// Case-insensitive prefix test through towupper. It returns false as soon as `s` runs out before
// the prefix does.
bool starts_with_nocase(const std::wstring& s, const wchar_t* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= s.size() || std::towupper(wint_t(s[i])) != std::towupper(wint_t(prefix[i]))) return false;
    }
    return true;
}

std::wstring from_utf8(const std::string& s) {
    WBuf b;
    b << s.c_str();
    // An empty buffer yields an empty string rather than constructing from null.
    return std::wstring(b.c_str() ? b.c_str() : L"");
}
} // namespace

std::string help_target(const wchar_t* location) {
    // A null location gives an empty target, which help_target_exists reports as missing.
    if (!location) return {};
    const std::wstring s(location);
    if (starts_with_nocase(s, L"http:") || starts_with_nocase(s, L"https:")) return to_utf8(location);
    if (starts_with_nocase(s, L"app_loc:")) {
        WBuf rest;
        // Skips the eight characters of "app_loc:", so only the part after the scheme is appended
        // to the manual folder.
        rest = s.c_str() + 8;
        return to_utf8(make_full_path(the_cwd._dir_exe, L"ORBWAVE_Bench", rest));
    }
    WBuf rest;
    rest = location;
    return to_utf8(make_full_path(the_cwd._dir_docs, rest));
}

bool help_target_exists(const std::string& target) {
    // Web targets keep the case the caller used, so an upper-case "HTTP" prefix is accepted here
    // as well.
    if (target.rfind("http:", 0) == 0 || target.rfind("https:", 0) == 0 || target.rfind("HTTP", 0) == 0)
        return true;
    // The error_code overload turns a file system error into "missing" instead of an exception.
    std::error_code ec;
    return !target.empty() && std::filesystem::exists(target, ec);
}

void open_default_async(const std::string& path) {
    // The lambda holds its own copy of the path, so the caller's string may go away before the
    // opener runs.
    std::thread([path] { shell_open_default(path.c_str()); }).detach();
}

bool open_help_async(const wchar_t* location, std::string* target) {
    std::string t = help_target(location);
    if (target) *target = t;
    if (!help_target_exists(t)) return false;
    open_default_async(t);
    return true;
}

std::wstring missing_target_line(const std::string& target, size_t max_cols) {
    const std::wstring head = g_lang == 1 ? L"Not found: " : L"見つかりません: ";
    std::wstring path = from_utf8(target);
    // Example: with g_lang 1 and max_cols 40, a 50-character path keeps its last 40-11-3=26
    // characters behind "...", giving exactly 40 columns. With the default max_cols of 0 the path
    // is never shortened.
    const size_t head_cols = g_lang == 1 ? head.size() : head.size() + 7; // the kana take two columns
    if (max_cols > head_cols + 4 && head_cols + path.size() > max_cols)
        path = L"..." + path.substr(path.size() - (max_cols - head_cols - 3));
    return head + path;
}

} // namespace ORB
