// The installed files (DESTDIR staging of the build's install rules) run as installed: the
// programs answer --help/--version, and the window keeps its writable files in $HOME.
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace orbtest;
namespace fs = std::filesystem;

namespace {
// Polls the file every 20 ms for up to ms milliseconds. For example, 5000 gives 250 reads before
// it gives up.
bool wait_for(const std::string& path, const std::string& needle, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
        if (read_text(path).find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
// Waits until the file holds a whole first line and returns that line without the newline. On
// timeout it returns an empty string.
std::string first_line(const std::string& path, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
        std::string t = read_text(path);
        if (auto nl = t.find('\n'); nl != std::string::npos) return t.substr(0, nl);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}
// Sends Alt+C so the focused window copies its screen, waits 150 ms for that, then reads the X
// clipboard back with xclip.
std::string copy_screen(const std::string& env) {
    run_capture(env + "xdotool keydown alt sleep 0.05 key c sleep 0.05 keyup alt 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return run_capture(env + "xclip -o -selection clipboard 2>/dev/null");
}
// Repeats the copy every 100 ms until the text holds needle or the deadline passes. seen keeps the
// last copy for the failure message.
bool wait_screen(const std::string& env, const std::string& needle, int ms, std::string* seen) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         std::chrono::steady_clock::now() < end;) {
        *seen = copy_screen(env);
        if (seen->find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
} // namespace

TEST(Installed, StagedProgramsUseTheUsersFolders) {
    TempDir tmp;
    // canonical resolves links in the temporary path, so the log path the program prints can be
    // compared as a plain string.
    const std::string root = fs::canonical(tmp.path()).string();
    const std::string stage = root + "/stage", home = root + "/home";
    // Stages the install rules of the build folder under stage, so every prefix path below lies
    // inside it.
    run_capture("DESTDIR=" + stage + " cmake --install " + ORB_BIN_DIR + " >/dev/null 2>&1");
    const std::string bin = stage + ORB_PREFIX + "/bin";
    ASSERT_TRUE(fs::exists(bin + "/orbbench")) << bin;
    EXPECT_TRUE(fs::exists(stage + ORB_PREFIX + "/share/man/man1/orbbench.1.gz"));
    EXPECT_TRUE(fs::exists(stage + ORB_PREFIX + "/share/applications/orbbench.desktop"));
    const auto listing = [&] {
        std::string s;
        for (const auto& e : fs::directory_iterator(bin))
            s += e.path().filename().string() + " ";
        return s;
    };
    // The bin listing taken before any program runs, compared at the end to show that nothing was
    // added there.
    const std::string before = listing();

    struct {
        std::string prog, arg, want;
    } answers[] = {{"orbbench", "--help", "usage: orbbench"},
                   {"orbbench", "--version", "orbbench 1.3.8"},
                   {"orbbench-modsim", "--help", "usage: orbbench-modsim"},
                   {"orbbench-modsim", "--version", "orbbench-modsim 1.3.8"},
                   {"orbbench-record", "--version", "orbbench-record 1.3.8"},
                   {"orbbench-flash", "--help", "orbbench-flash"}};
    // Programs that were not built are skipped. Each one present must exit 0 within 3 s and print
    // the expected text.
    for (const auto& a : answers) {
        if (!fs::exists(bin + "/" + a.prog)) continue;
        const std::string out = root + "/answer.txt";
        Child c({bin + "/" + a.prog, a.arg}, {"HOME=" + home}, out);
        EXPECT_EQ(c.wait(3000), 0) << a.prog << " " << a.arg;
        EXPECT_NE(read_text(out).find(a.want), std::string::npos) << a.prog << " " << a.arg << read_text(out);
    }

    // The simulator prints its pseudo-terminal path as its first line, and the bench is then told
    // to open that device.
    Child sim({bin + "/orbbench-modsim", "--print-pty"}, {}, root + "/sim.txt");
    const std::string pty = first_line(root + "/sim.txt", 5000);
    ASSERT_FALSE(pty.empty());
    Xvfb x;
    ASSERT_TRUE(x.ok());
    const std::string env = "DISPLAY=" + x.display() + " ";
    const std::string out = root + "/out.txt";
    {
        // The XDG variables are set empty, so the folders the asserts check are the ones under
        // HOME.
        Child bench(
            {bin + "/orbbench", "-E", "0", "-x", "0", "-y", "0", "-d", pty},
            {"DISPLAY=" + x.display(), "HOME=" + home, "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "LANG=C.UTF-8"},
            out, root + "/err.txt");
        const std::string log = home + "/.local/share/orbbench/log";
        ASSERT_TRUE(wait_for(out, "_dir_log: " + log, 5000)) << read_text(out);
        EXPECT_TRUE(fs::is_directory(log));
        EXPECT_TRUE(fs::is_directory(home + "/.config/orbbench"));

        std::string w =
            run_capture(env + "timeout 10 xdotool search --sync --name 'ORBWAVE BENCH' | head -1");
        // Strips the line ends that xdotool prints, so the id can be passed to the next command.
        while (!w.empty() && (w.back() == '\n' || w.back() == '\r'))
            w.pop_back();
        ASSERT_FALSE(w.empty());
        run_capture(env + "xdotool windowfocus --sync " + w);
        std::string seen;
        // substr(5) drops "/dev/" and leaves the port name as the screen lists it.
        ASSERT_TRUE(wait_screen(env, pty.substr(5), 5000, &seen)) << seen;
        // Each key gets 800 ms so the next screen has drawn before the following key arrives.
        run_capture(env + "xdotool key 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        run_capture(env + "xdotool key 4"); // the settings screen
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        run_capture(env + "xdotool key 9"); // its last entry: the information page
        EXPECT_TRUE(wait_screen(env, "LOG   =", 4000, &seen)) << seen;
        EXPECT_NE(seen.find(".local/share/orbbench/log"), std::string::npos) << seen;
        // SIGINT must end the program with status 0, and the settings file checked below must
        // exist under HOME after the exit.
        bench.signal(SIGINT);
        EXPECT_EQ(bench.wait(3000), 0);
    }
    EXPECT_TRUE(fs::exists(home + "/.config/orbbench/orbbench.sav"));
    EXPECT_EQ(listing(), before); // nothing written beside the programs
}
