// The standard application viewer and the Commander in the real program under a private X
// server, against the module simulator (its control channel sends chosen messages, its receive
// log shows what the Commander wrote) or a pseudo-terminal of the test's own. Input from
// xdotool, text through Alt+C, colours from a screenshot.
#include "desk.h"
#include "protocol/fmt_compose.h"
#include "protocol/sercmd_ascii.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace orbtest;

namespace {
const std::string kBin = std::string(ORB_BIN_DIR) + "/orbbench";
const std::string kSim = std::string(ORB_BIN_DIR) + "/tools/modsim/orbbench-modsim";

struct Pty {
    int fd = posix_openpt(O_RDWR | O_NOCTTY);
    Pty() {
        if (fd >= 0 && (grantpt(fd) != 0 || unlockpt(fd) != 0)) {
            close(fd);
            fd = -1;
        }
        if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~Pty() {
        if (fd >= 0) close(fd);
    }
    std::string name() const { return fd >= 0 ? std::string(ptsname(fd)).substr(5) : ""; } // "pts/N"
    void send(const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size())); }
    // What arrived within ms, returning early after `lines` line ends.
    std::string read_lines(int lines, int ms) {
        std::string got;
        for (int i = 0; i < ms / 20; ++i) {
            char b[256];
            for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;)
                got.append(b, size_t(n));
            size_t ends = 0;
            for (size_t p = 0; (p = got.find("\r\n", p)) != std::string::npos; p += 2)
                ++ends;
            if (int(ends) >= lines) break;
            sleep_ms(20);
        }
        return got;
    }
};

// Line n of a file once it is there.
std::string nth_line_of(const std::string& path, int n, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
        const std::string t = read_text(path);
        size_t at = 0;
        for (int k = 0; k < n && at != std::string::npos; ++k) {
            at = t.find('\n', at);
            if (at != std::string::npos) ++at;
        }
        const size_t nl = at == std::string::npos ? at : t.find('\n', at);
        if (nl != std::string::npos) return t.substr(at, nl - at);
        sleep_ms(20);
    }
    return "";
}

// The simulator's control channel: one command a line, one answer a line.
struct Control {
    int fd = -1;
    explicit Control(const std::string& path) {
        if (!path.empty()) fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~Control() {
        if (fd >= 0) close(fd);
    }
    std::string ask(const std::string& cmd) {
        const std::string line = cmd + "\n";
        if (write(fd, line.data(), line.size()) != ssize_t(line.size())) return "";
        std::string got;
        for (int i = 0; i < 100; ++i) {
            char b[256];
            for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;)
                got.append(b, size_t(n));
            auto nl = got.find('\n');
            if (nl != std::string::npos) {
                got.resize(nl);
                if (!got.empty() && got.back() == '\r') got.pop_back();
                return got;
            }
            sleep_ms(20);
        }
        return got;
    }
};

// The lines the simulator logged as received, once there are n of them (or what there is).
std::vector<std::string> wait_lines(const std::string& rx_log, size_t n, int ms) {
    std::vector<std::string> lines;
    for (int i = 0; i < ms / 20; ++i) {
        lines.clear();
        const std::string t = read_text(rx_log);
        for (size_t at = 0, nl; (nl = t.find('\n', at)) != std::string::npos; at = nl + 1) {
            const std::string l = t.substr(at, nl - at);
            auto p = l.find(" line ");
            if (p != std::string::npos) lines.push_back(l.substr(p + 6));
        }
        if (lines.size() >= n) break;
        sleep_ms(20);
    }
    return lines;
}

std::vector<uint8_t> status_payload() {
    ORBFMT::DataOrbwave d;
    d.u16timestamp = 1234;
    d.u8lid_src = 5;
    d.u32addr_src = 0x81234567;
    d.u8lqi = 80;
    d.u8DI_state = 0x05;
    const uint16_t ad[4] = {496, 500, 1500, 0xFFFF};
    for (int i = 0; i < 4; ++i)
        d.u16adc[i] = ad[i];
    return ORBFMT::compose_orbwave(d);
}
std::string status_frame() { return ORBSERCMD::ascii_frame(status_payload()); }
std::string status_payload_hex() {
    std::string h;
    for (uint8_t b : status_payload()) {
        char x[3];
        std::snprintf(x, sizeof x, "%02X", b);
        h += x;
    }
    return h;
}

// An RGB picture read from a binary PPM.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    bool load(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::string magic;
        int maxv;
        f >> magic >> w >> h >> maxv;
        f.get();
        if (magic != "P6" || w <= 0 || h <= 0) return false;
        rgb.resize(size_t(w) * size_t(h) * 3);
        f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
        return bool(f);
    }
    // Pixels of an RGB565 colour within the band of rows [y0, y1).
    int count(uint16_t c565, int y0, int y1) const {
        const int r = (c565 >> 11) << 3, g = ((c565 >> 5) & 0x3F) << 2, b = (c565 & 0x1F) << 3;
        auto near = [](int v, int want) { return v >= want - 4 && v <= want + 11; };
        int n = 0;
        for (int y = y0; y < y1 && y < h; ++y)
            for (int x = 0; x < w && x < 640; ++x) {
                const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
                n += near(p[0], r) && near(p[1], g) && near(p[2], b);
            }
        return n;
    }
};

// The program copied into a folder of its own, so its .ini (the language) and its settings
// file stay there.
std::string install(const TempDir& tmp, bool english) {
    const std::string exe = tmp.str() + "/orbbench";
    std::filesystem::copy_file(kBin, exe);
    if (english) std::ofstream(tmp.str() + "/orbbench.ini") << "LANG=en\n";
    std::filesystem::create_directories(tmp.path() / "bin");
    const std::string opener = tmp.str() + "/bin/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> '" << tmp.str() << "/opened.txt'\n";
    chmod(opener.c_str(), 0755);
    return exe;
}

// Port list → root menu → viewer list.
void to_viewer_list(Desk& d, const std::string& port) {
    std::string seen;
    ASSERT_TRUE(d.wait_text(port, 5000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("[" + port + "]", 3000, &seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("Ravavaz", 3000, &seen)) << seen;
}
} // namespace

TEST(ViewerEndToEnd, StdAppShowsTheSimulatorAndCommanderFramesReachIt) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir tmp;
    const std::string rx_log = tmp.str() + "/rx.log";
    Child sim(
        {kSim, "--print-pty", "--control", "--messages", "std", "--interval", "200", "--rx-log", rx_log}, {},
        tmp.str() + "/sim.txt");
    const std::string dev = nth_line_of(tmp.str() + "/sim.txt", 0, 5000);
    Control control(nth_line_of(tmp.str() + "/sim.txt", 1, 5000));
    ASSERT_FALSE(dev.empty());
    ASSERT_GE(control.fd, 0);
    const std::string exe = install(tmp, true);
    Child bench(
        {exe, "-E", "0", "-x", "0", "-y", "0", "-d", dev},
        {"DISPLAY=" + x.display(), "LANG=C.UTF-8", "PATH=" + tmp.str() + "/bin:" + std::getenv("PATH")},
        tmp.str() + "/out.txt", tmp.str() + "/err.txt");
    Desk d(x);
    ASSERT_TRUE(d.focus());
    ASSERT_NO_FATAL_FAILURE(to_viewer_list(d, dev.substr(5)));
    std::string seen;

    // Standard app viewer: the simulator's messages as they arrive.
    d.xdo("key 2");
    ASSERT_TRUE(d.wait_text("    1 81000038", 3000, &seen)) << seen;
    EXPECT_NE(seen.find("----"), std::string::npos) << seen;
    d.shot("viewer-en-1-stdapp-simulator");
    // A message of known values, the stream paused.
    EXPECT_EQ(control.ask("pause"), "OK");
    EXPECT_EQ(control.ask("send " + status_payload_hex()), "OK");
    ASSERT_TRUE(d.wait_text(" 1234    5 81234567", 3000, &seen)) << seen;
    EXPECT_NE(seen.find(" ●   〇   ●   〇"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" 496  500 1500 ----"), std::string::npos) << seen;
    d.shot("viewer-en-2-stdapp");
    // Row bands of the main terminal with font 11 (48-pixel rows, the grid centred 56 pixels
    // below y 24): colours of the inputs on row 4, of the analogue values on row 6.
    Shot s;
    ASSERT_TRUE(s.load(d.shot("stdapp-probe.ppm")));
    const int row4 = 24 + 56 + 3 * 48, row6 = 24 + 56 + 5 * 48;
    EXPECT_GT(s.count(0xF800, row4, row4 + 48), 20); // red DI1
    EXPECT_GT(s.count(0xFFE0, row4, row4 + 48), 20); // yellow DI3
    EXPECT_GT(s.count(0xF811, row4, row4 + 48), 20); // magenta DI2, DI4
    EXPECT_EQ(s.count(0x07E0, row4, row4 + 48), 0);
    EXPECT_GT(s.count(0x7BFF, row6, row6 + 48), 20); // blue 496
    EXPECT_GT(s.count(0x07E0, row6, row6 + 48), 20); // green 500
    EXPECT_GT(s.count(0xF800, row6, row6 + 48), 20); // red 1500
    EXPECT_EQ(s.count(0xFFE0, row6, row6 + 48), 0);

    d.alt("s", true); // button B, long: the next test message
    ASSERT_TRUE(d.wait_text("10117  120 81000038", 3000, &seen)) << seen;
    d.xdo("key --delay 100 Escape Escape");
    ASSERT_TRUE(d.wait_text("Ravavaz", 3000, &seen)) << seen;

    // Commander: the simulator receives exactly its frames.
    d.xdo("key 5");
    ASSERT_TRUE(d.wait_text("App_Orbwave 0x80 cmd", 3000, &seen)) << seen;
    const char* steps[][2] = {
        {"type t", nullptr},
        {"key space", ":78800103030333FFFFFFFFFFFFD1"},
        {"type I", ":08800103030333FFFFFFFFFFFF41"},
        {"type n", nullptr},
        {"key space", ":0190020100000F02FF003C20"},
        {"type x", ":019001010000006D"},
        {"type t", nullptr},
        {"key space", ":78800103030333FFFFFFFFFFFFD1"},
    };
    std::vector<std::string> want;
    for (auto& st : steps) {
        d.xdo(st[0]);
        if (st[1]) want.push_back(st[1]);
        EXPECT_EQ(wait_lines(rx_log, want.size(), 2000), want) << st[0];
        if (!st[1]) sleep_ms(300);
    }
    ASSERT_TRUE(d.wait_text("DI1(1) ●   DI2(2) ●", 2000, &seen)) << seen;
    // A click on "△(i)" (columns 30 to 34, row 3 of the main terminal: 8 × 16 cells, the grid
    // 6 pixels below y 40).
    d.xdo("mousemove 252 102 click 1");
    want.push_back(":00800103030333FFFFFFFFFFFF49");
    EXPECT_EQ(wait_lines(rx_log, want.size(), 2000), want);
    sleep_ms(400);
    d.shot("viewer-en-3-commander-0x80");
    d.xdo("type h");
    for (int i = 0; i < 50 && read_text(tmp.str() + "/opened.txt").empty(); ++i)
        sleep_ms(50);
    EXPECT_NE(read_text(tmp.str() + "/opened.txt").find("ORBWAVE_Bench/MANUAL/en/commander_0x80.html"),
              std::string::npos);
    d.xdo("type n");
    sleep_ms(300);
    d.xdo("type cpp");
    EXPECT_EQ(wait_lines(rx_log, want.size() + 3, 2000).size(), want.size() + 3);
    sleep_ms(200);
    d.shot("viewer-en-4-commander-0x90");

    // Back in the viewer, the simulator's messages carry the outputs the Commander set.
    EXPECT_EQ(control.ask("resume"), "OK");
    d.xdo("key --delay 100 Escape Escape");
    ASSERT_TRUE(d.wait_text("Ravavaz", 3000, &seen)) << seen;
    d.xdo("key 2");
    ASSERT_TRUE(d.wait_text(" ●   ●   〇   〇", 3000, &seen)) << seen;

    d.alt("q");
    EXPECT_EQ(bench.wait(5000), 0);
}

TEST(ViewerEndToEnd, JapaneseScreens) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Pty module;
    ASSERT_GE(module.fd, 0);
    TempDir tmp;
    const std::string exe = install(tmp, false);
    Child bench({exe, "-E", "0", "-x", "0", "-y", "0", "-d", module.name()},
                {"DISPLAY=" + x.display(), "LANG=C.UTF-8"}, tmp.str() + "/out.txt", tmp.str() + "/err.txt");
    Desk d(x);
    ASSERT_TRUE(d.focus());
    ASSERT_NO_FATAL_FAILURE(to_viewer_list(d, module.name()));
    std::string seen;
    d.xdo("key Down Down"); // the root menu describes the highlighted screen
    sleep_ms(300);
    d.shot("viewer-ja-0-menu-stdapp");
    d.xdo("key 2");
    ASSERT_TRUE(d.wait_text("ｼﾘｱﾙ番号", 3000, &seen)) << seen;
    module.send(status_frame());
    ASSERT_TRUE(d.wait_text(" 1234    5 81234567", 3000, &seen)) << seen;
    d.shot("viewer-ja-2-stdapp");
    d.xdo("key --delay 100 Escape Escape");
    ASSERT_TRUE(d.wait_text("Ravavaz", 3000, &seen)) << seen;
    d.xdo("key Down Down Down");
    sleep_ms(300);
    d.shot("viewer-ja-1-menu-commander");
    d.xdo("key 5");
    ASSERT_TRUE(d.wait_text("App_Orbwave 0x80ｺﾏﾝﾄﾞ", 3000, &seen)) << seen;
    d.shot("viewer-ja-3-commander-open");
    d.xdo("type t");
    sleep_ms(300);
    d.xdo("key space");
    EXPECT_EQ(module.read_lines(1, 2000), ":78800103030333FFFFFFFFFFFFD1\r\n");
    sleep_ms(200);
    d.shot("viewer-ja-4-commander-0x80");
    d.xdo("type n");
    sleep_ms(300);
    d.xdo("type c");
    EXPECT_EQ(module.read_lines(1, 2000), ":0190020101000F02FF003C1F\r\n");
    sleep_ms(200);
    d.shot("viewer-ja-5-commander-0x90");
    d.alt("q");
    EXPECT_EQ(bench.wait(5000), 0);
}
