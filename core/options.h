// Command line and the .ini file beside the executable.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ORB {

// Classic BSD-style getopt over our own state, so it can be run more than once (tests).
struct OssGetopt {
    int optind = 1;
    int optopt = 0;
    const char* optarg = nullptr;
    int pos = 1; // position inside a cluster of option letters
    // Returns the option letter, '?' for an unknown option or a missing argument, -1 at the end.
    int next(int argc, char* const argv[], const char* optstring);
};

constexpr int POS_UNDEFINED = 0x1FFF0000;

struct StartPref {
    int render_driver = 0;
    uint8_t pos_given = 0;
    int pos_x = POS_UNDEFINED;
    int pos_y = POS_UNDEFINED;
    uint8_t fade = 1;                    // -E
    std::vector<std::string> extra_devs; // -d NAME, repeatable
};

enum class OptResult { ok, usage_error, help, version };
OptResult parse_options(int argc, char* const argv[], StartPref& pref);
std::string usage_line(const char* prog);
// The --help text (usage line, options, files) and the --version line.
std::string help_text();
std::string version_line();

// The first line matching "^KEY[ \t]*=[ \t]*([a-zA-Z0-9_\-]+)" gives the value.
std::optional<std::string> ini_find_key(const std::string& text, const std::string& key);
std::optional<std::string> ini_read_key(const std::string& path, const std::string& key);

// Applies LANG and (when no position was given on the command line) GEOM_X / GEOM_Y.
void apply_ini(const std::string& ini_text, StartPref& pref, int& lang);

} // namespace ORB
