/*
 * Exercises the graph screen's sensor-database tab end to end. The fixture points the executable
 * and log directories at a temporary directory, so the database file lives in its log folder. It
 * also swaps the wall clock for a hand-set second counter that starts at noon on 2024/02/01 UTC.
 * Tests either seed records through WSnsDb or feed radio frames through rx(). They then read
 * terminal rows, pixel colours and the database file itself. Opener captures the file that the CSV
 * export asks the desktop to open.
 */
#include "firmware/cwd.h"
#include "graph/wsns_plot.h"
#include "protocol/fmt_compose.h"
#include "protocol/sercmd_ascii.h"
#include "screen_fixture.h"
#include "screens/App_Graph.h"
#include "screens/App_Graph_WSnsDb.h"
#include "tests/graph/wsnsdb_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace ORB;
using namespace ORBCUI;
using screentest::row_text;
using wsnstest::count_rows;
using wsnstest::local_epoch;

namespace {

// The last four hex digits show up in the list label as AMB/001,ABCD. The whole value appears as
// 8201ABCD in the day view and the CSV name.
constexpr uint32_t SID = 0x8201ABCD;
// Tests move this to cross midnight or to step the live view by one second.
int64_t g_wall_s = 0;
struct timespec hand_wall() {
    // Nanoseconds are always zero, so the screen only ever sees whole seconds.
    return {time_t(g_wall_s), 0};
}

// Records what the desktop opener was asked to open (it runs on a thread of its own).
struct Opener {
    std::mutex m;
    std::vector<std::string> calls;
    Opener() {
        // The runner may be called from another thread, so calls is only touched under m.
        set_shell_runner([this](const char*, const char* arg) {
            std::lock_guard<std::mutex> g(m);
            calls.push_back(arg);
        });
    }
    // Removing the runner keeps later tests from pushing into this destroyed object.
    ~Opener() { set_shell_runner(nullptr); }
    std::vector<std::string> wait(size_t n) {
        // Polls up to 200 times, 5 ms apart (about one second), then returns whatever arrived.
        // Callers therefore check the size themselves.
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> g(m);
                if (calls.size() >= n) return calls;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard<std::mutex> g(m);
        return calls;
    }
};

// An environment-board message: temperature in 0.01 °C, humidity in 0.01 %.
std::string amb_frame(uint32_t src, uint8_t lid, int16_t centi_c, uint16_t seq = 1) {
    ORBFMT::PodComposer b(0x81000000u, 150, seq, src, lid, 2, true);
    // centi_c 2150 is stored as value 21.5. With src 0x82000020 and lid 2, the node is listed as
    // AMB/002,0020.
    b.volt(3000).u16(0x01, 0, {uint16_t(centi_c)}).u16(0x02, 0, {4500});
    return ORBSERCMD::ascii_frame(b.payload());
}

} // namespace

class SensorDbScreen : public screentest::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The real directories are saved so TearDown can put them back for later tests.
        exe = the_cwd._dir_exe, log = the_cwd._dir_log;
        // Each directory buffer is emptied, then filled with the temporary path; the log one gets
        // /log appended.
        the_cwd._dir_exe.redim(0);
        the_cwd._dir_exe << dir.str().c_str();
        the_cwd._dir_log.redim(0);
        the_cwd._dir_log << (dir.str() + "/log").c_str();
        std::filesystem::create_directories(dir.path() / "log");
        // This is the file the screen opens, derived from the log directory and the name
        // "orbbench".
        path = WSnsDb::db_path(dir.str() + "/log", "orbbench");
        // Noon local time, which the tz member makes UTC.
        g_wall_s = local_epoch(2024, 2, 1, 12, 0, 0);
        wsns_set_wall_clock(&hand_wall);
    }
    void TearDown() override {
        // The real clock comes back before the directories are restored.
        wsns_set_wall_clock(nullptr);
        the_cwd._dir_exe = exe;
        the_cwd._dir_log = log;
        ScreenTest::TearDown();
    }

    App_Graph* graph() { return screen<App_Graph>(); }
    std::wstring row(int r) {
        std::wstring s = row_text(graph()->scr_term, r);
        // Trailing blanks and zero cells are trimmed, so rows compare exactly with short literals.
        while (!s.empty() && (s.back() == L' ' || s.back() == 0))
            s.pop_back();
        return s;
    }
    bool row_has(int r, const std::wstring& s) { return row(r).find(s) != std::wstring::npos; }
    void open_tab() {
        // Starts straight on the database tab. Three passes let it open the database and draw.
        start(APPID_GRAPH, 0, App_Graph::TAB_WSNS_DB);
        pass(3);
    }
    // A click on the main terminal's cell (the button fires a press time later).
    void click(int col, int r) {
        auto& t = graph()->scr_term;
        // The extra 1 and 2 pixels put the point inside the cell rather than on its top-left edge.
        const int x = t.get_rect().x + t.get_off_x() + col * t.get_cell_w() + 1;
        const int y = t.get_rect().y + t.get_off_y() + r * t.get_cell_h() + 2;
        key(mouse_code(MOUSE_DOWN, x, y));
        key(mouse_code(MOUSE_UP, x, y));
        // Sixty passes give the delayed button press time to fire.
        pass(60);
    }
    ORBARD::RGBA px(int x, int y) { return ORBARD::M5.Lcd.get_pixel(x, y); }
    void seed() {
        auto db = WSnsDb::open(path);
        ASSERT_TRUE(db);
        db->db_commit();
        // Three days, one record each, placed at day edges: noon on 01/31, one second before
        // midnight on 01/30, and midnight on 02/01. So the day list starts at 2024/01/30.
        for (auto [ts, t] : {std::pair{local_epoch(2024, 1, 31, 12, 0, 0), 20.0},
                             {local_epoch(2024, 1, 30, 23, 59, 59), 18.0},
                             {local_epoch(2024, 2, 1, 0, 0, 0), 19.0}}) {
            WSnsDb::SENSOR_DATA d = wsnstest::msg(SID, ts, t);
            d.value1 = 45.0;
            d.val_vcc_mv = 3000;
            d.lid = 1;
            // 0 is success.
            ASSERT_EQ(db->sensor_data_add(d), 0);
        }
    }
    // Node list → Enter on the first node → the 24-hour view.
    void open_first_node() {
        open_tab();
        key(KEY_CR);
        pass(60);
        ASSERT_TRUE(row_has(1, L"24Hr Data")) << row(1);
    }

    // A fixed zone, so local_epoch values and the dates drawn on screen agree on every host.
    wsnstest::TzScope tz{"UTC"};
    orbtest::TempDir dir;
    WBuf exe, log;
    std::string path;
};

TEST_F(SensorDbScreen, UnusableFileShowsTheFailurePageAndStaysUntouched) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"junk",
         [](const std::string& p) {
             std::ofstream f(p, std::ios::binary);
             for (int i = 0; i < 8192; ++i)
                 f.put(char(i * 7 + 3));
         }},
        {"directory", [](const std::string& p) { std::filesystem::create_directory(p); }},
    };
    for (auto& c : cases) {
        // remove_all also clears the directory left by the previous case.
        std::filesystem::remove_all(path);
        c.make(path);
        // A directory counts as size 0, so the size and -wal checks below only run for the junk
        // file.
        const auto before = std::filesystem::is_regular_file(path) ? std::filesystem::file_size(path) : 0;
        open_tab();
        EXPECT_EQ(row(4), L"*** Failed to initialize") << c.name;
        EXPECT_EQ(row(5), L"    the database.");
        EXPECT_EQ(row(6), L"-> back to prev screen.");
        EXPECT_TRUE(row_has(8, L"[BACK]"));
        // The screen must neither rewrite the junk file nor leave a write-ahead log beside it.
        if (before) {
            EXPECT_EQ(std::filesystem::file_size(path), before) << c.name;
            EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << c.name;
        }
        // The [BACK] button at column 1 of row 8.
        click(1, 8);
        EXPECT_TRUE(screen<App_RootMenu>()) << c.name;
    }
}

TEST_F(SensorDbScreen, DatabaseLockedByAnotherProgramShowsTheFailurePage) {
    seed();
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    // An immediate transaction takes the write lock before the screen starts, so its open fails.
    other.exec("BEGIN IMMEDIATE");
    open_tab();
    EXPECT_EQ(row(4), L"*** Failed to initialize");
    other.exec("COMMIT");
    // Once the other program commits, the seeded rows are still all there.
    EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM sensor_data"), 3);
}

TEST_F(SensorDbScreen, MessagesAreRecordedListedAndCommittedEveryTenSeconds) {
    // 2181038112 is 0x82000020 in decimal, so only this test's node is counted.
    auto rows = [&] { return count_rows(path, "SELECT COUNT(*) FROM sensor_data WHERE sid = 2181038112"); };
    open_tab();
    EXPECT_TRUE(row_has(1, L"Nodes list")) << row(1);
    rx(amb_frame(0x82000020, 2, 2150));
    pass(1);
    EXPECT_EQ(rows(), 0) << "not committed yet";
    pass(1, 1000); // whole second 1: commit, and the per-second refresh lists the node
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM sensor_data WHERE value = 21.5"), 1);
    // A node first heard from the radio gets the placeholder description.
    EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM sensor_node WHERE desc = '-no desc--'"), 1);
    EXPECT_EQ(row(3), L"1: AMB/002,0020 NEW!");

    rx(amb_frame(0x82000020, 2, 2200, 2));
    pass(8, 1000); // second 9
    // The next commit falls ten seconds after the one at second 1, so the second message is still
    // pending at second 9.
    EXPECT_EQ(rows(), 1);
    pass(2, 1000); // second 11
    EXPECT_EQ(rows(), 2);

    // Leaving with A long commits at once.
    rx(amb_frame(0x82000020, 2, 2250, 3));
    pass(1);
    // The long press leaves the screen, and the third message is written on the way out instead of
    // waiting ten seconds.
    key(KEY_BUTTON_A_LONG);
    pass(2);
    EXPECT_FALSE(graph());
    EXPECT_EQ(rows(), 3);
}

TEST_F(SensorDbScreen, NamingANodeFromTheList) {
    seed();
    open_tab();
    ASSERT_TRUE(row_has(3, L"AMB/001,ABCD")) << row(3);
    // 'n' opens the name editor for the highlighted node, and each byte is then sent as its own
    // key.
    key('n');
    for (const char* p = "Kitchen \x01\xC3\xA9"; *p; ++p) // a control byte is not text; é in UTF-8
        key(uint8_t(*p));
    key(KEY_CR);
    pass(2);
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    // Stored as UTF-8 text, with the control byte gone.
    EXPECT_EQ(db.execAndGet("SELECT desc FROM sensor_node WHERE sid = " + std::to_string(SID)).getString(),
              "Kitchen é");
    EXPECT_TRUE(row_has(2, L"Kitchen é")) << row(2);
    click(1, 0); // display mode: Name
    EXPECT_TRUE(row_has(3, L"AMB Kitchen é")) << row(3);
    EXPECT_TRUE(row_has(0, L"[Name]")) << row(0);
}

TEST_F(SensorDbScreen, DayViewOfASeededNode) {
    seed();
    open_first_node();
    EXPECT_EQ(row(3), L"  SID: 8201ABCD");
    // Columns 10 to 19 of row 5 hold the viewed date, which is today by the hand clock.
    EXPECT_EQ(row(5).substr(10, 10), L"2024/02/01") << row(5);

    click(7, 5); // "<<"
    EXPECT_EQ(row(5).substr(10, 10), L"2024/01/31") << row(5);
    // The background is light grey. Two plotted positions are drawn in the plot's two reds.
    EXPECT_EQ(px(100, 100), (ORBARD::RGBA{248, 248, 248}));
    EXPECT_EQ(px(261, 152), ORBARD::RGBA::from565(WSnsView::colour::RED));
    EXPECT_EQ(px(485, 152), ORBARD::RGBA::from565(WSnsView::colour::RED_L));

    key(KEY_RIGHT); // picks the 12:00:00 record
    pass(1);
    // The info panel fills in once a record is picked.
    EXPECT_EQ(row(18), L" [    Sensor Info     ]");
    EXPECT_EQ(row(19), L"   TS:12:00:00.000");
    EXPECT_EQ(row(26), L"  EV: ---");
    key(KEY_UP); // zoom in: a thumb appears
    pass(1);
    EXPECT_EQ(px(200, 434), (ORBARD::RGBA{160, 160, 160}));

    click(7, 5);
    EXPECT_EQ(row(5).substr(10, 10), L"2024/01/30");
    // Two steps forward from 01/30 come back to 02/01.
    click(21, 5);
    click(21, 5);
    EXPECT_EQ(row(5).substr(10, 10), L"2024/02/01");

    // A long B leaves the day view for the node list.
    key(KEY_BUTTON_B_LONG);
    pass(1);
    EXPECT_TRUE(row_has(1, L"Nodes list")) << row(1);
}

TEST_F(SensorDbScreen, YearMonthAndDayListsLeadToADay) {
    seed();
    open_first_node();
    click(7, 7); // [Yr]
    EXPECT_TRUE(row_has(1, L"Year")) << row(1);
    // The only year is marked with > <.
    EXPECT_EQ(row(3), L"1: >2024<");
    key(KEY_BUTTON_B);
    pass(60);
    EXPECT_TRUE(row_has(1, L"Month")) << row(1);
    EXPECT_EQ(row(3), L"1:  2024/01");
    // The current month is the one marked.
    EXPECT_EQ(row(4), L"2: >2024/02<");
    key(KEY_RIGHT); // forward like Enter, from the first entry
    pass(60);
    EXPECT_TRUE(row_has(1, L"Day selection")) << row(1);
    // The day list starts at the first seeded day.
    EXPECT_EQ(row(3), L"1:  2024/01/30");
    key(KEY_LEFT); // one level back
    pass(2);
    EXPECT_TRUE(row_has(1, L"Month")) << row(1);
    key(KEY_CR);
    pass(60);
    // Enter reopens the first month, 2024/01; one step down from 2024/01/30 picks 2024/01/31.
    key(KEY_DOWN);
    key(KEY_CR);
    pass(60);
    EXPECT_TRUE(row_has(1, L"24Hr Data")) << row(1);
    EXPECT_EQ(row(5).substr(10, 10), L"2024/01/31");
}

TEST_F(SensorDbScreen, ViewedDayMovesOnAtMidnight) {
    seed();
    open_first_node();
    EXPECT_EQ(row(5).substr(10, 10), L"2024/02/01");
    // One second past midnight. The whole-second pass lets the per-second refresh move the viewed
    // day forward.
    g_wall_s = local_epoch(2024, 2, 2, 0, 0, 1);
    pass(1, 1000);
    EXPECT_EQ(row(5).substr(10, 10), L"2024/02/02");
}

TEST_F(SensorDbScreen, CsvButtonWritesTheDayAndOpensIt) {
    seed();
    // Installed before the screen opens, so the export's shell call is recorded.
    Opener opener;
    open_first_node();
    // Steps back to 01/31, then presses [CSV export] at column 1 of row 11.
    click(7, 5);
    click(1, 11); // [CSV export]
    const std::string file = dir.str() + "/log/WSns_8201ABCD_2024-01-31.csv";
    const auto calls = opener.wait(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], file);
    std::ifstream f(file);
    std::string header, line, extra;
    std::getline(f, header);
    std::getline(f, line);
    EXPECT_EQ(header.rfind("ct,sid,ts,date,", 0), 0u) << header;
    // 1706702400 is 2024/01/31 12:00:00 UTC in epoch seconds.
    EXPECT_NE(line.find("0x8201ABCD,1706702400,2024/01/31 12:00:00,"), std::string::npos) << line;
    // Only the noon record falls on 01/31 (the others sit on 01/30 and 02/01), so the file ends
    // after one data line.
    EXPECT_FALSE(std::getline(f, extra));
}

TEST_F(SensorDbScreen, LiveViewDrawsTheViewedNodesNewMessages) {
    open_tab();
    // A frame from the seeded node's SID, lid 1. The whole-second pass commits it and lists the
    // node.
    rx(amb_frame(SID, 1, 2000));
    pass(1, 1000);
    key(KEY_CR);
    pass(60);
    // Enter opened the node's day view, and B switches it to the live view.
    key(KEY_BUTTON_B);
    pass(1);
    EXPECT_TRUE(row_has(1, L"Live data")) << row(1);
    // The message came at the wall clock's second; a second later it is the newest column.
    g_wall_s += 1;
    pass(1, 1100);
    EXPECT_EQ(row(5).substr(10, 10), L"2024/02/01") << row(5);
    EXPECT_EQ(px(485, 152), ORBARD::RGBA::from565(WSnsView::colour::RED));
    // LEFT picks the message, which arrived at noon.
    key(KEY_LEFT);
    pass(1);
    EXPECT_EQ(row(19), L"   TS:12:00:00.000");
    // B toggles back to the 24-hour view.
    key(KEY_BUTTON_B);
    pass(1);
    EXPECT_TRUE(row_has(1, L"24Hr Data")) << row(1);
    key(mouse_code(MOUSE_DOWN | MOUSE_RIGHT, 200, 200)); // a right release: open again, node list
    key(mouse_code(MOUSE_UP | MOUSE_RIGHT, 200, 200));
    pass(2);
    ASSERT_TRUE(graph());
    EXPECT_TRUE(row_has(1, L"Nodes list")) << row(1);
}
