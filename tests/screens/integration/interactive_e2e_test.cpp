// The interactive-mode screen of the real program under a private X server: once against the
// module simulator (Japanese), once with the test itself playing the module on a
// pseudo-terminal and timing what arrives (English, from a copy of the program with its .ini).
#include "desk.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace orbtest;
using Clock = std::chrono::steady_clock;

namespace {
const std::string kBin = std::string(ORB_BIN_DIR) + "/orbbench";
const std::string kSim = std::string(ORB_BIN_DIR) + "/tools/modsim/orbbench-modsim";

int ms_since(Clock::time_point t) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Line `n` (from 0) of a file another process is writing.
std::string line_of(const std::string& path, int n, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
        std::string t = read_text(path);
        size_t at = 0;
        for (int k = 0; k < n && at != std::string::npos; ++k) {
            at = t.find('\n', at);
            if (at != std::string::npos) ++at;
        }
        if (at != std::string::npos) {
            auto nl = t.find('\n', at);
            if (nl != std::string::npos) return t.substr(at, nl - at);
        }
        sleep_ms(20);
    }
    return "";
}

// The simulator's control channel: one command, one line of answer.
class SimControl {
  public:
    explicit SimControl(const std::string& path) {
        if (!path.empty()) fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    ~SimControl() {
        if (fd >= 0) close(fd);
    }
    bool ok() const { return fd >= 0; }
    std::string cmd(const std::string& c) {
        const std::string line = c + "\n";
        if (write(fd, line.data(), line.size()) != ssize_t(line.size())) return "no channel";
        std::string s;
        for (char ch; poll_one(2000) && read(fd, &ch, 1) == 1 && ch != '\n';)
            if (ch != '\r') s += ch;
        return s;
    }

  private:
    bool poll_one(int ms) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }
    int fd = -1;
};

// A short click on the window's middle button (B).
void button_b(Desk& d) {
    d.xdo("mousemove 320 468 mousedown 1 sleep 0.1 mouseup 1");
    sleep_ms(450);
}

// The test's end of a pseudo-terminal: a thread notes every byte the program sends with the
// time it arrived.
class ModuleEnd {
  public:
    ModuleEnd() {
        fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (fd >= 0 && (grantpt(fd) != 0 || unlockpt(fd) != 0)) {
            close(fd);
            fd = -1;
        }
        if (fd < 0) return;
        fcntl(fd, F_SETFL, O_NONBLOCK);
        reader = std::thread([this] {
            while (!stop) {
                char b[256];
                ssize_t n = read(fd, b, sizeof b);
                const auto now = Clock::now();
                if (n > 0) {
                    std::lock_guard<std::mutex> g(m);
                    for (ssize_t i = 0; i < n; ++i)
                        got.push_back({b[i], now});
                } else {
                    sleep_ms(2);
                }
            }
        });
    }
    ~ModuleEnd() {
        stop = true;
        if (reader.joinable()) reader.join();
        if (fd >= 0) close(fd);
    }
    std::string name() const { return fd >= 0 ? std::string(ptsname(fd)).substr(5) : ""; } // "pts/N"
    void send(const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size())); }
    // Bytes that arrived after `t`, with their times in ms after `t`.
    std::vector<std::pair<char, int>> since(Clock::time_point t) {
        std::lock_guard<std::mutex> g(m);
        std::vector<std::pair<char, int>> out;
        for (auto& [c, at] : got)
            if (at >= t)
                out.push_back(
                    {c, int(std::chrono::duration_cast<std::chrono::milliseconds>(at - t).count())});
        return out;
    }
    static std::string text(const std::vector<std::pair<char, int>>& v) {
        std::string s;
        for (auto& p : v)
            s += p.first;
        return s;
    }
    int fd = -1;

  private:
    std::thread reader;
    std::atomic<bool> stop{false};
    std::mutex m;
    std::vector<std::pair<char, Clock::time_point>> got;
};

// The root menu's third entry is this screen; Return passes its introduction.
Clock::time_point open_screen(Desk& d, const std::string& shot = "") {
    d.xdo("key 3");
    sleep_ms(600);
    if (!shot.empty()) d.shot(shot);
    d.xdo("key Return");
    return Clock::now();
}
} // namespace

TEST(InteractiveEndToEnd, SimulatedModuleMenuEditAndExit) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir tmp;
    const std::string rx_log = tmp.str() + "/rx.log";
    Child sim(
        {kSim, "--print-pty", "--messages", "std", "--interval", "300", "--control", "--rx-log", rx_log}, {},
        tmp.str() + "/sim.txt");
    const std::string pty = first_line_of(tmp.str() + "/sim.txt", 5000);
    ASSERT_FALSE(pty.empty());
    SimControl ctl(line_of(tmp.str() + "/sim.txt", 1, 3000));
    ASSERT_TRUE(ctl.ok());
    const std::string port = pty.substr(5); // "pts/N"
    Child bench({kBin, "-E", "0", "-x", "0", "-y", "0", "-d", pty},
                {"DISPLAY=" + x.display(), "LANG=C.UTF-8"}, tmp.str() + "/out.txt", tmp.str() + "/err.txt");
    Desk d(x);
    ASSERT_TRUE(d.focus());
    std::string seen;
    ASSERT_TRUE(d.wait_text(port, 5000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("[" + port + "]", 3000, &seen)) << seen;

    // Without module lines on a pseudo-terminal the screen asks by "+++".
    open_screen(d, "interactive-1-intro-ja.png");
    ASSERT_TRUE(d.wait_text("--- CONFIG/ORBWAVE SIMULATED MODULE ---", 4000, &seen)) << seen;
    EXPECT_EQ(ctl.cmd("mode"), "MODE interactive");
    d.shot("interactive-2-mode-ja.png");
    button_b(d);
    d.shot("interactive-3-zoom-ja.png");

    // ESC at the module's prompt cancels the input and the screen stays.
    d.xdo("type i");
    ASSERT_TRUE(d.wait_text("INPUT Device ID: ", 3000, &seen)) << seen;
    d.xdo("key Escape");
    ASSERT_TRUE(d.wait_text("(canceled)", 3000, &seen)) << seen;
    sleep_ms(300);
    EXPECT_EQ(d.copy().find("[" + port + "]"), std::string::npos);
    // A typed value reaches the module's setting.
    d.xdo("type --delay 50 i42");
    d.xdo("key Return");
    ASSERT_TRUE(d.wait_text("Device ID        (42)", 3000, &seen)) << seen;
    EXPECT_TRUE(std::regex_search(read_text(rx_log), std::regex("interactive line i42")))
        << read_text(rx_log);

    // The module leaves its mode: back to the root menu, the module back in its application.
    d.xdo("type X");
    ASSERT_TRUE(d.wait_text("[" + port + "]", 4000, &seen)) << seen;
    EXPECT_EQ(ctl.cmd("mode"), "MODE app");

    d.alt("q");
    EXPECT_EQ(bench.wait(5000), 0);
}

TEST(InteractiveEndToEnd, EntryTimingEscapeAndExitWithAModuleOfOurOwn) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ModuleEnd mod;
    ASSERT_GE(mod.fd, 0);
    const std::string port = mod.name();
    TempDir tmp;
    // A copy of the program beside its own .ini: English.
    const std::string bin = tmp.str() + "/orbbench";
    std::filesystem::copy_file(kBin, bin);
    std::filesystem::permissions(bin, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::ofstream(tmp.str() + "/orbbench.ini") << "LANG=en\n";
    Child bench({bin, "-E", "0", "-x", "0", "-y", "0", "-d", port},
                {"DISPLAY=" + x.display(), "LANG=C.UTF-8"}, tmp.str() + "/out.txt", tmp.str() + "/err.txt");
    Desk d(x);
    ASSERT_TRUE(d.focus());
    std::string seen;
    ASSERT_TRUE(d.wait_text(port, 5000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("[" + port + "]", 3000, &seen)) << seen;

    // No banner: "+" "+" "+" from about a second on, 400 ms apart, and nothing else (the
    // LF of Return never reaches the module).
    auto t = open_screen(d, "interactive-1-intro-en.png");
    sleep_ms(2600);
    auto got = mod.since(t);
    ASSERT_EQ(ModuleEnd::text(got), "+++");
    EXPECT_GE(got[0].second, 950);
    EXPECT_LE(got[0].second, 1600);
    for (int i = 1; i < 3; ++i) {
        const int gap = got[size_t(i)].second - got[size_t(i) - 1].second;
        EXPECT_GE(gap, 380) << i;
        EXPECT_LE(gap, 500) << i;
    }

    // A prompt: ESC goes to the module and the screen stays.
    mod.send("--- CONFIG/TEST MODULE ---\r\n a: set Value (17)\r\n b: set Channel (18)\r\n\r\nINPUT Value: ");
    sleep_ms(300);
    d.shot("interactive-2-mode-en.png");
    button_b(d);
    d.shot("interactive-3-zoom-en.png");
    t = Clock::now();
    d.xdo("key Escape");
    sleep_ms(300);
    EXPECT_EQ(ModuleEnd::text(mod.since(t)), "\x1b");
    ASSERT_TRUE(d.wait_text("INPUT Value:", 2000, &seen)) << seen;
    // The line ended: one ESC goes, the second within 500 ms leaves.
    mod.send("\r\n");
    sleep_ms(200);
    t = Clock::now();
    d.xdo("key --delay 100 Escape Escape");
    ASSERT_TRUE(d.wait_text("[" + port + "]", 3000, &seen)) << seen;
    EXPECT_EQ(ModuleEnd::text(mod.since(t)), "\x1b");

    // The banner 300 ms after Return: no "+" at all; the module's reset message leaves a
    // second later.
    t = open_screen(d);
    sleep_ms(300);
    mod.send("\r\n--- ENTERING CONFIG MODE ---\r\n");
    sleep_ms(2000);
    EXPECT_EQ(ModuleEnd::text(mod.since(t)), "");
    mod.send("!INF RESET SYSTEM.\r\n");
    t = Clock::now();
    sleep_ms(500);
    EXPECT_EQ(d.copy().find("[" + port + "]"), std::string::npos) << "left too early";
    ASSERT_TRUE(d.wait_text("[" + port + "]", 3000, &seen)) << seen;
    EXPECT_GE(ms_since(t), 900);

    // A banner split by a pause is not recognised: the pluses follow.
    t = open_screen(d);
    sleep_ms(300);
    mod.send("\r\n--- ENTERING CON");
    sleep_ms(100);
    mod.send("FIG MODE ---\r\n");
    sleep_ms(2300);
    EXPECT_EQ(ModuleEnd::text(mod.since(t)), "+++");
    d.xdo("key --delay 100 Escape Escape");
    ASSERT_TRUE(d.wait_text("[" + port + "]", 3000, &seen)) << seen;

    d.alt("q");
    EXPECT_EQ(bench.wait(5000), 0);
}
