// The simple monitor of the real program under a private X server, against the module
// simulator: its own stream of standard messages from 100 senders for the load, and messages
// built by the test with the project's encoders, sent through its control channel.
#include "protocol/fmt_compose.h"
#include "protocol/fmt_pod.h"
#include "tests/screens/integration/desk.h"
#include "tests/screens/integration/x_probe.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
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

// Line `n` (from 0) of a file another process is writing.
std::string line_of(const std::string& path, int n, int ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end; sleep_ms(20)) {
        const std::string t = read_text(path);
        size_t at = 0;
        for (int k = 0; k < n && at != std::string::npos; ++k)
            if ((at = t.find('\n', at)) != std::string::npos) ++at;
        const size_t nl = at == std::string::npos ? at : t.find('\n', at);
        if (nl != std::string::npos) return t.substr(at, nl - at);
    }
    return "";
}

// The simulator's control channel: commands of one line, one line of answer each.
class SimControl {
  public:
    explicit SimControl(const std::string& path) {
        if (!path.empty()) fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    ~SimControl() {
        if (fd >= 0) close(fd);
    }
    bool ok() const { return fd >= 0; }
    std::string cmd(const std::string& c) { return batch({c}); }
    // Payloads sent framed, in this order; the last answer.
    std::string send(const std::vector<std::vector<uint8_t>>& payloads) {
        std::vector<std::string> lines;
        for (auto& p : payloads) {
            std::string l = "send ";
            for (uint8_t v : p) {
                static const char kHex[] = "0123456789ABCDEF";
                l += kHex[v >> 4];
                l += kHex[v & 15];
            }
            lines.push_back(l);
        }
        return batch(lines);
    }

  private:
    std::string batch(const std::vector<std::string>& cmds) {
        std::string all;
        for (auto& c : cmds)
            all += c + "\n";
        if (write(fd, all.data(), all.size()) != ssize_t(all.size())) return "no channel";
        std::string s;
        for (size_t n = 0; n < cmds.size(); ++n) {
            s.clear();
            pollfd p{fd, POLLIN, 0};
            for (char ch; poll(&p, 1, 2000) > 0 && read(fd, &ch, 1) == 1 && ch != '\n';)
                if (ch != '\r') s += ch;
        }
        return s;
    }
    int fd = -1;
};

// A number from the simulator's "stats" answer ("... std=123 ...").
long stat_of(const std::string& stats, const std::string& name) {
    const auto at = stats.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::stol(stats.substr(at + name.size() + 2));
}

// Messages of every kind from `nodes` senders per kind; `seq` varies the values.
std::vector<std::vector<uint8_t>> all_kinds(int nodes, int seq) {
    std::vector<std::vector<uint8_t>> s;
    auto put = [&s](const std::vector<uint8_t>& p) { s.push_back(p); };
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

// Sends a round of messages through the simulator every `period_ms` until stopped.
class Stream {
  public:
    template <class F> Stream(SimControl& c, int period_ms, F round) {
        th = std::thread([this, &c, period_ms, round] {
            int seq = 0;
            auto next = Clock::now();
            while (!stop) {
                c.send(round(seq++));
                next += std::chrono::milliseconds(period_ms);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~Stream() {
        stop = true;
        th.join();
    }

  private:
    std::thread th;
    std::atomic<bool> stop{false};
};

class ProbeDesk {
  public:
    explicit ProbeDesk(const Xvfb& x) : env("DISPLAY=" + x.display() + " "), xp(x.display()), x11(x) {}
    std::string xdo(const std::string& args) { return run_capture(env + "xdotool " + args + " 2>/dev/null"); }
    std::string copy() { return xp.copy(); }
    bool wait_text(const std::string& needle, int ms, std::string* seen = nullptr) {
        std::string t;
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
            t = xp.copy(1000); // a copy lost at start-up is asked again
            if (seen) *seen = t;
            if (t.find(needle) != std::string::npos) return true;
            sleep_ms(50);
        }
        return false;
    }
    void shot(const std::string& name) {
        std::filesystem::create_directories(kShots);
        xp.save_png(kShots + "/" + name, 0, 0, 640, 480);
    }
    // Starts the program on the module's port and opens the simple monitor.
    bool open_monitor(const std::string& port, std::string& seen) {
        if (!x11.focus()) return false;
        if (!wait_text(port.substr(5), 10000, &seen)) return false;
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
    XProbe xp;
    Desk x11; // window search and focus
};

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

// The information line under the list, read from the picture: one row of 6×16-pixel cells
// from (2, 440), its font drawn without shading, so equal characters give equal cells.
class InfoLine {
  public:
    static constexpr int X = 2, Y = 440, W = 6, H = 16, CELLS = 106;
    using Cells = std::vector<std::string>;

    static Cells grab(XProbe& x) {
        const auto px = x.grab(0, Y, 640, H);
        Cells cells(CELLS);
        if (px.size() != size_t(640 * H)) return cells;
        for (int c = 0; c < CELLS; ++c)
            for (int j = 0; j < H; ++j)
                for (int i = 0; i < W; ++i) {
                    const uint32_t v = px[size_t(j * 640 + X + c * W + i)];
                    const bool ink = std::max({v >> 16, (v >> 8) & 0xFF, v & 0xFF}) > 48;
                    cells[size_t(c)] += ink ? '#' : '.';
                }
        return cells;
    }
    // The next picture of the line that differs from `before` and shows a standard message
    // (below), once it has held for 150 ms.
    static Cells next(XProbe& x, const Cells& before, int ms = 3000) {
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end; sleep_ms(5)) {
            Cells c = grab(x);
            if (c == before || !digits(c)) continue;
            sleep_ms(150);
            if (grab(x) == c) return c;
        }
        return {};
    }
    // "PKT(n):Typ=1:Lq=qqq:Ad=AAAAAAAA(II),Tms=..." of a standard message with a three-digit
    // quality: n's digit count is the one that puts both brackets and the colons in place.
    static int digits(const Cells& c) {
        if (c.size() != size_t(CELLS)) return 0;
        for (int n = 1; n < 10; ++n)
            if (c[3] == c[size_t(30 + n)] && c[size_t(4 + n)] == c[size_t(33 + n)] &&
                c[3] != c[size_t(4 + n)] && c[size_t(5 + n)] == c[size_t(11 + n)] &&
                c[size_t(5 + n)] == c[size_t(18 + n)])
                return n;
        return 0;
    }
    // Learns the digits from a line that shows a known address.
    bool learn(const Cells& c, const std::string& addr) {
        const int n = digits(c);
        if (!n) return false;
        for (int i = 0; i < 8; ++i)
            glyphs[c[size_t(22 + n + i)]] = addr[size_t(i)];
        return true;
    }
    std::string text(const Cells& c, int from, int len) const {
        std::string s;
        for (int i = from; i < from + len; ++i) {
            const auto g = glyphs.find(c[size_t(i)]);
            s += g == glyphs.end() ? '?' : g->second;
        }
        return s;
    }
    long pkt(const Cells& c) const {
        const int n = digits(c);
        const std::string t = n ? text(c, 4, n) : "?";
        return t.find('?') == std::string::npos ? std::stol(t) : -1;
    }
    std::string addr(const Cells& c) const {
        const int n = digits(c);
        return n ? text(c, 22 + n, 8) : "";
    }

  private:
    std::map<std::string, char> glyphs;
};

// A standard message from a sender of this address, quality 100.
std::vector<uint8_t> std_msg(uint32_t addr) {
    DataOrbwave o;
    o.u32addr_src = addr;
    o.u8lid_src = 1;
    o.u8lqi = 100;
    o.u16volt = 3000;
    return compose_orbwave(o);
}

// The first list row's highlight: the entry's text reversed, from column 4 on.
bool first_lit(XProbe& x) {
    const auto px = x.grab(40, 42, 260, 16);
    int lit = 0;
    for (uint32_t v : px)
        lit += ((v >> 16) + ((v >> 8) & 0xFF) + (v & 0xFF)) > 384;
    return !px.empty() && lit * 2 > int(px.size());
}
} // namespace

TEST(RavavazEndToEnd, ListSortSoloTypedMessageMonitorsAndLoad) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir tmp;
    // The simulator's own stream (1,000 standard messages/s from 100 senders) waits, paused,
    // for the load; until then the test's messages go through its control channel.
    Child sim({kSim, "--print-pty", "--control", "--messages", "std", "--nodes", "100", "--interval", "1"},
              {}, tmp.str() + "/sim.txt");
    const std::string port = line_of(tmp.str() + "/sim.txt", 0, 5000);
    ASSERT_FALSE(port.empty());
    SimControl ctl(line_of(tmp.str() + "/sim.txt", 1, 3000));
    ASSERT_TRUE(ctl.ok());
    ASSERT_EQ(ctl.cmd("pause"), "OK");
    Child bench({bench_in(tmp, false), "-E", "0", "-x", "0", "-y", "0", "-d", port},
                {"DISPLAY=" + x.display(), "LANG=C.UTF-8"}, tmp.str() + "/out.txt", tmp.str() + "/err.txt");
    ProbeDesk d(x);
    XProbe& xp = d.xp;
    ASSERT_TRUE(xp.ok());
    std::string seen;
    ASSERT_TRUE(d.open_monitor(port, seen)) << seen;
    d.shot("rv-ja-0-opening.png");

    {
        Stream s(ctl, 100, [](int seq) { return all_kinds(2, seq); });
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
        sleep_ms(300);
        EXPECT_GT(solo_total(d.copy()), first);
        d.shot("rv-ja-2-solo.png");
        d.xdo("key Escape");
    }
    // A message typed by hand, "X" in place of its checksum (the module quiet meanwhile, as
    // its bytes would split the typed ones).
    sleep_ms(550); // no second ESC within 500 ms
    d.xdo("type --delay 5 ':7881150175812345670026C9000C04220000FFFFFFFFFFX'");
    ASSERT_TRUE(d.wait_text("ORB120/x81234567", 3000, &seen)) << seen;
    {
        Stream s(ctl, 100, [](int seq) { return all_kinds(2, seq); });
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
        ASSERT_TRUE(d.wait_text("┘", 3000, &seen)) << seen;
        EXPECT_TRUE(d.wait_text("｜  -", 3000, &seen)) << seen; // a temperature below zero
        EXPECT_NE(seen.find("｜ なし ｜"), std::string::npos) << seen;
        d.shot("rv-ja-4-lumo.png");
    }

    // Back in a fresh list, two known senders teach the test the information line's digits.
    d.esc_twice();
    ASSERT_TRUE(d.monitor_again(seen)) << seen;
    d.xdo("key 1");
    ASSERT_TRUE(d.wait_text("Sails", 3000, &seen)) << seen;
    InfoLine info;
    InfoLine::Cells line = InfoLine::grab(xp);
    InfoLine::Cells known[2];
    for (int i : {0, 1}) {
        const char* a = i ? "89012345" : "81234567"; // every digit between them
        ctl.send({std_msg(uint32_t(std::stoul(a, nullptr, 16)))});
        known[i] = line = InfoLine::next(xp, line);
        ASSERT_TRUE(info.learn(line, a)) << a;
    }
    const long pkt[2] = {info.pkt(known[0]), info.pkt(known[1])};
    ASSERT_GE(pkt[0], 0);
    ASSERT_EQ(pkt[1], pkt[0] + 1);

    // Load: the simulator's 1,000 messages/s from 100 senders for 10 s, the list in view (its
    // busiest form: every message rewrites a row). Meanwhile keys go in straight through X and
    // their effect is timed on the picture: Down moves the highlight off the first entry, Up
    // brings it back.
    d.xdo("key Down");
    for (auto end = Clock::now() + std::chrono::seconds(2); !first_lit(xp) && Clock::now() < end;)
        sleep_ms(5);
    ASSERT_TRUE(first_lit(xp));
    const std::string stats0 = ctl.cmd("stats");
    ASSERT_EQ(ctl.cmd("resume"), "OK");
    const auto t0 = Clock::now();
    const long cpu0 = cpu_ticks(bench.pid());
    std::vector<double> ms;
    int missed = 0;
    while (Clock::now() < t0 + std::chrono::milliseconds(9300) && ms.size() + size_t(missed) < 20) {
        const bool first = first_lit(xp);
        xp.key(first ? "Down" : "Up");
        const auto k = Clock::now();
        bool changed = false;
        while (!(changed = first_lit(xp) != first) && Clock::now() < k + std::chrono::milliseconds(1000))
            sleep_ms(1);
        if (changed) {
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - k).count());
        } else {
            ++missed;
        }
        std::this_thread::sleep_until(k + std::chrono::milliseconds(350));
    }
    d.shot("rv-ja-5-load.png");
    std::this_thread::sleep_until(t0 + std::chrono::seconds(10));
    const double cpu =
        100.0 * double(cpu_ticks(bench.pid()) - cpu0) /
        (double(sysconf(_SC_CLK_TCK)) * std::chrono::duration<double>(Clock::now() - t0).count());
    ASSERT_EQ(ctl.cmd("pause"), "OK");
    const std::string stats1 = ctl.cmd("stats");
    const long sent = stat_of(stats1, "std") - stat_of(stats0, "std");
    // Messages the simulator's line could not take: the program had not read its port for
    // longer than the pseudo-terminal holds (about 20 kB, 0.4 s of this stream).
    const long cut = stat_of(stats1, "line_dropped") - stat_of(stats0, "line_dropped");

    // Every message the simulator sent reached the counter: a last known sender, sent after
    // the simulator stopped, shows the final count once the screen has caught up.
    ctl.send({std_msg(0x81234567)});
    for (auto end = Clock::now() + std::chrono::seconds(5);
         Clock::now() < end && info.addr(line) != "81234567";)
        line = InfoLine::next(xp, line, 1000);
    ASSERT_EQ(info.addr(line), "81234567");
    const long parsed = info.pkt(line) - pkt[1] - 1;
    if (cut == 0) {
        EXPECT_EQ(parsed, sent);
    } else {
        // A cut message can spoil the one after it.
        EXPECT_LE(parsed, sent - cut);
        EXPECT_GE(parsed, sent - 2 * cut);
    }
    EXPECT_GT(sent, 8000); // the simulator kept close to its rate (it skips what a long stall missed)

    std::sort(ms.begin(), ms.end());
    const double median = ms.empty() ? -1 : (ms[(ms.size() - 1) / 2] + ms[ms.size() / 2]) / 2;
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf(
        "Simple monitor under the simulator's 1,000 messages/s from 100 senders: %ld sent, %ld cut on the "
        "line, %ld counted on the screen; CPU %.1f%% of one core; key to picture: %zu keys, median %.0f ms, "
        "max %.0f ms, "
        "%d missed; load average %.2f\n",
        sent, cut, parsed, cpu, ms.size(), median, ms.empty() ? -1.0 : ms.back(), missed, load[0]);
    RecordProperty("cpu_ravavaz_1000_per_s_percent", std::to_string(cpu));
    RecordProperty("key_to_picture_median_ms", std::to_string(median));
    RecordProperty("messages_cut_on_the_line", std::to_string(cut));
    EXPECT_LT(cpu, 30.0); // twice the 15 % target: the machine running the tests is shared
    EXPECT_GE(ms.size(), 10u);
    EXPECT_EQ(missed, 0);
    EXPECT_LT(median, 200.0); // twice the 100 ms target, for the same reason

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
    ProbeDesk d(x);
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
    ASSERT_TRUE(d.wait_text("｜TIME(s)｜", 3000, &seen)) << seen;
    EXPECT_TRUE(d.wait_text("｜  1｜", 3000, &seen)) << seen; // a data row of the first sender
    d.shot("rv-en-3-lumo.png");
    d.xdo("keydown alt sleep 0.05 key q sleep 0.05 keyup alt");
    EXPECT_EQ(bench.wait(5000), 0);
}
