/*
 * Reads the command line and the .ini file into a StartPref. parse_options looks for --help and
 * --version first, then walks the option letters with OssGetopt, a getopt kept in its own object
 * so it can restart. ini_find_key takes one KEY=value line by regex, and apply_ini sets the
 * language and window position from it.
 */
#include "core/options.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#ifndef ORB_VERSION_TEXT
#define ORB_VERSION_TEXT "0"
#endif

namespace ORB {

// At the start of a word, a word without a leading dash or a lone "-" ends parsing and stays at
// optind; "--" is consumed and also ends it.
int OssGetopt::next(int argc, char* const argv[], const char* optstring) {
    optarg = nullptr;
    if (optind >= argc) return -1;
    const char* arg = argv[optind];
    if (pos == 1) {
        if (arg[0] != '-' || arg[1] == 0) return -1;
        if (std::strcmp(arg, "--") == 0) {
            ++optind;
            return -1;
        }
    }
    int c = static_cast<unsigned char>(arg[pos]);
    // ':' is never an option letter, because in optstring it marks an argument.
    const char* opt_def = (c == ':') ? nullptr : std::strchr(optstring, c);
    optopt = c;
    // For an unknown letter, optopt holds it and the scan moves to the next letter, or to the next
    // word at the end of the cluster.
    if (!opt_def) {
        if (arg[++pos] == 0) {
            ++optind;
            pos = 1;
        }
        return '?';
    }
    // The value is the rest of the word or the next word: "-x10" and "-x 10" both give "10". With
    // no next word, '?' is returned.
    if (opt_def[1] == ':') {
        if (arg[pos + 1] != 0) {
            optarg = arg + pos + 1;
        } else if (optind + 1 < argc) {
            optarg = argv[++optind];
        } else {
            ++optind;
            pos = 1;
            return '?';
        }
        ++optind;
        pos = 1;
    } else if (arg[++pos] == 0) {
        ++optind;
        pos = 1;
    }
    return c;
}

std::string usage_line(const char* prog) {
    return std::string("usage: ") + (prog ? prog : "orbbench") +
           " [-E fade(0|1)] [-R renderer(1 opengl, 3 software)] [-x posx] [-y posy] [-d serialdev]...";
}

std::string help_text() {
    return usage_line(nullptr) +
           "\nORBWAVE BENCH: workbench for ORBWAVE radio modules (viewers, firmware writer, settings).\n"
           "\n"
           "  -E 0|1       fade effect on screen changes (default 1)\n"
           "  -R 1|3       renderer: 1 OpenGL, 3 software\n"
           "  -x X, -y Y   window position\n"
           "  -d DEVICE    also offer this serial device (repeatable; /dev/ may be left out)\n"
           "  --help       print this and exit\n"
           "  --version    print the version and exit\n"
           "\n"
           "Run from its build folder, the settings file, the .ini and the log folder lie beside the\n"
           "executable. Installed, the settings file is in $XDG_CONFIG_HOME/orbbench/, the log folder\n"
           "(serial logs, sensor database, CSV exports) in $XDG_DATA_HOME/orbbench/log, and the .ini\n"
           "is the first of $XDG_CONFIG_HOME/orbbench/orbbench.ini and /etc/orbbench.ini.\n";
}

std::string version_line() { return "orbbench " ORB_VERSION_TEXT; }

OptResult parse_options(int argc, char* const argv[], StartPref& pref) {
    // Long options are only these two; anything else is left to the letters below.
    for (int i = 1; i < argc; ++i) {
        // The scan stops at "--". Before it, --help and --version are found even after letter
        // options, and the first one seen wins.
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0) return OptResult::help;
        if (std::strcmp(argv[i], "--version") == 0) return OptResult::version;
    }
    OssGetopt g;
    int c;
    while ((c = g.next(argc, argv, "E:R:x:y:d:")) != -1) {
        switch (c) {
        case 'E':
            // Non-numeric text reads as 0, so "-E off" turns the fade off and any nonzero number
            // turns it on.
            pref.fade = std::strtol(g.optarg, nullptr, 10) != 0;
            break;
        case 'R':
            pref.render_driver = int(std::strtol(g.optarg, nullptr, 10));
            break;
        case 'x':
            pref.pos_x = int(std::strtol(g.optarg, nullptr, 10));
            // Either coordinate alone sets pos_given, so the .ini then fills neither and the other
            // stays POS_UNDEFINED.
            pref.pos_given = 1;
            break;
        case 'y':
            pref.pos_y = int(std::strtol(g.optarg, nullptr, 10));
            pref.pos_given = 1;
            break;
        case 'd':
            pref.extra_devs.emplace_back(g.optarg);
            break;
        // Any '?' fails the whole parse; an unknown long option such as "--foo" arrives here as
        // the letter '-'.
        default:
            return OptResult::usage_error;
        }
    }
    return OptResult::ok;
}

std::optional<std::string> ini_find_key(const std::string& text, const std::string& key) {
    // Keys are our own fixed names; escape anyway so a key can never act as a pattern.
    std::string esc;
    for (char ch : key) {
        if (std::strchr("\\^$.|?*+()[]{}", ch)) esc += '\\';
        esc += ch;
    }
    // The key must begin the line, and the value holds only letters, digits, '_' and '-'. "LANG =
    // en # x" gives "en", while "LANGX=en" does not match LANG.
    std::regex re("^" + esc + "[ \\t]*=[ \\t]*([a-zA-Z0-9_\\-]+)");
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        std::smatch m;
        if (std::regex_search(line, m, re)) return m[1].str();
    }
    return std::nullopt;
}

std::optional<std::string> ini_read_key(const std::string& path, const std::string& key) {
    std::ifstream f(path, std::ios::binary);
    // A missing or unreadable file gives nullopt, the same as a missing key.
    if (!f) return std::nullopt;
    std::ostringstream ss;
    ss << f.rdbuf();
    return ini_find_key(ss.str(), key);
}

void apply_ini(const std::string& ini_text, StartPref& pref, int& lang) {
    auto l = ini_find_key(ini_text, "LANG");
    // The language is always set: only "en" or "EN" give 1, and any other value or no key gives 0.
    lang = (l && (*l == "en" || *l == "EN")) ? 1 : 0;
    if (!pref.pos_given) {
        if (auto x = ini_find_key(ini_text, "GEOM_X")) {
            pref.pos_x = int(std::strtol(x->c_str(), nullptr, 10));
            pref.pos_given = 1;
        }
        if (auto y = ini_find_key(ini_text, "GEOM_Y")) {
            pref.pos_y = int(std::strtol(y->c_str(), nullptr, 10));
            pref.pos_given = 1;
        }
    }
}

} // namespace ORB
