/*
 * Checks a firmware image file before it is written, maps model numbers to names, composes the
 * make command lines, and reads make's output and its error log line by line into small structures
 * a screen can summarise. Both line readers look only at the first SUMMARY_SCAN_BYTES of a line.
 * classify_make_line matches by hand, while summarise_error_line uses five expressions compiled
 * once and picked by index. Text kept for display goes through utf8_cut so it ends on a character
 * boundary.
 */
#include "firmware/firm_tools.h"

#include <sys/stat.h>

#include <regex>
#include <string_view>

namespace ORB {

const char* const STR_BUILD_ERROR_LOG = "builderr.log";
const wchar_t* const WSTR_BUILD_ERROR_LOG = L"builderr.log";

ImageCheck image_check(const std::string& native) {
    struct stat st {};
    // stat follows a symbolic link, so a link to a regular file of the right size passes; an empty
    // name fails before any system call.
    if (native.empty() || ::stat(native.c_str(), &st) != 0) return ImageCheck::MISSING;
    if (!S_ISREG(st.st_mode)) return ImageCheck::NOT_REGULAR;
    // The limits are cast to off_t so the comparison stays signed, like st_size.
    if (st.st_size < off_t(IMAGE_MIN_SIZE)) return ImageCheck::TOO_SMALL;
    if (st.st_size > off_t(IMAGE_MAX_SIZE)) return ImageCheck::TOO_LARGE;
    return ImageCheck::OK;
}

const char* image_check_text(ImageCheck c) {
    switch (c) {
    case ImageCheck::OK:
        return "ok";
    case ImageCheck::MISSING:
        return "missing";
    case ImageCheck::NOT_REGULAR:
        return "not a regular file";
    case ImageCheck::TOO_SMALL:
        return "no image behind the 4-byte header";
    case ImageCheck::TOO_LARGE:
        // IMAGE_MAX_SIZE is 0x80000, the same 524288 bytes this text names.
        return "larger than 524288 bytes";
    }
    return "?";
}

const char* model_label(int model) {
    switch (model) {
    case 1:
    case 3:
        // The name is wrapped in terminal colour escapes, so it only looks right on a terminal
        // that understands them.
        return "\033[44mMAPLE\033[0m";
    case 2:
    case 4:
        return "\033[41mCEDAR\033[0m";
    default:
        return "NONE";
    }
}

const char* model_keyword(int model) {
    switch (model) {
    case 1:
    case 3:
        return "MAPLE";
    case 2:
    case 4:
        return "CEDAR";
    default:
        return "UNDEF";
    }
}

MakeCommands build_make_commands(int jobs, int cpu_count, int modtype, bool disable_lto) {
    int j = jobs;
    // For example, jobs 0 with 8 processors gives -j7, with 2 processors -j2, and with 1 processor
    // no -j option at all.
    if (j == 0) j = cpu_count > 3 ? cpu_count - 1 : cpu_count;
    std::string base = "make";
    if (j > 1) base += " -j" + std::to_string(j);
    base += " USE_APPDEPS=0";
    if (modtype == 1 || modtype == 3)
        base += " ORBWAVE=MAPLE";
    else if (modtype == 2 || modtype == 4)
        base += " ORBWAVE=CEDAR";
    MakeCommands c;
    c.clean = base + " USE_APPDEPS=0 clean";
    // With jobs 0, 8 processors, modtype 1 and LTO disabled this gives "make -j7 USE_APPDEPS=0
    // ORBWAVE=MAPLE DISABLE_LTO=1 2>builderr.log".
    c.build = base + (disable_lto ? " DISABLE_LTO=1" : "") + " 2>" + STR_BUILD_ERROR_LOG;
    return c;
}

namespace {
const std::regex& re(int which) {
    // A function-local static, so the expressions are compiled once, on the first call, however
    // many lines are summarised.
    static const std::regex all[] = {
        std::regex(R"(error\:)"),
        std::regex(
            R"(([a-zA-Z0-9_\-]+)\.([cC]|[cC][pP][pP]|[hH]|[hH][pP][pP])\:([0-9]+)\:([0-9]+)\:[ \t](fatal error|error):[ \t](.+))"),
        std::regex(R"((\: undefined reference to )(.+))"),
        std::regex(R"((\: multiple definition of )(.+))"),
        std::regex(R"(warning\:)"),
    };
    return all[which];
}
// These values index the array in re(), so their order must match the order of the expressions
// there.
enum { RE_ERROR, RE_COMPILER, RE_UNDEF, RE_MULTI, RE_WARN };
} // namespace

std::string utf8_cut(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    size_t n = max;
    // Step back over continuation bytes to the start of the cut character.
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

namespace {
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_ci(char c, char lower) { return c == lower || c == char(lower - 'a' + 'A'); }

// "/<name>.c ..." or "/<name>.cpp ..." (either case), the first one in the line.
bool find_source(std::string_view l, std::string& base, std::string& ext) {
    // Each '/' is tried in turn: in "Compiling ../src/main.cpp ..." the "src" after the first one
    // is followed by '/', not '.', so the next one yields base "main" and ext "cpp".
    for (size_t i = l.find('/'); i != std::string_view::npos; i = l.find('/', i + 1)) {
        size_t j = i + 1;
        while (j < l.size() && name_char(l[j]))
            ++j;
        if (j == i + 1 || j + 1 >= l.size() || l[j] != '.' || !is_ci(l[j + 1], 'c')) continue;
        size_t k = j + 2; // after "c"
        if (l.substr(k, 4) != " ...") {
            if (k + 1 >= l.size() || !is_ci(l[k], 'p') || !is_ci(l[k + 1], 'p') ||
                l.substr(k + 2, 4) != " ...")
                continue;
            k += 2;
        }
        base.assign(l.substr(i + 1, j - i - 1));
        ext.assign(l.substr(j + 1, k - j - 1));
        return true;
    }
    return false;
}

// "!!!TARGET=<name>.bin" (any case of "bin"), the first one in the line.
bool find_target(std::string_view l, std::string& name) {
    constexpr std::string_view kTag = "!!!TARGET=";
    for (size_t i = l.find(kTag); i != std::string_view::npos; i = l.find(kTag, i + 1)) {
        size_t s = i + kTag.size(), j = s;
        while (j < l.size() && name_char(l[j]))
            ++j;
        // The "bin" letters must fit inside the line; the name kept includes the extension in its
        // own case, so "!!!TARGET=app.BIN" gives "app.BIN".
        if (j == s || j + 3 >= l.size() || l[j] != '.' || !is_ci(l[j + 1], 'b') || !is_ci(l[j + 2], 'i') ||
            !is_ci(l[j + 3], 'n'))
            continue;
        name.assign(l.substr(s, j + 4 - s));
        return true;
    }
    return false;
}
} // namespace

// make prints a line per file: matched by hand, as this runs for every line of a build.
MakeLine classify_make_line(const std::string& whole) {
    MakeLine m;
    // A view, so cutting the line costs no copy.
    const std::string_view line = std::string_view(whole).substr(0, SUMMARY_SCAN_BYTES);
    if (line.starts_with("Compiling")) {
        m.compile = true;
        if (find_source(line, m.base, m.ext))
            m.source = true;
        else if (line.find("-Wl,--gc-sections") != std::string_view::npos)
            m.linking = true;
    }
    // Checked on every line, not only on "Compiling" lines.
    m.target = find_target(line, m.target_name);
    return m;
}

ErrorLine summarise_error_line(const std::string& whole) {
    ErrorLine e;
    // Copied into a string because std::smatch needs std::string iterators.
    std::string line = whole.size() > SUMMARY_SCAN_BYTES ? whole.substr(0, SUMMARY_SCAN_BYTES) : whole;
    std::smatch g;
    if (std::regex_search(line, re(RE_ERROR))) {
        e.kind = ErrorLine::ERROR;
        // Groups: 1 file name, 2 extension, 3 line number, 4 column, 5 severity, 6 message; the
        // column and severity are not kept.
        if (std::regex_search(line, g, re(RE_COMPILER))) {
            e.kind = ErrorLine::COMPILER_ERROR;
            e.file = g[1];
            e.ext = g[2];
            e.line = g[3];
            e.message = utf8_cut(g[6], SUMMARY_CUT_BYTES);
        }
    } else if (std::regex_search(line, g, re(RE_UNDEF))) {
        e.kind = ErrorLine::UNDEFINED;
        e.symbol = utf8_cut(g[2], SUMMARY_CUT_BYTES);
    } else if (std::regex_search(line, g, re(RE_MULTI))) {
        e.kind = ErrorLine::MULTIPLE;
        e.symbol = utf8_cut(g[2], SUMMARY_CUT_BYTES);
    } else if (std::regex_search(line, re(RE_WARN))) {
        e.kind = ErrorLine::WARNING;
    }
    return e;
}

std::wstring parent_folder(const std::wstring& path) {
    std::wstring p = path;
    if (p.size() > 1 && (p.back() == L'/' || p.back() == L'\\')) p.pop_back();
    size_t sep = p.find_last_of(L"/\\");
    if (sep == std::wstring::npos) return std::wstring();
    // A folder directly under the root keeps the root separator, so "/x" gives "/", not "".
    if (sep == 0) return p.substr(0, 1);
    return p.substr(0, sep);
}

} // namespace ORB
