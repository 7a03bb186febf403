// The X desk an end-to-end test works at: keys through xdotool, Alt+C copies of the current
// screen read back from the clipboard, screenshots, and a process's share of a core.
#pragma once
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace orbtest {

// Where the suites leave their screenshots (looked at by people, not compared).
std::string shots_dir();
void sleep_ms(int ms);
// The first line written to `path` (a simulator's --print-pty file), waiting up to `ms`.
std::string first_line_of(const std::string& path, int ms);
// Share of one core `pid` used over the next `ms` milliseconds.
double cpu_percent(pid_t pid, int ms);

class Desk {
  public:
    // Screenshots are named <prefix><name>.png.
    explicit Desk(const Xvfb& x, std::string shot_prefix = "");
    std::string xdo(const std::string& args);
    // Alt held around the key and released last, as a person types a shortcut.
    void alt(const std::string& key, bool shift = false);
    // Copies the current screen's main text and reads it back from the clipboard.
    std::string copy();
    // Copies until the text holds `needle` or `ms` have passed.
    bool wait_text(const std::string& needle, int ms, std::string* seen = nullptr);
    // The window's 640 x 480 pixels, three bytes each.
    std::string pixels();
    // A name without an extension is saved as PNG; returns the file's path.
    std::string shot(const std::string& name);
    // The program's window id, or "" when none appears within 10 s.
    std::string find_window();
    // Finds the program's window and gives it the keyboard.
    bool focus(int wait_ms = 300);

    std::string env; // "DISPLAY=:N " for command lines
    std::string win; // the window's id once focus() found it
    std::string prefix;
    int settle_ms = 150; // from Alt+C to reading the clipboard
    int every_ms = 100;  // between copies while waiting
};

// The program copied into a folder of its own, so its .ini (the language), settings file and
// log/ are the test's; the manual is linked in, and bin/ holds a recording xdg-open to put
// first on PATH.
struct BenchFolder {
    explicit BenchFolder(bool english);
    // What the stand-in opener was handed, one line per call.
    std::vector<std::string> opened_lines() const;
    bool wait_opened(size_t n, int ms) const;
    // Files in log/ whose names start with `prefix`.
    std::vector<std::string> logs(const std::string& prefix) const;

    TempDir dir;
    std::string exe, opened, log;
};

} // namespace orbtest
