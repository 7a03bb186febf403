// The simple monitor of the real program under a private X server. The test is the module:
// it writes framed messages (built with the project's encoders) into its own pseudo-terminal.
#include "protocol/fmt_compose.h"
#include "protocol/fmt_pod.h"
#include "protocol/sercmd_ascii.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace orbtest;
using namespace ORBFMT;
using Clock = std::chrono::steady_clock;

namespace {
const std::string kBin = std::string(ORB_BIN_DIR) + "/orbbench";
const std::string kSim = std::string(ORB_BIN_DIR) + "/tools/modsim/orbbench-modsim";
const std::string kShots = std::string(ORB_BIN_DIR) + "/screens-e2e";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The module's side of a pseudo-terminal, raw, drained of anything the bench sends.
struct Module {
    int leader = -1, follower = -1;
    std::string path;
    Module() {
        if (openpty(&leader, &follower, nullptr, nullptr, nullptr) != 0) return;
        termios t{};
        tcgetattr(follower, &t);
        cfmakeraw(&t);
        tcsetattr(follower, TCSANOW, &t);
        fcntl(leader, F_SETFL, fcntl(leader, F_GETFL) | O_NONBLOCK);
        path = ptsname(leader);
    }
    ~Module() {
        close(leader);
        close(follower);
    }
    void write_all(const std::string& s) {
        char sink[512];
        while (read(leader, sink, sizeof sink) > 0) {
        }
        for (size_t off = 0; off < s.size();) {
            const ssize_t n = write(leader, s.data() + off, s.size() - off);
            if (n > 0) {
                off += size_t(n);
            } else {
                sleep_ms(1);
            }
        }
    }
};

// Messages of every kind from `nodes` senders per kind; `seq` varies the values.
std::string all_kinds(int nodes, int seq) {
    std::string s;
    auto put = [&s](const std::vector<uint8_t>& p) { s += ORBSERCMD::ascii_frame(p); };
    for (int k = 0; k < nodes; ++k) {
        const uint8_t lq = uint8_t(80 + 10 * k + seq % 7);
        DataOrbwave o;
        o.u32addr_src = 0x81000038 + uint32_t(k);
        o.u8lid_src = uint8_t(1 + k % 2);
        o.u8lqi = lq;
        o.u16volt = 3076;
        put(compose_orbwave(o));
        DataAppPorts io;
        io.u32addr_src = 0x81000042 + uint32_t(k);
        io.u8lid_src = uint8_t(2 + k % 2);
        io.u8lqi = lq;
        put(compose_ports(io));
        DataAppWIRE w;
        w.u8cmd = 0xA0;
        w.u32addr_src = 0x81000077 + uint32_t(k);
        w.u8lid_src = 3;
        w.u8lqi = lq;
        w.data.push_back(0x11);
        put(compose_wire(w));
        auto b = [&](uint32_t base, uint8_t pcb, bool flag, uint8_t lid) {
            return PodComposer(0x81000001, lq, uint16_t(seq), base + uint32_t(k), lid, pcb, flag);
        };
        put(b(0x82000010, POD_MAG, true, 1).volt(3100).u8(0x00, 0x00, uint8_t(seq % 3)).payload());
        put(b(0x82000020, POD_AMB, true, 2)
                .volt(3000)
                .u16(0x01, 0x00, {uint16_t(2512 - 300 * (seq % 12))})
                .u16(0x02, 0x00, {uint16_t(5034 + 200 * k)})
                .u32(0x03, 0x00, 700)
                .payload());
        auto mot = b(0x82000030, POD_MOT, true, 3).volt(2900);
        for (int i = 0; i < 16; ++i)
            mot.u16(0x04, uint8_t(0x40 | i), {uint16_t(i), uint16_t(-i), 1000});
        put(mot.payload());
        // Every fourth KIP packet carries an event: dice faces, shake, move.
        static const uint8_t kEvents[] = {1, 2, 3, 4, 5, 6, 8, 16, 0x20};
        const bool ev = seq % 4 == 0;
        auto kip = b(0x82000050, POD_KIP, false, 5).data_info(ev).volt(3000).u8(0x00, 0x00, uint8_t(seq % 3));
        for (int i = 0; i < 10; ++i)
            kip.u16(0x04, uint8_t(0x40 | i), {uint16_t(-i), uint16_t(2 * i), 1000});
        if (ev) kip.u32(0x05, 0x01, uint32_t(kEvents[(seq / 4) % 9]) << 24);
        put(kip.payload());
        put(b(0x82000060, POD_LUMO, false, 6)
                .data_info(false, 1, 0, 2)
                .volt(3000)
                .u8(0x00, 0x00, uint8_t(seq % 3))
                .u16(0x01, 0x00, {uint16_t(k == 1 ? -325 + 100 * (seq % 3) : 2512 + 10 * (seq % 8))})
                .u16(0x02, 0x00, {uint16_t(4800 + 50 * k)})
                .payload());
    }
    return s;
}

// Writes a round of messages every `period_ms` until stopped.
class Stream {
  public:
    template <class F> Stream(Module& m, int period_ms, F round) {
        th = std::thread([this, &m, period_ms, round] {
            int seq = 0;
            auto next = Clock::now();
            while (!stop) {
                m.write_all(round(seq++));
                next += std::chrono::milliseconds(period_ms);
                std::this_thread::sleep_until(next);
            }
            rounds = seq;
        });
    }
    ~Stream() { end(); }
    int end() {
        stop = true;
        if (th.joinable()) th.join();
        return rounds;
    }

  private:
    std::thread th;
    std::atomic<bool> stop{false};
    int rounds = 0;
};

class Desk {
  public:
    explicit Desk(const Xvfb& x) : env("DISPLAY=" + x.display() + " ") {}
    std::string xdo(const std::string& args) { return run_capture(env + "xdotool " + args + " 2>/dev/null"); }
    std::string copy() {
        xdo("keydown alt sleep 0.05 key c sleep 0.05 keyup alt");
        sleep_ms(150);
        return run_capture(env + "xclip -o -selection clipboard 2>/dev/null");
    }
    bool wait_text(const std::string& needle, int ms, std::string* seen = nullptr) {
        std::string t;
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
            t = copy();
            if (seen) *seen = t;
            if (t.find(needle) != std::string::npos) return true;
            sleep_ms(50);
        }
        return false;
    }
    void shot(const std::string& name) {
        std::filesystem::create_directories(kShots);
        run_capture(env + "import -window root -crop 640x480+0+0 " + kShots + "/" + name + " 2>/dev/null");
    }
    // Starts the program on the module's port and opens the simple monitor.
    bool open_monitor(const std::string& port, std::string& seen) {
        std::string win = xdo("search --sync --name 'ORBWAVE BENCH' | head -1");
        while (!win.empty() && (win.back() == '\n' || win.back() == '\r'))
            win.pop_back();
        if (win.empty()) return false;
        xdo("windowfocus --sync " + win);
        sleep_ms(300);
        if (!wait_text(port.substr(5), 5000, &seen)) return false;
        xdo("key 1");
        if (!wait_text("[" + port.substr(5) + "]", 3000, &seen)) return false;
        xdo("key 1");
        if (!wait_text("Ravavaz", 3000, &seen)) return false;
        return monitor_again(seen);
    }
    // From the viewer list (Simple monitor is row 4).
    bool monitor_again(std::string& seen) {
        xdo("key 4");
        return wait_text("ORBWAVE LUMO", 3000, &seen);
    }
    // Shift+Alt+S: a long press of button B.
    void long_b() {
        xdo("keydown alt keydown shift sleep 0.05 key s sleep 0.05 keyup shift keyup alt");
        sleep_ms(300);
    }
    void esc_twice() {
        xdo("key --delay 100 Escape Escape");
        sleep_ms(200);
    }
    std::string env;
};

double cpu_percent(pid_t pid, int seconds) {
    const long t0 = cpu_ticks(pid);
    sleep_ms(seconds * 1000);
    const long t1 = cpu_ticks(pid);
    return 100.0 * double(t1 - t0) / double(sysconf(_SC_CLK_TCK) * seconds);
}

// Logical ids of the list rows (" n:NAMElid/x..."), in row order.
std::vector<int> lids(const std::string& text) {
    std::vector<int> out;
    static const std::regex row(R"(\d+:(?:ORB|IO |URT|POD|KIP|LUM|EVT)\s*(\d+)/x)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1]));
    return out;
}

int solo_total(const std::string& text) {
    std::smatch m;
    static const std::regex total(R"(Total=(\d+)pkt)");
    return std::regex_search(text, m, total) ? std::stoi(m[1]) : -1;
}

std::vector<std::string> addrs(const std::string& text) {
    std::vector<std::string> out;
    static const std::regex a(R"(/x([0-9A-F]{8}) )");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), a); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// The bench from a folder of its own, so its settings beside it choose the language.
std::string bench_in(const TempDir& dir, bool english) {
    const std::string exe = dir.str() + "/orbbench";
    std::filesystem::copy_file(kBin, exe, std::filesystem::copy_options::overwrite_existing);
    if (english) {
        FILE* f = std::fopen((exe + ".ini").c_str(), "w");
        if (f) {
            std::fputs("LANG=en\n", f);
            std::fclose(f);
        }
    }
    return exe;
}
} // namespace

TEST(RavavazEndToEnd, ListSortSoloTypedMessageMonitorsAndLoad) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir tmp;
    Module mod;
    ASSERT_FALSE(mod.path.empty());
    Child bench({bench_in(tmp, false), "-E", "0", "-x", "0", "-y", "0", "-d", mod.path},
                {"DISPLAY=" + x.display(), "LANG=C.UTF-8"}, tmp.str() + "/out.txt", tmp.str() + "/err.txt");
    Desk d(x);
    std::string seen;
    ASSERT_TRUE(d.open_monitor(mod.path, seen)) << seen;
    d.shot("rv-ja-0-opening.png");

    {
        Stream s(mod, 100, [](int seq) { return all_kinds(2, seq); });
        d.xdo("key 1");
        ASSERT_TRUE(d.wait_text("16:", 4000, &seen)) << seen;
        for (const char* r : {"ORB", "/x81000038", "IO ", "/x81000042", "URT", "/x81000077", "/x82000010",
                              "/x82000020", "/x82000030", "KIP", "/x82000050", "LUM", "/x82000060"})
            EXPECT_NE(seen.find(r), std::string::npos) << r;
        d.shot("rv-ja-1-ravavaz.png");

        // Long press of B: by logical id, then by address.
        d.long_b();
        seen = d.copy();
        const auto by_lid = lids(seen);
        EXPECT_EQ(by_lid.size(), 16u) << seen;
        EXPECT_TRUE(std::is_sorted(by_lid.begin(), by_lid.end())) << seen;
        d.long_b();
        seen = d.copy();
        const auto by_addr = addrs(seen);
        EXPECT_TRUE(std::is_sorted(by_addr.begin(), by_addr.end())) << seen;

        // Solo view of the first entry; its total grows.
        d.xdo("key Down Return");
        ASSERT_TRUE(d.wait_text("Total=", 2000, &seen)) << seen;
        const int first = solo_total(seen);
        sleep_ms(500);
        EXPECT_GT(solo_total(d.copy()), first);
        d.shot("rv-ja-2-solo.png");
        d.xdo("key Escape");
        sleep_ms(600);
    }
    // A message typed by hand, "X" in place of its checksum (the module quiet meanwhile, as
    // its bytes would split the typed ones).
    sleep_ms(200);
    d.xdo("type --delay 5 ':7881150175812345670026C9000C04220000FFFFFFFFFFX'");
    ASSERT_TRUE(d.wait_text("ORB120/x81234567", 3000, &seen)) << seen;
    {
        Stream s(mod, 100, [](int seq) { return all_kinds(2, seq); });
        // KIP monitor.
        d.esc_twice();
        ASSERT_TRUE(d.monitor_again(seen)) << seen;
        d.xdo("key 2");
        ASSERT_TRUE(d.wait_text("■ パケット (#", 3000, &seen)) << seen;
        EXPECT_NE(seen.find(" VCC="), std::string::npos) << seen;
        EXPECT_NE(seen.find("(ｻﾝﾌﾟﾙ=10, ﾚｰﾄID=04)"), std::string::npos) << seen;
        ASSERT_TRUE(d.wait_text("ダイス", 3000, &seen)) << seen;
        d.shot("rv-ja-3-kip.png");

        // LUMO monitor: nine rows, newest first.
        d.esc_twice();
        ASSERT_TRUE(d.monitor_again(seen)) << seen;
        d.xdo("key 3");
        sleep_ms(1500);
        ASSERT_TRUE(d.wait_text("┘", 3000, &seen)) << seen;
        EXPECT_NE(seen.find("｜ なし ｜"), std::string::npos) << seen;
        EXPECT_NE(seen.find("｜  -"), std::string::npos) << seen; // a temperature below zero
        d.shot("rv-ja-4-lumo.png");
    }

    // Load: 1,000 messages/s from 100 senders for 10 s, one of them followed in solo view.
    d.esc_twice();
    ASSERT_TRUE(d.monitor_again(seen)) << seen;
    d.xdo("key 1");
    sleep_ms(500);
    auto hundred = [](int seq) {
        std::string s;
        for (int i = 0; i < 100; ++i) {
            DataOrbwave o;
            o.u32addr_src = 0x81100000 + uint32_t(i);
            o.u8lid_src = uint8_t(i);
            o.u8lqi = uint8_t(100 + seq % 50);
            o.u16volt = 3000;
            s += ORBSERCMD::ascii_frame(compose_orbwave(o));
        }
        return s;
    };
    mod.write_all(hundred(0));
    ASSERT_TRUE(d.wait_text("20:ORB", 3000, &seen)) << seen;
    d.xdo("key Down Return");
    ASSERT_TRUE(d.wait_text("Total=1pkt", 2000, &seen)) << seen;
    double cpu = 0;
    int rounds = 0;
    {
        Stream s(mod, 100, hundred);
        cpu = cpu_percent(bench.pid(), 10);
        rounds = s.end();
    }
    const std::string total = "Total=" + std::to_string(1 + rounds) + "pkt";
    EXPECT_TRUE(d.wait_text(total, 2000, &seen)) << total << "\n" << seen;
    std::printf("Simple monitor under 1,000 messages/s from 100 senders: %d rounds sent, CPU %.1f%% of one "
                "core\n",
                rounds, cpu);
    RecordProperty("cpu_ravavaz_1000_per_s_percent", std::to_string(cpu));
    EXPECT_LT(cpu, 30.0); // twice the 15 % target: the machine running the tests is shared

    // Keys while streaming: ESC leaves the solo view, Return enters it again.
    {
        Stream s(mod, 100, hundred);
        int seen_first = 0;
        std::vector<double> ms;
        for (int i = 0; i < 6; ++i) {
            const bool to_list = i % 2 == 0;
            const auto t0 = Clock::now();
            d.xdo(to_list ? "key Escape" : "key Return");
            const std::string t = d.copy();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if ((t.find("Total=") == std::string::npos) == to_list) ++seen_first;
            sleep_ms(550); // no second ESC within 500 ms
        }
        std::sort(ms.begin(), ms.end());
        std::printf("Key effect in the first copy after the key: %d of 6; key to copy back, median %.0f ms\n",
                    seen_first, (ms[2] + ms[3]) / 2);
        EXPECT_GE(seen_first, 5);
    }
    d.esc_twice();
    ASSERT_TRUE(d.wait_text("Ravavaz", 3000, &seen)) << seen;
    d.xdo("keydown alt sleep 0.05 key q sleep 0.05 keyup alt");
    EXPECT_EQ(bench.wait(5000), 0);
}

// English, against the module simulator's mix of every kind from three senders each, with
// its events, magnet states and values below zero and above full scale.
TEST(RavavazEndToEnd, EnglishTabsAgainstTheSimulator) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir tmp;
    Child sim({kSim, "--print-pty", "--nodes", "3", "--messages", "std,dio,bridge,mag,amb,mot,kip,lumo",
               "--interval", "100", "--events", "--mag-states", "--extremes"},
              {}, tmp.str() + "/sim.txt");
    std::string port;
    for (int i = 0; i < 250 && port.empty(); ++i) {
        const std::string t = read_text(tmp.str() + "/sim.txt");
        if (t.find('\n') != std::string::npos) port = t.substr(0, t.find('\n'));
        if (port.empty()) sleep_ms(20);
    }
    ASSERT_FALSE(port.empty());
    Child bench({bench_in(tmp, true), "-E", "0", "-x", "0", "-y", "0", "-d", port},
                {"DISPLAY=" + x.display(), "LANG=C.UTF-8"}, tmp.str() + "/out.txt", tmp.str() + "/err.txt");
    Desk d(x);
    std::string seen;
    ASSERT_TRUE(d.open_monitor(port, seen)) << seen;
    EXPECT_NE(seen.find("Simple Monitor for ORBWAVE KIP"), std::string::npos) << seen;
    d.shot("rv-en-0-opening.png");
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("20:", 4000, &seen)) << seen; // 24 senders: the first page is full
    for (const char* r : {"ORB", "IO ", "URT", "POD", "KIP", "LUM"})
        EXPECT_NE(seen.find(std::string(":") + r), std::string::npos) << r << "\n" << seen;
    d.long_b();
    d.shot("rv-en-1-ravavaz.png");
    d.esc_twice();
    ASSERT_TRUE(d.monitor_again(seen)) << seen;
    d.xdo("key 2");
    ASSERT_TRUE(d.wait_text("(Smpl=", 3000, &seen)) << seen;
    EXPECT_NE(seen.find("■ Packet (#"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" VCC="), std::string::npos) << seen;
    ASSERT_TRUE(d.wait_text("■ EVENT(", 4000, &seen)) << seen;
    d.shot("rv-en-2-kip.png");
    d.esc_twice();
    ASSERT_TRUE(d.monitor_again(seen)) << seen;
    d.xdo("key 3");
    sleep_ms(1000);
    ASSERT_TRUE(d.wait_text("｜TIME(s)｜", 3000, &seen)) << seen;
    d.shot("rv-en-3-lumo.png");
    d.xdo("keydown alt sleep 0.05 key q sleep 0.05 keyup alt");
    EXPECT_EQ(bench.wait(5000), 0);
}
