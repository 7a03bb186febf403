// The firmware writer in the real program under a private X server: two simulated modules on
// pseudo-terminals (one silent, one whose first verify is corrupted), stand-in images and
// projects beside a copy of the program, input from xdotool, screen text through Alt+C.
#include "desk.h"
#include "tests/firmware/integration/sim_process.h"
#include "tests/screens/firm_standin.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace orbtest;
namespace fs = std::filesystem;

namespace {
const std::string kBin = std::string(ORB_BIN_DIR) + "/orbbench";
const std::string kSim = std::string(ORB_BIN_DIR) + "/tools/modsim/orbbench-modsim";

std::string bytes_of(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The flash holds the image behind its 4-byte header and is erased after it.
bool flash_holds(const fs::path& flash, const fs::path& image) {
    std::string fl = bytes_of(flash), im = bytes_of(image);
    if (fl.size() != 512 * 1024 || im.size() < 5) return false;
    for (size_t i = 0; i < fl.size(); ++i) {
        char want = i + 4 < im.size() ? im[i + 4] : char(0xFF);
        if (fl[i] != want) return false;
    }
    return true;
}

// Screenshots firm-<lang>-<name>.png; quicker copies than the default, for the timed screens.
Desk firm_desk(const Xvfb& x, const std::string& lang) {
    Desk d(x, "firm-" + lang + "-");
    d.settle_ms = 120;
    d.every_ms = 60;
    return d;
}

struct Run {
    bool en;
};

class FirmEndToEnd : public ::testing::TestWithParam<Run> {};

TEST_P(FirmEndToEnd, IdentifyListWriteBuildAndFailures) {
    const bool en = GetParam().en;
    if (!en && !std::getenv("ORB_FIRM_E2E_JA")) GTEST_SKIP() << "Japanese pass: set ORB_FIRM_E2E_JA=1";
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir tmp;
    const fs::path root = tmp.path();
    auto st = firmtest::make_standin(root);
    // The program from its own folder: its settings and .ini (the language) beside it, the
    // images and workspaces found from there.
    fs::copy_file(kBin, root / "orbbench");
    std::ofstream(root / "orbbench.ini") << (en ? "LANG=en\n" : "LANG=jp\n");

    const std::string flash = (root / "flash.bin").string();
    Child mute({kSim, "--print-pty", "--fault", "no-reply", "--fault-repeat"}, {}, (root / "m.txt").string());
    // The module answers only at the right line speeds.
    bltest::SimProcess mod({"--control", "--fault", "corrupt-verify:0b", "--dump-flash", flash});
    const std::string pty_mute = first_line_of((root / "m.txt").string(), 5000);
    const std::string pty_mod = mod.path;
    ASSERT_FALSE(pty_mute.empty());
    ASSERT_FALSE(pty_mod.empty());

    Child bench(
        {"/bin/sh", "-c",
         "cd '" + root.string() + "' && exec ./orbbench -E 0 -x 0 -y 0 -d " + pty_mod + " -d " + pty_mute},
        {"DISPLAY=" + x.display(), "LANG=C.UTF-8", "PATH=" + std::string(std::getenv("PATH"))},
        (root / "out.txt").string(), (root / "err.txt").string());
    Desk d = firm_desk(x, en ? "en" : "ja");
    ASSERT_TRUE(d.focus());
    std::string seen;
    auto T = [en](const char* e, const char* j) { return std::string(en ? e : j); };

    // The silent module first: identification shows the by-hand hint, then the error screen
    // comes after the boot loader's time-out.
    ASSERT_TRUE(d.wait_text(pty_mute.substr(5), 5000, &seen)) << seen;
    d.xdo("key 2");
    ASSERT_TRUE(d.wait_text("[" + pty_mute.substr(5) + "]", 3000, &seen)) << seen;
    d.xdo("key 2");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(d.wait_text("Get Module Info(tim=", 2000, &seen)) << seen;
    d.shot("1-identify");
    // A pseudo-terminal has no module lines: the module is put into its boot loader by hand.
    EXPECT_NE(seen.find(T("This port has no module lines", "このポートにはモジュール制御線がありません")),
              std::string::npos)
        << seen;
    ASSERT_TRUE(d.wait_text(T("Cannot recognize ORBWAVE module.", "ORBWAVE 無線モジュールが認識できません。"),
                            3000, &seen))
        << seen;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    d.shot("2-error");
    // "R": the menu without a module; its file list holds CEDAR images only.
    d.xdo("key R");
    ASSERT_TRUE(d.wait_text(T("Select from BIN", "BINから選択"), 3000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("ORBWAVE_CEDAR_V1-04", 3000, &seen)) << seen;
    EXPECT_EQ(seen.find("MAPLE"), std::string::npos) << seen;
    d.xdo("key Escape");
    ASSERT_TRUE(d.wait_text(T("Select from BIN", "BINから選択"), 3000, &seen)) << seen;
    d.xdo("key Escape");

    // The program stays usable: the other port from the root menu.
    d.xdo("key 5");
    ASSERT_TRUE(d.wait_text(pty_mod.substr(5), 3000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("[" + pty_mod.substr(5) + "]", 3000, &seen)) << seen;
    d.xdo("key 2");
    ASSERT_TRUE(d.wait_text(T("Select from BIN", "BINから選択"), 4000, &seen)) << seen;
    d.xdo("key Down");
    sleep_ms(150);
    d.shot("3-menu");
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("ORBWAVE_MAPLE_V1-04", 3000, &seen)) << seen;
    EXPECT_NE(seen.find("orbwave_maple"), std::string::npos);
    EXPECT_EQ(seen.find("CEDAR"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("dir_MAPLE"), std::string::npos) << seen;
    d.shot("4-file-list");

    // The first write meets a corrupted verify reply; Enter reopens the writer with Prev
    // highlighted and a second Enter writes again.
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text(T("Failed to write the firmware file.", "書き込みに失敗しました"), 8000, &seen))
        << seen;
    d.shot("5-write-failed");
    d.xdo("key Return");
    ASSERT_TRUE(d.wait_text(T("Last [orbwave_maple]", "直前 [orbwave_maple]"), 4000, &seen)) << seen;
    d.xdo("key Return");
    ASSERT_TRUE(d.wait_text(T("Successfuly witten the firm file.", "書き込みに成功しました"), 8000, &seen))
        << seen;
    d.shot("6-write-success");

    // The build: errors summarised, then ProjA built and written.
    d.xdo("key Escape"); // the root menu, the module left in its boot loader
    ASSERT_TRUE(d.wait_text("[" + pty_mod.substr(5) + "]", 3000, &seen)) << seen;
    // Left at the fast speed, and no lines to reset it: the user resets it by hand, as the
    // by-hand line says.
    ASSERT_EQ(mod.ctl("reset"), "OK");
    d.xdo("key 2");
    ASSERT_TRUE(d.wait_text(T("Select from BIN", "BINから選択"), 4000, &seen)) << seen;
    d.xdo("key 2");
    ASSERT_TRUE(d.wait_text("ProjErr", 3000, &seen)) << seen;
    d.xdo("key Down Down");
    sleep_ms(200);
    d.shot("7-project-list");
    d.xdo("key 3");
    ASSERT_TRUE(
        d.wait_text(T("Error detected during build.", "ビルド中にエラーを検出しました。"), 8000, &seen))
        << seen;
    EXPECT_NE(seen.find("main.cpp:12 expected ';' before 'x'"), std::string::npos) << seen;
    d.shot("8-build-errors");
    d.xdo("key Escape");
    ASSERT_TRUE(d.wait_text("ProjA", 3000, &seen)) << seen;
    d.xdo("key 2");
    ASSERT_TRUE(d.wait_text(T("Successfuly witten the firm file.", "書き込みに成功しました"), 10000, &seen))
        << seen;
    d.shot("9-build-written");
    // Enter: the screen the setting names (0: the interactive mode screen).
    d.xdo("key Return");
    bool left = false;
    for (int i = 0; i < 30 && !left; ++i, sleep_ms(100))
        left = d.copy().find("Successfuly") == std::string::npos;
    EXPECT_TRUE(left);

    d.alt("q");
    EXPECT_EQ(bench.wait(5000), 0);
    EXPECT_EQ(mod.stop(), 0);
    EXPECT_TRUE(flash_holds(flash, st.wks / "ProjA" / "build" / "ProjA_MAPLE_V1-00.bin"));
}

// The module's cable pulled in the middle of a write (the simulator's pseudo-terminal closed,
// its /dev link kept), then plugged in again. The simulator answers only at the right line
// speeds, so identifying it through a port without lines shows the speeds are right.
TEST(FirmUnplug, UnpluggedMidWriteFailsThenTheModuleIsWrittenAgain) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir tmp;
    const fs::path root = tmp.path();
    auto st = firmtest::make_standin(root);
    const fs::path image = st.bin / "BIG_MAPLE.BIN"; // first in the list
    firmtest::write_file(image, firmtest::image_bytes(4 + 32 * 1024, 11));
    fs::copy_file(kBin, root / "orbbench");
    std::ofstream(root / "orbbench.ini") << "LANG=en\n";
    const std::string flash = (root / "flash.bin").string();
    bltest::SimProcess sim({"--control", "--link", "auto", "--dump-flash", flash});
    ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << sim.path;
    const std::string port = sim.path.substr(5);

    Child bench(
        {"/bin/sh", "-c", "cd '" + root.string() + "' && exec ./orbbench -E 0 -x 0 -y 0 -d " + sim.path},
        {"DISPLAY=" + x.display(), "LANG=C.UTF-8", "PATH=" + std::string(std::getenv("PATH"))},
        (root / "out.txt").string(), (root / "err.txt").string());
    Desk d = firm_desk(x, "en");
    ASSERT_TRUE(d.focus());
    std::string seen;
    ASSERT_TRUE(d.wait_text(port, 5000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("[" + port + "]", 3000, &seen)) << seen;
    d.xdo("key 2");
    ASSERT_TRUE(d.wait_text("Select from BIN", 4000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("BIG_MAPLE", 3000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("Now writing firmware file...", 4000, &seen)) << seen;
    ASSERT_EQ(sim.ctl("unplug"), "OK");
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(d.wait_text("Failed to write the firmware file.", 4000, &seen)) << seen;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(seen.find("Successfuly"), std::string::npos) << seen;
    EXPECT_NE(seen.find("This port has no module lines"), std::string::npos) << seen;
    d.shot("u1-unplugged");

    // Plugged in again: the program reopens the link by itself; Enter identifies the module
    // and Prev writes the image whole.
    ASSERT_EQ(sim.ctl("plug"), "OK " + sim.path);
    sleep_ms(1200);
    d.xdo("key Return");
    ASSERT_TRUE(d.wait_text("Last [BIG_MAPLE]", 5000, &seen)) << seen;
    d.xdo("key Return");
    // Generous: a loaded machine stretches each of the 512 exchanges.
    ASSERT_TRUE(d.wait_text("Successfuly witten the firm file.", 20000, &seen)) << seen;
    d.shot("u2-written-again");
    d.xdo("key Escape");
    sleep_ms(200);
    d.alt("q");
    EXPECT_EQ(bench.wait(5000), 0);
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_TRUE(flash_holds(flash, image));
}

INSTANTIATE_TEST_SUITE_P(Lang, FirmEndToEnd, ::testing::Values(Run{true}, Run{false}),
                         [](const auto& i) { return std::string(i.param.en ? "English" : "Japanese"); });

} // namespace
