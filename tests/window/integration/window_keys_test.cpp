// The real program under a private X server, driven by xdotool, with the real clipboard.
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace orbtest;

namespace {
const std::string kBin = std::string(ORB_BIN_DIR) + "/orbbench";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool wait_for(const std::string& path, const std::string& needle, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
        if (read_text(path).find(needle) != std::string::npos) return true;
        sleep_ms(20);
    }
    return false;
}

// The program on its own X server, its window focused.
struct Bench {
    Xvfb x;
    TempDir tmp;
    std::string out = tmp.str() + "/out.txt";
    std::unique_ptr<Child> app;
    std::string win;

    // own_copy: the program runs from a copy in the temporary folder, where a file stands in
    // the log folder's place (so Alt+L can only fail).
    explicit Bench(bool own_copy = false) {
        if (!x.ok()) return;
        std::string exe = kBin;
        if (own_copy) {
            exe = tmp.str() + "/orbbench";
            std::filesystem::copy_file(kBin, exe);
            std::ofstream(tmp.str() + "/log") << "not a folder";
        }
        app =
            std::make_unique<Child>(std::vector<std::string>{exe, "-E", "0", "-x", "0", "-y", "0"},
                                    std::vector<std::string>{"DISPLAY=" + x.display(), "LANG=C.UTF-8"}, out);
        if (!wait_for(out, "ORBWAVE BENCH (v1-3-8)", 5000)) return;
        win = sh("xdotool search --sync --name 'ORBWAVE BENCH' | head -1");
        while (!win.empty() && (win.back() == '\n' || win.back() == '\r'))
            win.pop_back();
        sh("xdotool windowfocus --sync " + win);
        sleep_ms(300);
    }
    std::string sh(const std::string& cmd) {
        return run_capture("export DISPLAY=" + x.display() + "; " + cmd);
    }
    // Alt held around the letter, released last, as a person types a shortcut.
    void alt(const std::string& letter) {
        sh("xdotool keydown alt sleep 0.05 key " + letter + " sleep 0.05 keyup alt");
        sleep_ms(300);
    }
    std::pair<int, int> size() {
        std::string g = sh("xdotool getwindowgeometry --shell " + win);
        auto num = [&](const char* k) {
            auto p = g.find(k);
            return p == std::string::npos ? -1 : std::atoi(g.c_str() + p + std::strlen(k));
        };
        return {num("WIDTH="), num("HEIGHT=")};
    }
    std::string clipboard() { return sh("xclip -o -selection clipboard 2>/dev/null"); }
};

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
    int g(int x, int y) const { return rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + 1]; }
};

// How the 2 x 2 blocks of bright pixels of the top rows look: "lcd" (3/4 right, 1/2 below), "crt"
// (same right, 1/2 below), "block" (all the same) or "smooth" (anything else: filtered).
std::string classify(const Shot& s) {
    std::map<std::string, int> votes;
    for (int y = 0; y + 1 < 48 && y + 1 < s.h; y += 2) {
        for (int x = 0; x + 1 < 640 && x + 1 < s.w; x += 2) {
            int p = s.g(x, y);
            if (p < 120) continue;
            double r = double(s.g(x + 1, y)) / p, b = double(s.g(x, y + 1)) / p;
            auto near = [](double v, double want) { return v > want - 0.06 && v < want + 0.06; };
            if (near(r, 0.75) && near(b, 0.5))
                ++votes["lcd"];
            else if (near(r, 1) && near(b, 0.5))
                ++votes["crt"];
            else if (near(r, 1) && near(b, 1))
                ++votes["block"];
            else
                ++votes["smooth"];
        }
    }
    // The sharp methods are exact in every block; filtering blurs at least the edges.
    int total = 0;
    for (auto& [k, v] : votes)
        total += v;
    if (votes["smooth"] * 50 > total) return "smooth";
    std::string best = "none";
    int n = 0;
    for (auto& [k, v] : votes)
        if (v > n) best = k, n = v;
    return best;
}
} // namespace

TEST(WindowKeys, AltJResizesAltGCyclesMethodAltQQuits) {
    Bench b;
    ASSERT_FALSE(b.win.empty());
    EXPECT_EQ(b.size(), std::make_pair(640, 480));
    b.alt("j");
    EXPECT_EQ(b.size(), std::make_pair(1280, 720));
    b.alt("j");
    EXPECT_EQ(b.size(), std::make_pair(1280, 960));

    std::vector<std::string> seen;
    std::string ppm = b.tmp.str() + "/shot.ppm";
    for (int i = 0; i < 5; ++i) {
        if (i) b.alt("g");
        b.sh("import -depth 8 -window " + b.win + " " + ppm);
        Shot s;
        ASSERT_TRUE(s.load(ppm));
        seen.push_back(classify(s));
    }
    // The start comes from the bench settings; each Alt+G takes the next method in turn.
    const std::vector<std::string> cycle{"lcd", "crt", "smooth", "block"};
    auto at = std::find(cycle.begin(), cycle.end(), seen[0]);
    ASSERT_NE(at, cycle.end()) << seen[0];
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], cycle[(size_t(at - cycle.begin()) + i) % 4]) << i;

    b.alt("q");
    EXPECT_EQ(b.app->wait(3000), 0);
}

TEST(WindowKeys, AltCCopiesTheScreenAndAltVPastesAsKeys) {
    Bench b;
    ASSERT_FALSE(b.win.empty());
    // No port on this machine: the port selector says so.
    b.alt("c");
    std::string first = b.clipboard();
    EXPECT_NE(first.find("シリアルポートが見つかりません"), std::string::npos) << first;
    EXPECT_NE(first.find("\r\n"), std::string::npos);

    // Pasted text arrives as typed keys: its CR leaves the selector for the root menu.
    b.sh("printf 'あ\\r' | xclip -selection clipboard -t UTF8_STRING -i >/dev/null 2>&1");
    sleep_ms(200);
    b.alt("v");
    b.alt("c");
    std::string menu = b.clipboard();
    EXPECT_EQ(menu.find("シリアルポートが見つかりません"), std::string::npos) << menu;
    EXPECT_NE(menu.find("シリアルポート選択"), std::string::npos) << menu;
    b.alt("q");
    EXPECT_EQ(b.app->wait(3000), 0);
}

TEST(WindowKeys, HelpOverlayWhileAltIsHeld) {
    Bench b;
    ASSERT_FALSE(b.win.empty());
    b.sh("xdotool keydown alt");
    sleep_ms(400);
    std::string png = std::string(ORB_BIN_DIR) + "/window_help_overlay.png";
    std::string ppm = b.tmp.str() + "/help.ppm";
    b.sh("import -depth 8 -window root " + png);
    b.sh("import -depth 8 -window " + b.win + " " + ppm);
    b.sh("xdotool keyup alt");
    Shot s;
    ASSERT_TRUE(s.load(ppm));
    // The description area (bottom right) is green under the overlay; the picture is not.
    auto rgb = [&](int x, int y) {
        const uint8_t* p = &s.rgb[(size_t(y) * size_t(s.w) + size_t(x)) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    auto c = rgb(630, 300);
    EXPECT_GT(c[1], c[0] + 20) << c[0] << "," << c[1] << "," << c[2];
    EXPECT_GT(c[1], c[2] + 20);
    sleep_ms(400); // faded out again
    b.sh("import -depth 8 -window " + b.win + " " + ppm);
    ASSERT_TRUE(s.load(ppm));
    c = rgb(630, 300);
    EXPECT_LT(c[1], 20);
}

// A message box never makes the program unkillable: Return and Escape close it (focused, as
// a window manager gives it), and SIGTERM while one is open ends the process within 2 s.
TEST(WindowKeys, MessageBoxClosesWithReturnOrEscapeAndSigtermEndsTheProgramUnderIt) {
    Bench b(true);
    ASSERT_FALSE(b.win.empty());
    auto box = [&] {
        std::string w;
        for (int i = 0; i < 30 && w.empty(); ++i) {
            w = b.sh("xdotool search --name '^ORBWAVE Bench$' | head -1");
            while (!w.empty() && (w.back() == '\n' || w.back() == '\r'))
                w.pop_back();
            if (w.empty()) sleep_ms(100);
        }
        return w;
    };
    auto gone = [&] {
        for (int i = 0; i < 30; ++i) {
            if (b.sh("xdotool search --name '^ORBWAVE Bench$'").empty()) return true;
            sleep_ms(100);
        }
        return false;
    };
    for (const char* key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        b.alt("l");
        const std::string w = box();
        ASSERT_FALSE(w.empty()) << read_text(b.tmp.str() + "/out.txt");
        b.sh("xdotool windowfocus --sync " + w + " key " + key);
        EXPECT_TRUE(gone());
        EXPECT_TRUE(b.app->running());
        b.sh("xdotool windowfocus --sync " + b.win);
    }
    b.alt("l");
    ASSERT_FALSE(box().empty());
    const auto t0 = std::chrono::steady_clock::now();
    b.app->signal(SIGTERM);
    EXPECT_EQ(b.app->wait(3000), 0);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 2000);
}
