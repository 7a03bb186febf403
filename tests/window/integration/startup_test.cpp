// The real binary under a private X server (and SDL's offscreen driver).
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

using namespace orbtest;

namespace {
const std::string kBin = std::string(ORB_BIN_DIR) + "/orbbench";

// Polls the file every 20 ms for up to ms milliseconds until it contains needle.
bool wait_for(const std::string& path, const std::string& needle, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
        if (read_text(path).find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
} // namespace

TEST(Startup, TitleBannerAndQuickExitOnSigint) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir tmp;
    std::string out = tmp.str() + "/out.txt";
    // Runs once with -E 1 and once with -E 0. The number of dots after "exiting" differs between
    // the two runs.
    for (const char* fade : {"1", "0"}) {
        Child c({kBin, "-E", fade}, {"DISPLAY=" + x.display()}, out);
        ASSERT_TRUE(wait_for(out, "*** ORBWAVE BENCH (v1-3-8) ***", 5000));
        std::string name =
            run_capture("DISPLAY=" + x.display() +
                        " timeout 10 xdotool search --sync --name 'ORBWAVE BENCH' getwindowname");
        EXPECT_NE(name.find("ORBWAVE BENCH (v1-3-8)"), std::string::npos);
        // The time from SIGINT to exit must stay under 1500 ms.
        auto t0 = std::chrono::steady_clock::now();
        c.signal(SIGINT);
        EXPECT_EQ(c.wait(3000), 0);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                      .count();
        EXPECT_LT(ms, 1500);
        std::string text = read_text(out);
        // The console redraws its row: the last drawing of it shows the final dots.
        auto at = text.rfind("exiting");
        ASSERT_NE(at, std::string::npos);
        // The final drawing of the row ends at the next escape sequence, or at the end of the
        // output. The dots in between are counted.
        auto end = text.find('\033', at);
        auto dots = std::count(text.begin() + long(at),
                               end == std::string::npos ? text.end() : text.begin() + long(end), '.');
        // With -E 1 the final exit row shows 32 dots, and with -E 0 it shows none.
        EXPECT_EQ(dots, std::string(fade) == "1" ? 32 : 0) << text.substr(at);
    }
}

// Xlib ends the process with exit() when the X server goes away (a remote display dropped):
// that must not tear the program down under a running pass.
TEST(Startup, XServerGoingAwayEndsWithoutACrash) {
    // Held in a unique_ptr so that reset() can stop the X server while the program is still
    // running.
    auto x = std::make_unique<Xvfb>();
    ASSERT_TRUE(x->ok());
    TempDir tmp;
    std::string out = tmp.str() + "/out.txt", err = tmp.str() + "/err.txt";
    Child c({kBin, "-E", "0"}, {"DISPLAY=" + x->display()}, out, err);
    ASSERT_TRUE(wait_for(out, "*** ORBWAVE BENCH (v1-3-8) ***", 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x.reset();
    // Exit status 1, and no "terminate" text on stderr, shows that losing the display ended the
    // program without an unhandled exception.
    EXPECT_EQ(c.wait(3000), 1);
    EXPECT_EQ(read_text(err).find("terminate"), std::string::npos) << read_text(err);
}

TEST(Startup, OffscreenDriver) {
    TempDir tmp;
    std::string out = tmp.str() + "/out.txt";
    // The value is joined to the option as -E0. The offscreen driver needs no X server.
    Child c({kBin, "-E0"}, {"SDL_VIDEODRIVER=offscreen"}, out);
    ASSERT_TRUE(wait_for(out, "*** ORBWAVE BENCH (v1-3-8) ***", 5000));
    c.signal(SIGINT);
    EXPECT_EQ(c.wait(3000), 0);
}

TEST(Startup, BadOptionAndFailingSdl) {
    TempDir tmp;
    std::string out = tmp.str() + "/out.txt", err = tmp.str() + "/err.txt";
    {
        // An unknown option exits with 1 and prints the usage text on stderr.
        Child c({kBin, "-q"}, {}, out, err);
        EXPECT_EQ(c.wait(3000), 1);
        EXPECT_NE(read_text(err).find("usage:"), std::string::npos);
    }
    {
        // A driver SDL cannot load makes SDL_Init fail: the program exits 1 and stderr begins with
        // the error line.
        Child c({kBin}, {"SDL_VIDEODRIVER=no-such-driver", "DISPLAY="}, out, err);
        EXPECT_EQ(c.wait(5000), 1);
        EXPECT_EQ(read_text(err).rfind("ERROR: SDL_Init() [", 0), 0u) << read_text(err);
    }
    {
        // No reachable display and no driver asked for: an invisible window is a failure too.
        unsetenv("SDL_VIDEODRIVER");
        // With no driver chosen and display :4999 unreachable, the program must exit 1 and report
        // that there is no display.
        Child c({kBin}, {"DISPLAY=:4999"}, out, err);
        EXPECT_EQ(c.wait(5000), 1);
        EXPECT_NE(read_text(err).find("ERROR: SDL_Init() [no display"), std::string::npos) << read_text(err);
    }
}
