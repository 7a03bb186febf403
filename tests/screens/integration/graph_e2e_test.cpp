// The graph screen and the manual in the real program under a private X server: demo data,
// a snapshot handed to the desktop opener (a stand-in that records its argument), the help
// tab, the manual list; then live motion and KIP bursts from the module simulator.
#include "desk.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

using namespace orbtest;
namespace fs = std::filesystem;

namespace {
const std::string kBin = std::string(ORB_BIN_DIR) + "/orbbench";
const std::string kSim = std::string(ORB_BIN_DIR) + "/tools/modsim/orbbench-modsim";

// exec replaces the shell, so the Child's pid is the program's own, which cpu_percent relies on.
// The cd makes it read the folder's .ini.
std::vector<std::string> start_args(BenchFolder& in, const std::string& pty) {
    return {"/bin/sh", "-c", "cd '" + in.dir.str() + "' && exec ./orbbench -E 0 -x 0 -y 0 -d " + pty};
}

} // namespace

TEST(GraphEndToEnd, DemoSnapshotHelpAndManual) {
    // Both manuals must exist in the build folder, since BenchFolder only links that folder in.
    ASSERT_TRUE(fs::exists(std::string(ORB_BIN_DIR) + "/ORBWAVE_Bench/MANUAL/en/index.html"));
    ASSERT_TRUE(fs::exists(std::string(ORB_BIN_DIR) + "/ORBWAVE_Bench/MANUAL/jp/index.html"));
    Xvfb x;
    ASSERT_TRUE(x.ok());
    BenchFolder in(true);
    // The simulator prints its pseudo-terminal's path as the first line of sim.txt, which
    // first_line_of waits for.
    Child sim({kSim, "--print-pty", "--messages", "none"}, {}, in.dir.str() + "/sim.txt");
    const std::string pty = first_line_of(in.dir.str() + "/sim.txt", 5000);
    ASSERT_FALSE(pty.empty());
    const char* path = std::getenv("PATH");
    // The folder's bin/ goes first on PATH, so the recording xdg-open is found before any other.
    Child bench(
        start_args(in, pty),
        {"DISPLAY=" + x.display(), "LANG=C.UTF-8", "PATH=" + in.dir.str() + "/bin:" + (path ? path : "")},
        in.dir.str() + "/out.txt", in.dir.str() + "/err.txt");
    Desk d(x);
    ASSERT_TRUE(d.focus());
    std::string seen;
    // The path starts with "/dev/", five characters, and the port is matched on the rest.
    ASSERT_TRUE(d.wait_text(pty.substr(5), 5000, &seen)) << seen;
    d.xdo("key 1"); // the port
    ASSERT_TRUE(d.wait_text("Viewer", 3000, &seen)) << seen;
    d.xdo("key 1"); // viewers
    ASSERT_TRUE(d.wait_text("Graph Viewer", 3000, &seen)) << seen;
    d.xdo("key 3");
    ASSERT_TRUE(d.wait_text("Accel realtime graph", 3000, &seen)) << seen;
    EXPECT_NE(seen.find("Sensor Graph"), std::string::npos);
    EXPECT_NE(seen.find("Info"), std::string::npos);
    d.xdo("key Down");
    sleep_ms(200);
    d.shot("graph-en-1-opening.png");

    // Demo data: the last full window is held after the silence that follows it.
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("SMP#: 064", 3000, &seen)) << seen;
    d.xdo("keydown shift+alt sleep 0.05 key s sleep 0.05 keyup shift+alt");
    sleep_ms(5600);
    ASSERT_TRUE(d.wait_text("Freq: 100.00Hz", 3000, &seen)) << seen;
    // The fullwidth Ｘ is matched as written, with one or more spaces before the frequency.
    EXPECT_TRUE(std::regex_search(seen, std::regex("Ｘ +6\\.25Hz"))) << seen;
    EXPECT_TRUE(std::regex_search(seen, std::regex("Ｙ +25\\.00Hz"))) << seen;
    EXPECT_TRUE(std::regex_search(seen, std::regex("Ｚ +6\\.25Hz"))) << seen;
    d.shot("graph-en-2-accel-demo.png");

    // "c" writes a snapshot into log/ and hands it to the opener; the opened path must be that one
    // acc_snap_ file.
    d.xdo("key c");
    ASSERT_TRUE(in.wait_opened(1, 3000));
    const auto snaps = in.logs("acc_snap_");
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(in.opened_lines()[0], snaps[0]);
    int lines = 0, pairs = 0;
    {
        std::ifstream f(snaps[0]);
        for (std::string l; std::getline(f, l); ++lines) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (lines > 0 && !(l.size() >= 2 && l.compare(l.size() - 2, 2, ",,") == 0)) ++pairs;
        }
    }
    EXPECT_EQ(lines, 513);
    EXPECT_EQ(pairs, 6);
    d.xdo("key f");
    ASSERT_TRUE(d.wait_text("SMP#: 128", 3000, &seen)) << seen;
    // After "f" the window doubles to 128 samples and the frequency readout is gone.
    EXPECT_EQ(seen.find("Freq:"), std::string::npos) << seen;

    // Help tab, then back to the viewer list.
    d.xdo("key --delay 100 Escape Escape");
    ASSERT_TRUE(d.wait_text("Graph Viewer", 3000, &seen)) << seen;
    d.xdo("key 3");
    ASSERT_TRUE(d.wait_text("Accel realtime graph", 3000, &seen)) << seen;
    d.xdo("key 3");
    ASSERT_TRUE(d.wait_text("1 / 2", 3000, &seen)) << seen;
    EXPECT_NE(seen.find("[Acceleration real-time graph"), std::string::npos) << seen;
    d.shot("graph-en-3-help.png");
    d.xdo("key space");
    ASSERT_TRUE(d.wait_text("2 / 2", 3000, &seen)) << seen;
    d.xdo("key BackSpace");
    ASSERT_TRUE(d.wait_text("Accel realtime graph", 3000, &seen)) << seen;

    // The manual list opens the installed manual.
    d.xdo("key --delay 100 Escape Escape");
    ASSERT_TRUE(d.wait_text("Graph Viewer", 3000, &seen)) << seen;
    d.xdo("key Escape");
    ASSERT_TRUE(d.wait_text("Open MANUAL", 3000, &seen)) << seen;
    d.xdo("key 6");
    ASSERT_TRUE(d.wait_text("KDX Library", 3000, &seen)) << seen;
    EXPECT_NE(seen.find("ORBWAVE BENCH Manual"), std::string::npos);
    d.xdo("key 1");
    ASSERT_TRUE(in.wait_opened(2, 3000));
    // The manual is the second call, after the snapshot, and must be the linked English index.
    EXPECT_EQ(in.opened_lines()[1], in.dir.str() + "/ORBWAVE_Bench/MANUAL/en/index.html");
    d.shot("graph-en-4-manual.png");
    d.xdo("key Escape");
    ASSERT_TRUE(d.wait_text("Open MANUAL", 3000, &seen)) << seen;

    d.alt("q");
    EXPECT_EQ(bench.wait(5000), 0);
}

TEST(GraphEndToEnd, LiveMotionAndKipInJapanese) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    BenchFolder in(false);
    Child sim({kSim, "--print-pty", "--messages", "mot@100,kip@100"}, {}, in.dir.str() + "/sim.txt");
    const std::string pty = first_line_of(in.dir.str() + "/sim.txt", 5000);
    ASSERT_FALSE(pty.empty());
    const char* path = std::getenv("PATH");
    Child bench(
        start_args(in, pty),
        {"DISPLAY=" + x.display(), "LANG=C.UTF-8", "PATH=" + in.dir.str() + "/bin:" + (path ? path : "")},
        in.dir.str() + "/out.txt", in.dir.str() + "/err.txt");
    Desk d(x);
    ASSERT_TRUE(d.focus());
    std::string seen;
    ASSERT_TRUE(d.wait_text(pty.substr(5), 5000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("ビューア", 3000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("グラフ表示", 3000, &seen)) << seen;
    d.xdo("key 3");
    ASSERT_TRUE(d.wait_text("加速度ﾘｱﾙﾀｲﾑｸﾞﾗﾌ", 3000, &seen)) << seen;
    d.xdo("key Down");
    sleep_ms(300);
    d.shot("graph-jp-1-opening.png");
    // Sampled for 4 s while the opening page sits idle, before any data is shown.
    const double opening = cpu_percent(bench.pid(), 4000);

    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("周波数:", 6000, &seen)) << seen;
    ASSERT_TRUE(d.wait_text("[取得ﾃﾞｰﾀ保存中]", 3000, &seen)) << seen;
    sleep_ms(1500);
    d.shot("graph-jp-2-accel-live.png");
    // Sampled for 5 s while motion and KIP messages each arrive at 100.
    const double live = cpu_percent(bench.pid(), 5000);
    std::printf(
        "CPU of orbbench: graph opening page %.1f%%, accel tab with mot@100,kip@100 %.1f%% of one core\n",
        opening, live);
    // RecordProperty puts the figures into gtest's XML report beside the printed line.
    RecordProperty("cpu_graph_opening_percent", std::to_string(opening));
    RecordProperty("cpu_graph_accel_live_percent", std::to_string(live));
    // Twice the targets (3 % and 20 %): the machine running the tests is shared.
    EXPECT_LT(opening, 6.0);
    EXPECT_LT(live, 40.0);

    // The log of the displayed node grows; "l" hands its folder to the opener.
    const auto logs = in.logs("accel_");
    ASSERT_FALSE(logs.empty());
    // Only the first accel_ log is watched; its size must grow within 1.5 s of live data.
    const auto size0 = fs::file_size(logs[0]);
    sleep_ms(1500);
    EXPECT_GT(fs::file_size(logs[0]), size0);
    d.xdo("key l");
    ASSERT_TRUE(in.wait_opened(1, 3000));
    // "l" hands over the log folder itself, not a file in it.
    EXPECT_EQ(in.opened_lines()[0], in.log);

    // Pause and leave: the logs stop growing once the screen is gone.
    d.xdo("key space");
    ASSERT_TRUE(d.wait_text("PAUSED", 3000, &seen)) << seen;
    d.xdo("key --delay 100 Escape Escape");
    ASSERT_TRUE(d.wait_text("グラフ表示", 3000, &seen)) << seen;
    // The size is taken after leaving the screen, so any growth in the next 600 ms would come from
    // a writer still running.
    const auto size1 = fs::file_size(logs[0]);
    sleep_ms(600);
    EXPECT_EQ(fs::file_size(logs[0]), size1);

    d.alt("q");
    EXPECT_EQ(bench.wait(5000), 0);
}
