/*
 * Drives a program under a private X server by running xdotool, xclip and ImageMagick's import
 * with the DISPLAY prefix held in env, and prepares a private copy of the program whose xdg-open
 * is a script that records its argument. A Desk must find and focus the window before keys reach
 * it. Screen text is read by pressing Alt+C and reading the clipboard, which wait_text repeats
 * until a needle appears or time runs out. The free helpers poll files in fixed steps and sample a
 * process's CPU ticks over an interval.
 */
#include "desk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace orbtest {

std::string shots_dir() { return std::string(ORB_BIN_DIR) + "/screens-e2e"; }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string first_line_of(const std::string& path, int ms) {
    // Reads every 20 ms for ms/20 rounds: 5000 gives 250 reads, and an ms under 20 gives none.
    // Returns "" when no newline has been written by then.
    for (int i = 0; i < ms / 20; ++i) {
        std::string t = read_text(path);
        auto nl = t.find('\n');
        if (nl != std::string::npos) return t.substr(0, nl);
        sleep_ms(20);
    }
    return "";
}

double cpu_percent(pid_t pid, int ms) {
    const long t0 = cpu_ticks(pid);
    sleep_ms(ms);
    const long t1 = cpu_ticks(pid);
    // Ticks over ticks per second give CPU seconds, scaled to the interval. For example, 100 ticks
    // at 100 per second over 4000 ms gives 100 * 1 * 1000 / 4000 = 25 %.
    return 100.0 * double(t1 - t0) / double(sysconf(_SC_CLK_TCK)) * 1000.0 / ms;
}

Desk::Desk(const Xvfb& x, std::string shot_prefix)
    : env("DISPLAY=" + x.display() + " "), prefix(std::move(shot_prefix)) {}

std::string Desk::xdo(const std::string& args) {
    return run_capture(env + "xdotool " + args + " 2>/dev/null");
}

void Desk::alt(const std::string& key, bool shift) {
    // Shift, when asked for, goes down after Alt and comes up before it, with 50 ms pauses around
    // the key.
    xdo(std::string("keydown alt ") + (shift ? "keydown shift " : "") + "sleep 0.05 key " + key +
        " sleep 0.05 " + (shift ? "keyup shift " : "") + "keyup alt");
}

std::string Desk::copy() {
    alt("c");
    // settle_ms gives the program time to fill the clipboard before xclip reads it.
    sleep_ms(settle_ms);
    return run_capture(env + "xclip -o -selection clipboard 2>/dev/null");
}

bool Desk::wait_text(const std::string& needle, int ms, std::string* seen) {
    std::string t;
    // Each round costs a copy (settle_ms plus the commands) and then every_ms. With the defaults
    // that is at least 250 ms, so 3000 ms allows about a dozen copies. seen keeps the last text
    // even on failure, for the test's message.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         std::chrono::steady_clock::now() < end;) {
        t = copy();
        if (seen) *seen = t;
        if (t.find(needle) != std::string::npos) return true;
        sleep_ms(every_ms);
    }
    return false;
}

std::string Desk::pixels() {
    // Raw RGB of the root window's top-left corner: 640 * 480 * 3 = 921600 bytes.
    return run_capture(env + "import -window root -crop 640x480+0+0 -depth 8 rgb:- 2>/dev/null");
}

std::string Desk::shot(const std::string& name) {
    std::filesystem::create_directories(shots_dir());
    std::string path = shots_dir() + "/" + prefix + name;
    // Any dot keeps the name as given, so "graph-en-1-opening.png" gets no second extension.
    if (name.find('.') == std::string::npos) path += ".png";
    run_capture(env + "import -depth 8 -window root -crop 640x480+0+0 " + path + " 2>/dev/null");
    return path;
}

std::string Desk::find_window() {
    // Polled, not --sync: a program that never shows its window must fail the test, not hang
    // it; a search that meets a window going away while SDL starts (BadWindow) asks again.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < end; sleep_ms(100)) {
        // head -1 takes the first id when several windows carry the name; the newline is trimmed
        // below.
        std::string w = xdo("search --name 'ORBWAVE BENCH' | head -1");
        while (!w.empty() && (w.back() == '\n' || w.back() == '\r'))
            w.pop_back();
        if (!w.empty()) return w;
    }
    return "";
}

bool Desk::focus(int wait_ms) {
    win = find_window();
    if (win.empty()) return false;
    // --sync returns once the window has the focus; wait_ms then lets the program settle before
    // keys are sent.
    xdo("windowfocus --sync " + win);
    sleep_ms(wait_ms);
    return true;
}

BenchFolder::BenchFolder(bool english) {
    namespace fs = std::filesystem;
    // The copy runs from this folder, so the .ini written beside it is the one it reads.
    exe = dir.str() + "/orbbench";
    fs::copy_file(std::string(ORB_BIN_DIR) + "/orbbench", exe);
    std::ofstream(exe + ".ini") << "LANG=" << (english ? "en" : "ja") << "\n";
    fs::create_directories(dir.path() / "ORBWAVE_Bench");
    fs::create_directory_symlink(std::string(ORB_BIN_DIR) + "/ORBWAVE_Bench/MANUAL",
                                 dir.path() / "ORBWAVE_Bench" / "MANUAL");
    log = dir.str() + "/log";
    fs::create_directories(log);
    fs::create_directories(dir.path() / "bin");
    opened = dir.str() + "/opened.txt";
    const std::string fake = dir.str() + "/bin/xdg-open";
    // Each call appends its first argument as one line of opened.txt, which opened_lines reads
    // back.
    std::ofstream(fake) << "#!/bin/sh\necho \"$1\" >> '" << opened << "'\n";
    // The script must be executable for a PATH lookup to run it.
    chmod(fake.c_str(), 0755);
}

std::vector<std::string> BenchFolder::opened_lines() const {
    std::vector<std::string> out;
    std::ifstream f(opened);
    for (std::string l; std::getline(f, l);)
        out.push_back(l);
    return out;
}

bool BenchFolder::wait_opened(size_t n, int ms) const {
    // Rereads the file every 50 ms for ms/50 rounds. A file not yet written reads as no lines.
    for (int i = 0; i < ms / 50; ++i) {
        if (opened_lines().size() >= n) return true;
        sleep_ms(50);
    }
    return false;
}

std::vector<std::string> BenchFolder::logs(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(log))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
    return out;
}

} // namespace orbtest
