// The sensor database tab of the graph screen in the real program under a private X server:
// messages of the module simulator recorded and listed, a seeded node's 24-hour view (texts
// and pixels), its CSV export handed to the desktop opener (a stand-in that records its
// argument), the live view, and the failure page for a file that is no database, a folder
// and a database whose write lock the headless recorder holds.
#include "graph/wsnsdb.h"
#include "tests/graph/wsnsdb_fixture.h"
#include "tests/screens/integration/desk.h"
#include "tests/screens/integration/x_probe.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace orbtest;
namespace fs = std::filesystem;

namespace {
const std::string kBin = std::string(ORB_BIN_DIR) + "/orbbench";
const std::string kSim = std::string(ORB_BIN_DIR) + "/tools/modsim/orbbench-modsim";
const std::string kRec = std::string(ORB_BIN_DIR) + "/tools/record/orbbench-record";
constexpr int kWaitMs = 20000;

constexpr uint32_t kSeeded = 0x8201ABCD, kFullDay = 0x8201ABCE;
constexpr uint32_t kLive = 0x82000060, kBerlin = 0x8201ABCF;
constexpr int64_t kNoon0131 = 1706702400;     // 2024-01-31 12:00:00 UTC
constexpr int64_t kLast0130 = 1706659199;     // 2024-01-30 23:59:59
constexpr int64_t kFirst0201 = 1706745600;    // 2024-02-01 00:00:00
constexpr int64_t kMidnight0115 = 1705276800; // 2024-01-15 00:00:00

// The simulator's nodes with --nodes 1: one per kind, each with logical id 1.
struct SimNode {
    uint32_t sid;
    const char* line;
};
const SimNode kSimNodes[] = {
    {0x81000038, "OWV/001,0038"}, {0x81000042, "UNK/001,0042"}, {0x82000010, "MAG/001,0010"},
    {0x82000020, "AMB/001,0020"}, {0x82000030, "MOT/001,0030"}, {0x82000050, "KIP/001,0050"},
    {0x82000060, "LUM/001,0060"},
};

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// The program's own folder, with the database its log/ will hold.
struct Install : BenchFolder {
    explicit Install(int lang) : BenchFolder(lang == 1), db(WSnsDb::db_path(log, "orbbench")) {}
    std::string db;
};

// The node 8201ABCD: one reading at noon of 2024-01-31 and one on each neighbouring day at
// the edge of midnight; 8201ABCE: one reading every second of 2024-01-15. Each has a name to
// find it by in the list, and so has the simulator's LUMO node.
void seed(const std::string& path) {
    auto db = WSnsDb::open(path);
    ASSERT_TRUE(db);
    ASSERT_EQ(db->db_commit(), 0);
    auto add = [&](uint32_t sid, int64_t ts, double t) {
        WSnsDb::SENSOR_DATA d;
        d.sid = sid;
        d.ts = ts;
        d.pkt_type = WSnsDb::PKT_TYPE_POD_AMB;
        d.value = t;
        d.value1 = 45.0;
        d.val_vcc_mv = 3000;
        d.lqi = 100;
        ASSERT_EQ(db->sensor_data_add(d), 0);
    };
    add(kSeeded, kLast0130, 21.0);
    add(kSeeded, kNoon0131, 20.0);
    add(kSeeded, kFirst0201, 22.0);
    for (int s = 0; s < 86400; ++s)
        add(kFullDay, kMidnight0115 + s, 15.0 + (s % 3600) / 360.0);
    ASSERT_EQ(db->set_node_desc(kSeeded, "seeded ABCD"), 0);
    ASSERT_EQ(db->set_node_desc(kFullDay, "seeded ABCE"), 0);
    ASSERT_EQ(db->set_node_desc(kLive, "live LUMO"), 0); // named before it is first heard
    ASSERT_EQ(db->db_finish(), 0);
}

// Under Europe/Berlin: a reading late on the 25-hour day and one just after the skipped hour
// of the 23-hour day, with one at the next midnight that belongs to the day after.
void seed_berlin(const std::string& path) {
    auto db = WSnsDb::open(path);
    ASSERT_TRUE(db);
    ASSERT_EQ(db->db_commit(), 0);
    for (int64_t ts : {wsnstest::local_epoch(2024, 3, 31, 3, 0), wsnstest::local_epoch(2024, 4, 1, 0, 0),
                       wsnstest::local_epoch(2024, 10, 27, 23, 30)}) {
        WSnsDb::SENSOR_DATA d;
        d.sid = kBerlin;
        d.ts = ts;
        d.pkt_type = WSnsDb::PKT_TYPE_POD_AMB;
        d.value = 18.0;
        ASSERT_EQ(db->sensor_data_add(d), 0);
    }
    ASSERT_EQ(db->set_node_desc(kBerlin, "Berlin days"), 0);
    ASSERT_EQ(db->db_finish(), 0);
}

// The simulator's log of sent frames: "<ms> <kind> sid=XXXXXXXX lid=N seq=N <frame>".
std::map<uint32_t, std::set<int>> sent_seqs(const std::string& tx_log) {
    std::map<uint32_t, std::set<int>> out;
    std::ifstream f(tx_log);
    const std::regex re(" sid=([0-9A-F]{8}) lid=\\d+ seq=(\\d+) ");
    std::smatch m;
    for (std::string l; std::getline(f, l);)
        if (std::regex_search(l, m, re)) out[uint32_t(std::stoul(m[1], nullptr, 16))].insert(std::stoi(m[2]));
    return out;
}

// Messages the simulator sent between the first and the last one recorded of each node that
// are missing from the database: none may be lost, also while a day is loaded.
std::string lost_messages(const std::string& db_path, const std::string& tx_log) {
    std::ostringstream lost;
    SQLite::Database db(db_path, SQLite::OPEN_READONLY);
    db.setBusyTimeout(2000);
    for (auto& [sid, sent] : sent_seqs(tx_log)) {
        std::set<int> got;
        SQLite::Statement q(db, "SELECT pkt_seq FROM sensor_data WHERE sid = ? AND pkt_seq IS NOT NULL");
        q.bind(1, int64_t(sid));
        while (q.executeStep())
            got.insert(q.getColumn(0).getInt());
        if (got.empty()) {
            lost << hex8(sid) << ": nothing recorded; ";
            continue;
        }
        for (int s : sent)
            if (s > *got.begin() && s < *got.rbegin() && !got.count(s)) lost << hex8(sid) << "#" << s << " ";
    }
    return lost.str();
}

// The picture, 640 x 480 pixels as 0xRRGGBB.
struct Picture {
    std::vector<uint32_t> px;
    struct Px {
        int r, g, b;
        bool operator==(const Px&) const = default;
    };
    Px at(int x, int y) const {
        const size_t i = size_t(y) * 640 + size_t(x);
        if (i >= px.size()) return {-1, -1, -1};
        return {int(px[i] >> 16), int((px[i] >> 8) & 0xFF), int(px[i] & 0xFF)};
    }
    // Pixels of colour c inside [x0, x1] x [y0, y1].
    int count(Px c, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += at(x, y) == c;
        return n;
    }
    int differing(const Picture& o, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += !(at(x, y) == o.at(x, y));
        return n;
    }
};
std::ostream& operator<<(std::ostream& os, const Picture::Px& p) {
    return os << "(" << p.r << "," << p.g << "," << p.b << ")";
}
const Picture::Px kBg{248, 248, 248}, kRed{248, 0, 0}, kRedLight{248, 160, 160}, kPick{248, 0, 248},
    kThumb{160, 160, 160};

class ProbeDesk {
  public:
    explicit ProbeDesk(const Xvfb& x) : env("DISPLAY=" + x.display() + " "), probe(x.display()), x11(x) {}
    // Mouse and key chords through xdotool; single keys, copies and pixels straight through X.
    std::string xdo(const std::string& args) { return run_capture(env + "xdotool " + args + " 2>/dev/null"); }
    void key(const char* name) { probe.key(name); }
    std::string copy() { return probe.copy(); }
    bool wait_for(const std::function<bool(const std::string&)>& ok, int ms, std::string* seen) {
        std::string t;
        for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
             std::chrono::steady_clock::now() < end;) {
            t = copy();
            if (seen) *seen = t;
            if (ok(t)) return true;
            sleep_ms(100);
        }
        return false;
    }
    bool wait_text(const std::string& needle, int ms, std::string* seen = nullptr) {
        return wait_for([&](const std::string& t) { return t.find(needle) != std::string::npos; }, ms, seen);
    }
    bool wait_match(const std::regex& re, int ms, std::string* seen = nullptr) {
        return wait_for([&](const std::string& t) { return std::regex_search(t, re); }, ms, seen);
    }
    // Moves the list cursor one way, then the other, until `desc` shows on the description row.
    bool select(const std::string& desc, bool down_first = true) {
        std::string seen;
        if (wait_text(desc, 300, &seen)) return true;
        for (const char* k :
             down_first ? std::vector<const char*>{"Down", "Up"} : std::vector<const char*>{"Up", "Down"})
            for (int i = 0; i < 12; ++i) {
                key(k);
                if (wait_text(desc, 400, &seen)) return true;
            }
        return false;
    }
    void shot(const std::string& name) {
        fs::create_directories(shots_dir());
        probe.save_png(shots_dir() + "/" + name, 0, 0, 640, 480);
    }
    Picture picture() { return {probe.grab(0, 0, 640, 480)}; }
    void quit() { xdo("keydown alt sleep 0.05 key q sleep 0.05 keyup alt"); }
    // Presses the window button: a, s, d for A, B, C; long with Shift.
    void button(char b, bool long_press = false) {
        const std::string mods = long_press ? "shift+alt" : "alt";
        xdo("keydown " + mods + " sleep 0.05 key " + std::string(1, b) + " sleep 0.05 keyup " + mods);
    }
    // A click on a cell of the main terminal, which sits at x 496 with 6 x 12 cells (y 40 + 2).
    // A second press on the same spot within 500 ms would be a double click: it waits.
    void click_cell(int col, int row) {
        const auto now = std::chrono::steady_clock::now();
        if (col == last_col && row == last_row && now - last_click < std::chrono::milliseconds(600))
            std::this_thread::sleep_for(std::chrono::milliseconds(600) - (now - last_click));
        xdo("mousemove " + std::to_string(496 + col * 6 + 3) + " " + std::to_string(42 + row * 12 + 6) +
            " click 1");
        last_col = col, last_row = row, last_click = std::chrono::steady_clock::now();
    }
    bool focus() { return x11.focus(); }
    std::string env;
    XProbe probe;
    Desk x11; // window search and focus
    int last_col = -1, last_row = -1;
    std::chrono::steady_clock::time_point last_click;
};

// Does `act` and waits for `done`; once more when nothing came of it within 4 s. Under a
// load of ten and more on two cores a key or click was now and then taken by nobody (the
// screen took every one of 31 presses in a loop of its own); the repeat is printed.
bool act_until(const std::function<void()>& act, const std::function<bool(int ms)>& done, const char* what) {
    act();
    if (done(4000)) return true;
    std::printf("repeated: %s\n", what);
    act();
    return done(kWaitMs);
}

// Today in the test's time zone, which is the program's.
std::string today() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char b[40];
    std::snprintf(b, sizeof b, "%04d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return b;
}

// The program on the simulator's port, in its folder, in the test's time zone.
struct Bench {
    Install& in;
    Xvfb x;
    std::unique_ptr<Child> sim, bench;
    ProbeDesk d{x};
    std::string pty;
    Bench(Install& i, const std::vector<std::string>& sim_args) : in(i) {
        std::vector<std::string> a{kSim, "--print-pty", "--tx-log", in.dir.str() + "/tx.log"};
        a.insert(a.end(), sim_args.begin(), sim_args.end());
        sim = std::make_unique<Child>(a, std::vector<std::string>{}, in.dir.str() + "/sim.txt",
                                      in.dir.str() + "/sim-err.txt");
        pty = first_line_of(in.dir.str() + "/sim.txt", kWaitMs);
        if (pty.empty() || !x.ok()) return;
        const char* path = std::getenv("PATH");
        bench = std::make_unique<Child>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "cd '" + in.dir.str() + "' && exec ./orbbench -E 0 -x 0 -y 0 -d " + pty},
            std::vector<std::string>{"DISPLAY=" + x.display(), "LANG=C.UTF-8",
                                     std::string("TZ=") + getenv("TZ"),
                                     "PATH=" + in.dir.str() + "/bin:" + (path ? path : "")},
            in.dir.str() + "/out.txt", in.dir.str() + "/err.txt");
    }
    bool ok() const { return bench != nullptr; }
};

// Port list -> root menu -> viewers -> graph screen (its opening page).
void open_graph(ProbeDesk& d, const std::string& pty, bool english) {
    std::string seen;
    ASSERT_TRUE(d.focus());
    ASSERT_TRUE(d.wait_text(pty.substr(5), kWaitMs, &seen)) << seen;
    d.key("1");
    ASSERT_TRUE(d.wait_text(english ? "Viewer" : "ビューア", kWaitMs, &seen)) << seen;
    d.key("1");
    ASSERT_TRUE(d.wait_text(english ? "Graph Viewer" : "グラフ表示", kWaitMs, &seen)) << seen;
    d.key("3");
    ASSERT_TRUE(d.wait_text(english ? "Accel realtime graph" : "加速度ﾘｱﾙﾀｲﾑｸﾞﾗﾌ", kWaitMs, &seen)) << seen;
}

} // namespace

class WSnsDbEndToEnd : public ::testing::Test {
  protected:
    wsnstest::TzScope tz{"UTC"};
};

TEST_F(WSnsDbEndToEnd, RecordsListDayViewCsvLiveAndNoLoss) {
    Install in(1);
    ASSERT_NO_FATAL_FAILURE(seed(in.db));
    // Every kind every 100 ms: the day loads below must not lose a message at this rate.
    Bench b(in, {"--nodes", "1", "--messages", "std,dio,mag,amb,mot,kip,lumo", "--interval", "100"});
    ASSERT_TRUE(b.ok());
    ProbeDesk& d = b.d;
    ASSERT_NO_FATAL_FAILURE(open_graph(d, b.pty, true));
    std::string seen;

    // The node list: every kind the simulator sends appears, fresh, within 5 s of opening.
    d.key("2");
    const auto opened_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(d.wait_text("Nodes list", kWaitMs, &seen)) << seen;
    auto all_new = [](const std::string& t) {
        for (auto& n : kSimNodes)
            if (t.find(std::string(n.line) + " NEW!") == std::string::npos) return false;
        return true;
    };
    ASSERT_TRUE(d.wait_for(all_new, 5000, &seen)) << seen;
    EXPECT_LE(std::chrono::steady_clock::now() - opened_at, std::chrono::seconds(6)); // 5 s and the copy
    EXPECT_NE(seen.find("AMB/" + hex8(kSeeded)), std::string::npos) << seen;
    EXPECT_NE(seen.find("AMB/" + hex8(kFullDay)), std::string::npos) << seen;
    d.shot("wsnsdb-en-1-nodes.png");

    // The seeded node: the cursor moves down the list until its description shows on row 2.
    ASSERT_TRUE(d.select("seeded ABCD"));
    ASSERT_TRUE(act_until([&] { d.key("Return"); },
                          [&](int ms) { return d.wait_text("  SID: 8201ABCD", ms, &seen); },
                          "Enter on the node list"))
        << seen;
    ASSERT_TRUE(d.wait_match(std::regex("\n DATE: << 2024/02/01 >>"), kWaitMs, &seen)) << seen;
    EXPECT_NE(seen.find("24Hr Data"), std::string::npos) << seen;

    // The day before: one reading at noon, at column 225 of the upper panel, 20.0 C at y 152.
    d.click_cell(7, 5);
    ASSERT_TRUE(d.wait_match(std::regex("\n DATE: << 2024/01/31 >>"), kWaitMs, &seen)) << seen;
    sleep_ms(300);
    d.shot("wsnsdb-en-2-day.png");
    Picture p = d.picture();
    EXPECT_EQ(p.at(10, 45), kBg);
    EXPECT_EQ(p.at(261, 152), kRed);
    EXPECT_EQ(p.at(300, 152), kRedLight);
    EXPECT_EQ(p.at(485, 152), kRedLight);
    EXPECT_GT(61 * 20 - p.count(kBg, 230, 412, 290, 431), 20); // the "12:00:00" label below
    EXPECT_EQ(p.count(kThumb, 36, 431, 485, 438), 0);          // no scroll bar at level 1

    // Zoom in: the thumb covers the middle half of the track; zoom out removes it.
    d.key("Up");
    sleep_ms(500);
    p = d.picture();
    EXPECT_EQ(p.at(150, 434), kThumb);
    EXPECT_EQ(p.at(370, 434), kThumb);
    EXPECT_NE(p.at(140, 434), kThumb);
    EXPECT_NE(p.at(380, 434), kThumb);
    d.shot("wsnsdb-en-3-zoom2.png");
    d.key("Down");
    sleep_ms(500);
    EXPECT_EQ(d.picture().count(kThumb, 36, 431, 485, 438), 0);

    // The next sample: its details on rows 18-26; the pointer over it: the hover box.
    d.key("Right");
    ASSERT_TRUE(d.wait_text("[    Sensor Info     ]", kWaitMs, &seen)) << seen;
    EXPECT_NE(seen.find("  TS:12:00:00.000"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" EV: ---"), std::string::npos) << seen;
    d.xdo("mousemove 261 150");
    sleep_ms(500);
    d.shot("wsnsdb-en-4-hover.png");
    EXPECT_GT(d.picture().count(kPick, 200, 40, 489, 300), 40); // frame of the box and the pick line

    // Day buttons: back and forth over the days that hold data.
    d.click_cell(7, 5);
    ASSERT_TRUE(d.wait_match(std::regex("\n DATE: << 2024/01/30 >>"), kWaitMs, &seen)) << seen;
    d.click_cell(21, 5);
    ASSERT_TRUE(d.wait_match(std::regex("\n DATE: << 2024/01/31 >>"), kWaitMs, &seen)) << seen;

    // CSV of the viewed day, handed to the opener; exporting again replaces it.
    ASSERT_TRUE(
        act_until([&] { d.click_cell(1, 11); }, [&](int ms) { return in.wait_opened(1, ms); }, "CSV export"));
    const std::string csv = in.log + "/WSns_8201ABCD_2024-01-31.csv";
    EXPECT_EQ(in.opened_lines()[0], csv);
    const std::string text = read_text(csv);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    std::vector<std::string> lines;
    {
        std::istringstream ls(text);
        for (std::string l; std::getline(ls, l);)
            lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 2u) << text; // the header and the one row of that day
    EXPECT_EQ(lines[0],
              "ct,sid,ts,date,ts_msec,year,month,day,hour,lid,lqi,pkt_seq,pkt_type,value,value1,"
              "value2,value3,val_vcc_mv,val_dio,val_adc1_mv,val_adc2_mv,val_aux,ev_src,ev_id,ev_param");
    EXPECT_EQ(
        lines[1],
        "1,0x8201ABCD,1706702400,2024/01/31 12:00:00,0,2024,1,31,12,,100,,2,20.000,45.000,,,3000,,,,,,,")
        << text;
    const auto size1 = fs::file_size(csv);
    ASSERT_TRUE(
        act_until([&] { d.click_cell(1, 11); }, [&](int ms) { return in.wait_opened(2, ms); }, "CSV export"));
    EXPECT_EQ(in.opened_lines()[1], csv);
    EXPECT_EQ(fs::file_size(csv), size1);

    // A right-button release goes back to the node list.
    d.xdo("mousemove 261 200 click 3");
    ASSERT_TRUE(d.wait_text("Nodes list", kWaitMs, &seen)) << seen;

    // The full day of 8201ABCE, loaded twice while seventy messages a second come in.
    ASSERT_TRUE(d.select("seeded ABCE"));
    for (int i = 0; i < 2; ++i) {
        if (i) {
            d.button('s', true);
            ASSERT_TRUE(d.wait_text("Nodes list", kWaitMs, &seen)) << seen;
        }
        ASSERT_TRUE(act_until(
            [&] { d.key("Return"); },
            [&](int ms) { return d.wait_match(std::regex("\n DATE: << 2024/01/15 >>"), ms, &seen); },
            "Enter on the node list"))
            << seen;
        EXPECT_NE(seen.find("  SID: 8201ABCE"), std::string::npos) << seen;
    }
    d.button('s', true);
    ASSERT_TRUE(d.wait_text("Nodes list", kWaitMs, &seen)) << seen;

    // Live view of a simulated node: today's date, and the picture changes at its right end.
    ASSERT_TRUE(d.select("live LUMO", false));
    ASSERT_TRUE(act_until([&] { d.key("Return"); },
                          [&](int ms) { return d.wait_text("24Hr Data", ms, &seen); },
                          "Enter on the node list"))
        << seen;
    d.button('s');
    ASSERT_TRUE(d.wait_text("Live data", kWaitMs, &seen)) << seen;
    ASSERT_TRUE(d.wait_text(today(), kWaitMs, &seen)) << seen;
    sleep_ms(1200);
    const Picture live1 = d.picture();
    d.shot("wsnsdb-en-5-live.png");
    sleep_ms(2000);
    const Picture live2 = d.picture();
    EXPECT_GT(live1.differing(live2, 440, 54, 487, 416), 0);

    // Recorded rows of every kind, visible to another connection after a commit (10 s).
    while (std::chrono::steady_clock::now() - opened_at < std::chrono::seconds(11))
        sleep_ms(100);
    const int64_t now = time(nullptr);
    for (auto& n : kSimNodes) {
        const std::string sid = std::to_string(n.sid);
        EXPECT_GT(wsnstest::count_rows(in.db, "SELECT count(*) FROM sensor_data WHERE sid = " + sid), 0)
            << n.line;
        const std::string desc = n.sid == kLive ? "live LUMO" : WSnsDb::NO_DESC;
        EXPECT_EQ(wsnstest::count_rows(in.db, "SELECT count(*) FROM sensor_node WHERE desc = '" + desc +
                                                  "' AND sid = " + sid),
                  1)
            << n.line;
        EXPECT_GE(wsnstest::count_rows(in.db, "SELECT ts FROM sensor_last WHERE sid = " + sid), now - 15)
            << n.line;
    }

    // Leaving with button A long commits at once: the last messages are in the file.
    const auto before = sent_seqs(in.dir.str() + "/tx.log");
    sleep_ms(500);
    d.button('a', true);
    ASSERT_TRUE(d.wait_text("Graph Viewer", kWaitMs, &seen)) << seen;
    for (auto& [sid, seqs] : before)
        EXPECT_GE(wsnstest::count_rows(in.db, "SELECT max(pkt_seq) FROM sensor_data WHERE sid = " +
                                                  std::to_string(sid)),
                  *seqs.rbegin())
            << hex8(sid);
    EXPECT_EQ(lost_messages(in.db, in.dir.str() + "/tx.log"), "");

    d.quit();
    EXPECT_EQ(b.bench->wait(kWaitMs), 0);
}

TEST_F(WSnsDbEndToEnd, FailurePagesBerlinDaysAndIdleInJapanese) {
    wsnstest::TzScope berlin("Europe/Berlin");
    Install in(0);
    const std::string junk(8192, 'J');
    std::ofstream(in.db, std::ios::binary) << junk;
    Bench b(in, {"--nodes", "1", "--messages", "lumo", "--interval", "1000"});
    ASSERT_TRUE(b.ok());
    ProbeDesk& d = b.d;
    ASSERT_NO_FATAL_FAILURE(open_graph(d, b.pty, false));
    std::string seen;

    auto expect_failure_page = [&](const char* shot) {
        d.key("2");
        ASSERT_TRUE(d.wait_text("*** データベースの初期", kWaitMs, &seen)) << seen;
        EXPECT_NE(seen.find("    化に失敗しました。"), std::string::npos) << seen;
        EXPECT_NE(seen.find("->直前の画面に戻ります。"), std::string::npos) << seen;
        EXPECT_NE(seen.find("[戻る]"), std::string::npos) << seen;
        if (shot) d.shot(shot);
        d.click_cell(1, 8);
        ASSERT_TRUE(d.wait_text("グラフ表示", kWaitMs, &seen)) << seen; // back in the viewer list
        d.key("3");
        ASSERT_TRUE(d.wait_text("加速度ﾘｱﾙﾀｲﾑｸﾞﾗﾌ", kWaitMs, &seen)) << seen;
    };

    // 8 KiB that are no database: the page, and the file left as it was.
    expect_failure_page("wsnsdb-jp-1-failure.png");
    EXPECT_EQ(read_text(in.db), junk);

    // A folder in the database's place.
    fs::remove(in.db);
    fs::create_directory(in.db);
    expect_failure_page(nullptr);
    EXPECT_TRUE(fs::is_directory(in.db));
    fs::remove(in.db);

    // The headless recorder in the middle of its ten-second transaction: the page after the
    // busy time-out, never a hang. It commits once a second after its start and every ten
    // seconds after that; the tab is opened after the first commit and one more message.
    {
        TempDir rd;
        Child rsim({kSim, "--print-pty", "--nodes", "1", "--messages", "lumo", "--interval", "100"}, {},
                   rd.str() + "/sim.txt");
        const std::string rpty = first_line_of(rd.str() + "/sim.txt", kWaitMs);
        ASSERT_FALSE(rpty.empty());
        Child rec({kRec, "-d", rpty, "--db", in.db}, {}, rd.str() + "/out.txt", rd.str() + "/err.txt");
        const auto rec_start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - rec_start < std::chrono::milliseconds(2300))
            sleep_ms(50);
        {
            SQLite::Database probe(in.db, SQLite::OPEN_READWRITE);
            EXPECT_THROW(probe.exec("BEGIN IMMEDIATE"), SQLite::Exception) << "the recorder holds no lock";
        }
        const auto t0 = std::chrono::steady_clock::now();
        expect_failure_page("wsnsdb-jp-2-failure-locked.png");
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
        EXPECT_TRUE(rec.running()) << read_text(rd.str() + "/err.txt");
        rec.signal(SIGTERM);
        EXPECT_EQ(rec.wait(kWaitMs), 0) << read_text(rd.str() + "/err.txt");
    }

    // With the lock gone the list opens. Days at the summer-time switches in Berlin: the
    // exported rows keep their local times, and the 23-hour day ends at the next midnight.
    ASSERT_NO_FATAL_FAILURE(seed_berlin(in.db));
    d.key("2");
    ASSERT_TRUE(d.wait_text("ノード一覧", kWaitMs, &seen)) << seen;
    ASSERT_TRUE(d.wait_text("LUM/001,0060", kWaitMs, &seen)) << seen;
    d.shot("wsnsdb-jp-3-nodes.png");
    ASSERT_TRUE(d.select("Berlin days"));
    ASSERT_TRUE(
        act_until([&] { d.key("Return"); },
                  [&](int ms) { return d.wait_match(std::regex("\n DATE: << 2024/10/27 >>"), ms, &seen); },
                  "Enter on the node list"))
        << seen;
    ASSERT_TRUE(
        act_until([&] { d.click_cell(1, 11); }, [&](int ms) { return in.wait_opened(1, ms); }, "CSV export"));
    EXPECT_EQ(in.opened_lines()[0], in.log + "/WSns_8201ABCF_2024-10-27.csv");
    std::string csv = read_text(in.opened_lines()[0]);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;
    EXPECT_NE(csv.find(",2024/10/27 23:30:00,"), std::string::npos) << csv;
    for (const char* day : {"2024/04/01", "2024/03/31"}) {
        d.click_cell(7, 5);
        ASSERT_TRUE(d.wait_match(std::regex(std::string("\n DATE: << ") + day + " >>"), kWaitMs, &seen))
            << seen;
    }
    d.shot("wsnsdb-jp-4-berlin.png");
    ASSERT_TRUE(
        act_until([&] { d.click_cell(1, 11); }, [&](int ms) { return in.wait_opened(2, ms); }, "CSV export"));
    EXPECT_EQ(in.opened_lines()[1], in.log + "/WSns_8201ABCF_2024-03-31.csv");
    csv = read_text(in.opened_lines()[1]);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;
    EXPECT_NE(csv.find(",2024/03/31 03:00:00,"), std::string::npos) << csv;

    // The 24-hour view of today at one message a second leaves the program idle.
    d.button('s', true);
    ASSERT_TRUE(d.wait_text("ノード一覧", kWaitMs, &seen)) << seen;
    ASSERT_TRUE(d.select("-no desc--", false));
    ASSERT_TRUE(act_until([&] { d.key("Return"); },
                          [&](int ms) { return d.wait_text("24時間データ", ms, &seen); },
                          "Enter on the node list"))
        << seen;
    ASSERT_TRUE(d.wait_text(today(), kWaitMs, &seen)) << seen;
    // The pointer rests on the side text, away from the window's own buttons along the edges.
    d.xdo("mousemove 560 300");
    sleep_ms(1000);
    d.shot("wsnsdb-jp-5-day.png");
    const double idle = cpu_percent(b.bench->pid(), 10000);
    std::printf("CPU of orbbench: 24-hour view at 1 msg/s %.1f%% of one core\n", idle);
    RecordProperty("cpu_wsnsdb_day_view_percent", std::to_string(idle));
    EXPECT_LT(idle, 6.0); // twice the target of 3 %: the machine running the tests is shared

    d.button('s');
    ASSERT_TRUE(d.wait_text(">ライブデータ", kWaitMs, &seen)) << seen;
    sleep_ms(1500);
    d.shot("wsnsdb-jp-6-live.png");

    d.quit();
    EXPECT_EQ(b.bench->wait(kWaitMs), 0);
}
