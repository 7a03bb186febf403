// The real program under a private X server, talking to the module simulator through a
// pseudo-terminal; input comes from xdotool, screen text through Alt+C and the clipboard.
#include "desk.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

using namespace orbtest;

namespace {
const std::string kBin = std::string(ORB_BIN_DIR) + "/orbbench";
const std::string kSim = std::string(ORB_BIN_DIR) + "/tools/modsim/orbbench-modsim";

// Deadline of every wait for something on the screen: generous, since a loaded machine may
// hold up X, the program and the simulator for seconds; found text ends a wait at once.
constexpr int kWaitMs = 20000;

} // namespace

TEST(TerminalEndToEnd, PortMenuTerminalAndBack) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir tmp;
    // A quiet module for the conversation and a busy one: all eight kinds every 100 ms come
    // to about 11.3 kB/s, what a 115200 baud line carries.
    Child quiet({kSim, "--print-pty", "--messages", "std", "--interval", "300"}, {}, tmp.str() + "/q.txt");
    Child busy({kSim, "--print-pty", "--interval", "100"}, {}, tmp.str() + "/b.txt");
    const std::string pty_q = first_line_of(tmp.str() + "/q.txt", kWaitMs);
    const std::string pty_b = first_line_of(tmp.str() + "/b.txt", kWaitMs);
    ASSERT_FALSE(pty_q.empty());
    ASSERT_FALSE(pty_b.empty());

    Child bench({kBin, "-E", "0", "-x", "0", "-y", "0", "-d", pty_q, "-d", pty_b},
                {"DISPLAY=" + x.display(), "LANG=C.UTF-8"}, tmp.str() + "/out.txt", tmp.str() + "/err.txt");
    Desk d(x);
    ASSERT_TRUE(d.focus());
    std::string seen;

    // Port list: both simulated modules; the first row is chosen with its hot key.
    const std::string short_q = pty_q.substr(5); // "pts/N"
    ASSERT_TRUE(d.wait_text(short_q, kWaitMs, &seen)) << seen;
    EXPECT_NE(seen.find(pty_b.substr(5)), std::string::npos);
    d.shot("1-port-list.png");
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("[" + short_q + "]", kWaitMs, &seen)) << seen; // the menu names the port
    d.shot("2-root-menu.png");

    // Viewer, then Terminal: the module's messages arrive.
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("Ravavaz", kWaitMs, &seen)) << seen;
    d.xdo("key 1");
    const std::regex frame(":[0-9A-F]{20,}");
    bool framed = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
         !framed && std::chrono::steady_clock::now() < end;) {
        seen = d.copy();
        framed = std::regex_search(seen, frame);
        if (!framed) sleep_ms(100);
    }
    ASSERT_TRUE(framed) << seen;
    d.shot("3-terminal.png");

    // "+++" puts the module into its settings mode; a typed value comes back in its menu.
    // The module counts a "+" only 200 to 1000 ms after the previous one; a starved X server
    // or program can bunch typed keys, so a spoilt sequence is typed once more after a pause.
    const std::string config = "--- CONFIG/ORBWAVE SIMULATED MODULE ---";
    d.xdo("type --delay 450 '+++'");
    if (!d.wait_text(config, 6000, &seen)) {
        sleep_ms(1200);
        d.xdo("type --delay 450 '+++'");
        ASSERT_TRUE(d.wait_text(config, kWaitMs, &seen)) << seen;
    }
    d.xdo("type --delay 50 'i42'");
    d.xdo("key Return");
    ASSERT_TRUE(d.wait_text("Device ID        (42)", kWaitMs, &seen)) << seen;
    d.shot("4-terminal-settings-mode.png");

    // ESC twice leaves to the viewer list.
    d.xdo("key --delay 100 Escape Escape");
    ASSERT_TRUE(d.wait_text("Ravavaz", kWaitMs, &seen)) << seen;
    d.xdo("key Escape");
    ASSERT_TRUE(d.wait_text("[" + short_q + "]", kWaitMs, &seen)) << seen;
    sleep_ms(1000);
    const double idle = cpu_percent(bench.pid(), 10000);

    // The busy module: port selection from the menu, then its terminal.
    d.xdo("key 5");
    ASSERT_TRUE(d.wait_text(pty_b.substr(5), kWaitMs, &seen)) << seen;
    d.xdo("key 2");
    ASSERT_TRUE(d.wait_text("[" + pty_b.substr(5) + "]", kWaitMs, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("Ravavaz", kWaitMs, &seen)) << seen;
    d.xdo("key 1");
    sleep_ms(1000);
    const double streaming = cpu_percent(bench.pid(), 10000);
    std::printf("CPU of orbbench: root menu %.1f%%, terminal while streaming %.1f%% of one core\n", idle,
                streaming);
    RecordProperty("cpu_root_menu_percent", std::to_string(idle));
    RecordProperty("cpu_terminal_streaming_percent", std::to_string(streaming));
    // Twice the targets (3 % and 15 %): the machine running the tests is shared.
    EXPECT_LT(idle, 6.0);
    EXPECT_LT(streaming, 30.0);
    d.shot("5-terminal-streaming.png");

    d.alt("q");
    EXPECT_EQ(bench.wait(kWaitMs), 0);
}
