// The real program under a private X server: the help overlay fades away completely, and a
// port that vanishes is announced and opened again, at its speed, when it comes back under
// its name.
#include "desk.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace orbtest;

namespace {
const std::string kBin = std::string(ORB_BIN_DIR) + "/orbbench";

// A pseudo-terminal whose follower the bench opens through a link in /dev.
struct Pty {
    int leader = -1;
    std::string path;
    Pty() {
        int follower = -1;
        if (openpty(&leader, &follower, nullptr, nullptr, nullptr) != 0) return;
        fcntl(leader, F_SETFL, fcntl(leader, F_GETFL) | O_NONBLOCK);
        // Not inherited by the bench: a copy there would keep the line up after drop().
        fcntl(leader, F_SETFD, FD_CLOEXEC);
        path = ptsname(leader);
        close(follower); // only the bench holds it: closing the leader is then a hang-up
    }
    ~Pty() { drop(); }
    void drop() {
        if (leader >= 0) close(leader);
        leader = -1;
    }
    std::string read_all() {
        std::string out;
        char buf[256];
        for (ssize_t n; leader >= 0 && (n = read(leader, buf, sizeof buf)) > 0;)
            out.append(buf, size_t(n));
        return out;
    }
    // What the bench writes until `last` arrives or `ms` have passed.
    std::string read_until(char last, int ms) {
        std::string out;
        for (int i = 0; i < ms / 50 && out.find(last) == std::string::npos; ++i) {
            sleep_ms(50);
            out += read_all();
        }
        return out;
    }
    // The speed the bench set on its side.
    int speed() const {
        int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        struct termios t {};
        const bool ok = fd >= 0 && tcgetattr(fd, &t) == 0;
        if (fd >= 0) close(fd);
        if (!ok) return -1;
        switch (cfgetospeed(&t)) {
        case B38400:
            return 38400;
        case B115200:
            return 115200;
        default:
            return 0;
        }
    }
};

// The link inside /dev (the bench takes only names there); removed at scope end.
struct DevLink {
    std::string name = "orbbench-test-" + std::to_string(getpid());
    std::string path = "/dev/" + name;
    bool point_at(const std::string& target) {
        unlink(path.c_str());
        return symlink(target.c_str(), path.c_str()) == 0;
    }
    ~DevLink() { unlink(path.c_str()); }
};

// The lost-port banner: a red band over the title, to the window's right edge.
bool banner(Desk& d) {
    const std::string px = d.pixels();
    if (px.size() < 640 * 480 * 3) return false;
    const size_t at = (2 * 640 + 636) * 3;
    return uint8_t(px[at]) > 120 && uint8_t(px[at + 1]) < 40 && uint8_t(px[at + 2]) < 40;
}

bool wait_banner(Desk& d, bool on, int ms) {
    for (int i = 0; i < ms / 100; ++i) {
        if (banner(d) == on) return true;
        sleep_ms(100);
    }
    return false;
}

struct Lang {
    bool english;
    const char* tag;
};

class PortLostEndToEnd : public ::testing::TestWithParam<Lang> {};
} // namespace

TEST_P(PortLostEndToEnd, OverlayFadesOutAndALostPortComesBackAtItsSpeed) {
    const Lang lang = GetParam();
    const std::string tag = lang.tag;
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir tmp;
    // A copy of its own: the settings file and the .ini (language) stay beside it.
    const std::string exe = tmp.str() + "/orbbench";
    std::filesystem::copy_file(kBin, exe);
    if (lang.english) std::ofstream(tmp.str() + "/orbbench.ini") << "LANG=en\n";
    DevLink link;
    auto first = std::make_unique<Pty>();
    ASSERT_TRUE(link.point_at(first->path));

    Child bench({exe, "-x", "0", "-y", "0", "-d", link.name}, {"DISPLAY=" + x.display(), "LANG=C.UTF-8"},
                tmp.str() + "/out.txt", tmp.str() + "/err.txt");
    Desk d(x);
    ASSERT_TRUE(d.focus(0));
    d.xdo("mousemove 320 300"); // the pointer away from the window's buttons
    std::string seen;
    ASSERT_TRUE(d.wait_text(link.name, 5000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("[" + link.name + "]", 3000, &seen)) << seen;
    sleep_ms(300);

    // The English run only looks: its screenshots, the banner and the port's way back.
    const bool full = !lang.english;

    // Alt+G four times comes back to the same drawing method: once the help overlay has
    // faded, the window is exactly what it was.
    const std::string before = d.pixels();
    for (int i = 0; i < (full ? 4 : 1); ++i) {
        d.alt("g");
        if (i == 0) {
            sleep_ms(1000);
            d.shot("mend-root-menu-1s-after-alt-g-" + tag);
        }
    }
    bool clean = !full;
    for (int i = 0; i < 20 && !clean; ++i) {
        sleep_ms(100);
        clean = d.pixels() == before;
    }
    EXPECT_TRUE(clean) << "the overlay stays on screen";

    // The close button shows whole when the mouse is over it.
    d.xdo("mousemove 615 10");
    sleep_ms(300);
    d.shot("mend-close-button-" + tag);
    d.xdo("mousemove 320 300");

    // The terminal's speed set to 38400 and saved.
    int speed = 115200;
    if (full) {
        speed = 38400;
        d.xdo("key 4");
        sleep_ms(500);
        d.xdo("key 1");
        sleep_ms(300);
        d.xdo("type B38400");
        d.xdo("key Return");
        sleep_ms(300);
        d.xdo("type S");
        sleep_ms(1200); // the menu shows the saved value again
        d.shot("mend-settings-terminal-" + tag);
        d.xdo("key Escape");
        sleep_ms(300);
        d.xdo("key Escape");
        ASSERT_TRUE(d.wait_text("[" + link.name + "]", 3000, &seen)) << seen;
    }

    // Terminal screen; the module's text arrives; zoom in and out keeps it. (The English run
    // stays on the root menu: the banner is the window's, over every screen.)
    if (full) {
        d.xdo("key 1");
        ASSERT_TRUE(d.wait_text("Ravavaz", 3000, &seen)) << seen;
        d.xdo("key 1");
        sleep_ms(500);
        ASSERT_EQ(write(first->leader, "before\r\n", 8), 8);
        ASSERT_TRUE(d.wait_text("before", 3000, &seen)) << seen;
        d.alt("s");
        sleep_ms(300);
        d.alt("s");
        ASSERT_TRUE(d.wait_text("before", 3000, &seen)) << seen;
        d.shot("mend-terminal-after-zoom-in-out-" + tag);
    }
    EXPECT_EQ(first->speed(), speed);
    first->read_all();

    // Unplugged: the banner says so and nothing spins.
    first->drop();
    unlink(link.path.c_str());
    ASSERT_TRUE(wait_banner(d, true, 3000));
    d.shot("mend-port-lost-banner-" + tag);
    if (full) {
        const double waiting = cpu_percent(bench.pid(), 2000);
        EXPECT_LE(waiting, 3.0);
        std::printf("CPU of orbbench while waiting for the lost port: %.1f%% of one core\n", waiting);
        d.xdo("type x"); // typed while lost: sent nowhere, not kept for later
    }

    // Back under the same name: opened again by itself at the speed it had, the banner goes.
    auto second = std::make_unique<Pty>();
    ASSERT_TRUE(link.point_at(second->path));
    ASSERT_TRUE(wait_banner(d, false, 3000));
    EXPECT_EQ(second->speed(), speed);
    if (full) {
        ASSERT_EQ(write(second->leader, "after\r\n", 7), 7);
        ASSERT_TRUE(d.wait_text("after", 3000, &seen)) << seen;
        d.xdo("type y");
        EXPECT_EQ(second->read_until('y', 3000), "y");
    }

    bench.signal(SIGTERM);
    EXPECT_EQ(bench.wait(3000), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, PortLostEndToEnd, ::testing::Values(Lang{false, "ja"}, Lang{true, "en"}),
                         [](const auto& info) { return std::string(info.param.tag); });

// A German keyboard: AltGr+Q types "@" and AltGr+0 types "}" into the terminal instead of
// quitting and closing the port; Left Alt+Q still quits. The X server keeps a keymap only
// while a client is connected, so the layout is set once the program's window is up.
TEST(AltGrEndToEnd, AltGrTypesOnAGermanLayoutAndLeftAltStillQuits) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir tmp;
    const std::string exe = tmp.str() + "/orbbench";
    std::filesystem::copy_file(kBin, exe);
    std::ofstream(tmp.str() + "/orbbench.ini") << "LANG=en\n";
    DevLink link;
    Pty port;
    ASSERT_TRUE(link.point_at(port.path));
    Child bench({exe, "-x", "0", "-y", "0", "-d", link.name}, {"DISPLAY=" + x.display(), "LANG=C.UTF-8"},
                tmp.str() + "/out.txt", tmp.str() + "/err.txt");
    Desk d(x);
    ASSERT_TRUE(d.focus(0));
    run_capture(d.env + "setxkbmap -layout de");
    ASSERT_NE(run_capture(d.env + "setxkbmap -query").find("layout:     de"), std::string::npos)
        << "the X server did not take the German layout";

    std::string seen;
    ASSERT_TRUE(d.wait_text(link.name, 5000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("[" + link.name + "]", 3000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("Ravavaz", 3000, &seen)) << seen;
    d.xdo("key 1");
    sleep_ms(500);
    port.read_all();

    // AltGr is ISO_Level3_Shift on the Right Alt key: SDL reports it as Right Alt.
    d.xdo("keydown ISO_Level3_Shift key q key 0 keyup ISO_Level3_Shift");
    d.xdo("key x");
    EXPECT_EQ(port.read_until('x', 3000), "@}x"); // and the port stayed open for the x
    EXPECT_TRUE(bench.running());

    d.alt("q");
    EXPECT_EQ(bench.wait(5000), 0);
}
