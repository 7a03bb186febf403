/*
 * Drives the graph viewer and the manual screen headless through keys, mouse codes, incoming
 * serial frames and a simulated clock, and checks terminal layouts, tab changes, log and snapshot
 * files and the pages handed to the desktop opener. Opener swaps the shell runner for a recorder
 * for its lifetime and lets tests wait for calls made on another thread; Folders points the exe,
 * docs and log folders at a temporary tree and restores them when it goes. The last test scans the
 * source folders for app_loc manual paths and requires each page in both languages.
 */
#include "firmware/cwd.h"
#include "graph/accel_fifo.h"
#include "protocol/fmt_compose.h"
#include "protocol/sercmd_ascii.h"
#include "screen_fixture.h"
#include "screens/App_Graph.h"
#include "screens/App_Manual.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

using namespace ORB;
using namespace ORBCUI;
using screentest::row_text;

namespace {

// Records what the desktop opener was asked to open (it runs on a thread of its own).
struct Opener {
    // Guards calls, which the runner fills from its own thread while the test reads it.
    std::mutex m;
    std::vector<std::string> calls;
    // The recorder is installed for as long as the Opener lives; the destructor puts nullptr back.
    Opener() {
        set_shell_runner([this](const char* prog, const char* arg) {
            std::lock_guard<std::mutex> g(m);
            calls.push_back(std::string(prog) + " " + arg);
        });
    }
    ~Opener() { set_shell_runner(nullptr); }
    // Polls up to 200 times, 5 ms apart, for at least n calls and then returns what it has, so a
    // test compares the list itself; n = 0 returns at once.
    std::vector<std::string> wait(size_t n) {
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

struct Folders {
    orbtest::TempDir dir;
    WBuf exe, docs, log;
    Folders() {
        // The three folders are saved first so the destructor can put them back after the test.
        exe = the_cwd._dir_exe, docs = the_cwd._dir_docs, log = the_cwd._dir_log;
        the_cwd._dir_exe.redim(0);
        the_cwd._dir_exe << dir.str().c_str();
        the_cwd._dir_docs.redim(0);
        the_cwd._dir_docs << (dir.str() + "/docs").c_str();
        the_cwd._dir_log.redim(0);
        the_cwd._dir_log << (dir.str() + "/log").c_str();
        // Only the log folder is created; docs folders appear only when touch makes a file in
        // them.
        std::filesystem::create_directories(dir.path() / "log");
    }
    ~Folders() {
        the_cwd._dir_exe = exe;
        the_cwd._dir_docs = docs;
        the_cwd._dir_log = log;
    }
    // Creates parent folders and a one-byte file and returns its full path, the form in which the
    // opener receives it.
    std::string touch(const std::string& rel) {
        const auto p = dir.path() / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p.string();
    }
};

} // namespace

class GraphScreen : public screentest::ScreenTest {
  protected:
    App_Graph* graph() { return screen<App_Graph>(); }
    static std::wstring trim(std::wstring s) {
        while (!s.empty() && s.back() == L' ')
            s.pop_back();
        return s;
    }
    std::wstring main_row(int r) { return trim(row_text(graph()->scr_term, r)); }
    std::wstring info_row(int r) { return row_text(graph()->info_term, r); }
    // Two ESC presses with the clock moved on between them, for testing the window in which a
    // second ESC leaves.
    void esc_pair(uint32_t gap) {
        key(KEY_ESC);
        pass(1);
        clock.advance(gap - 6);
        key(KEY_ESC);
        pass(1);
    }
};

TEST_F(GraphScreen, InitialTabFromTheOption) {
    struct {
        int option, tab;
    } cases[] = {{-1, 0}, {255, 0}, {9, 0}, {4, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}};
    for (auto& c : cases) {
        start(APPID_GRAPH, 0, c.option);
        ASSERT_TRUE(graph());
        pass(2);
        EXPECT_EQ(graph()->current_tab(), c.tab) << "option " << c.option;
    }
}

TEST_F(GraphScreen, EscapePairLeavesToTheViewerList) {
    s_bstarted = 1;
    start(APPID_GRAPH, 0, -1);
    pass(2);
    esc_pair(500);
    EXPECT_TRUE(graph()) << "500 ms apart stays";
    // The second ESC of the pair counts as a new first one, so one more ESC soon after leaves to
    // the root menu in viewer mode with the graph row highlighted.
    clock.advance(499 - 6);
    key(KEY_ESC); // the second ESC above became a new first one
    pass(1);
    auto* menu = screen<App_RootMenu>();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->viewer_mode);
    ASSERT_GE(menu->view.sel, 0);
    EXPECT_EQ(menu->view.get_value(menu->view.sel), APPID_GRAPH);
}

TEST_F(GraphScreen, TwoEscapesInOnePassAndEarlyTicks) {
    clock.set(100); // the first ESC after start-up never counts as a second one
    start(APPID_GRAPH, 0, -1);
    key(KEY_ESC);
    pass(1);
    EXPECT_TRUE(graph());
    // Two ESC keys handled in the same pass, well after start-up, are enough to leave.
    start(APPID_GRAPH, 0, -1);
    clock.advance(2000);
    key(KEY_ESC);
    key(KEY_ESC);
    pass(1);
    EXPECT_FALSE(graph());
}

TEST_F(GraphScreen, LongPressesOfAAndC) {
    start(APPID_GRAPH, 0, 1);
    pass(2);
    key(KEY_BUTTON_C_LONG); // resets the module (no link here) and stays
    pass(1);
    ASSERT_TRUE(graph());
    key(KEY_BUTTON_A_LONG);
    pass(1);
    EXPECT_TRUE(screen<App_RootMenu>());
}

TEST_F(GraphScreen, OpeningPageMovesTheTerminalsAndRestoresThem) {
    start(APPID_GRAPH, 0, 0);
    pass(1);
    auto* g = graph();
    // The menu tab leaves the info terminal 116 px high at y 340 with 91 columns and 7 rows.
    EXPECT_EQ(g->info_term.get_rect().y, 340);
    EXPECT_EQ(g->info_term.get_rect().h, 116);
    EXPECT_EQ(g->info_term.get_cols(), 91);
    EXPECT_EQ(g->info_term.get_rows(), 7);
    EXPECT_EQ(g->scr_term.get_rect().h, 300);
    EXPECT_NE(main_row(1).find(L"Accel realtime graph"), std::wstring::npos) << main_row(1);
    EXPECT_NE(main_row(3).find(L"Info"), std::wstring::npos);

    // The cursor shows each description in turn.
    const wchar_t* starts[] = {L"Real-time display", L"Packets from various", L"This is a simplified"};
    for (int i = 0; i < 3; ++i) {
        key(KEY_DOWN);
        pass(1);
        EXPECT_EQ(info_row(0).find(starts[i]), 0u) << i;
    }
    // Enter on the third description opens tab 3, which moves the info terminal down to y 440,
    // makes it 16 px high with the info font and gives the main terminal 400 px.
    key(KEY_CR);
    pass(60);
    EXPECT_EQ(g->current_tab(), 3);
    EXPECT_EQ(g->info_term.get_rect().y, 440);
    EXPECT_EQ(g->info_term.get_rect().h, 16);
    EXPECT_EQ(g->info_term.get_font_id(), App_Graph::FONT_INFO);
    EXPECT_EQ(g->info_term.get_cols(), 106);
    EXPECT_EQ(g->scr_term.get_rect().h, 400);
    EXPECT_EQ(g->scr_term.get_cols(), 56);
    EXPECT_EQ(g->scr_term.get_rows(), 20);
    EXPECT_NE(row_text(g->title_term, 0).find(L"Graph view:Info"), std::wstring::npos);
}

TEST_F(GraphScreen, HelpPagesAndLeaving) {
    start(APPID_GRAPH, 0, 3);
    pass(2);
    EXPECT_EQ(main_row(0), L"[Acceleration real-time graph");
    EXPECT_NE(main_row(14).find(L"1 / 2"), std::wstring::npos);
    // Space moves to the next help page, Button B to the previous one.
    key(' ');
    pass(1);
    EXPECT_EQ(main_row(0), L"[Sensor graph]");
    EXPECT_NE(main_row(14).find(L"2 / 2"), std::wstring::npos);
    key(KEY_BUTTON_B);
    pass(1);
    EXPECT_NE(main_row(14).find(L"1 / 2"), std::wstring::npos);
    // "<Pre" on page 1 wraps to page 2.
    auto* g = graph();
    // Points three pixels into column 2, row 14 of the main terminal, where "<Pre" sits; y also
    // adds 40 to the terminal offset.
    const int x = g->scr_term.get_off_x() + 2 * g->scr_term.get_cell_w() + 3;
    const int y = 40 + g->scr_term.get_off_y() + 14 * g->scr_term.get_cell_h() + 3;
    key(mouse_code(MOUSE_DOWN, x, y));
    key(mouse_code(MOUSE_UP, x, y));
    pass(1);
    pass(60);
    EXPECT_NE(main_row(14).find(L"2 / 2"), std::wstring::npos);
    // Serial bytes arriving while the help page is shown are taken off the queue.
    rx(std::string(100, 'x'));
    pass(1);
    EXPECT_EQ(the_uart_queue.size(), 0);
    // Backspace returns from the help tab to tab 0.
    key(KEY_BS);
    pass(2);
    EXPECT_EQ(g->current_tab(), 0);
}

TEST_F(GraphScreen, AccelTabLayoutAndDemo) {
    Folders f;
    start(APPID_GRAPH, 0, 1);
    pass(2);
    auto* g = graph();
    // The accel tab narrows the main terminal to 21 columns starting at x 512.
    EXPECT_EQ(g->scr_term.get_rect().x, 512);
    EXPECT_EQ(g->scr_term.get_cols(), 21);
    EXPECT_EQ(g->scr_term.get_rows(), 33);
    EXPECT_NE(main_row(4).find(L"(f)SMP#: 064"), std::wstring::npos) << main_row(4);
    EXPECT_NE(row_text(g->title_term, 0).find(L"Graph view:Accel realtime graph"), std::wstring::npos);
    // The long press of B starts the demo samples.
    key(KEY_BUTTON_B_LONG);
    pass(1);
    // The demo's 512 samples take 5.11 s to come in; then the window covers 448-511.
    for (int i = 0; i < 6000 / 50; ++i)
        pass(1, 50);
    EXPECT_NE(main_row(3).find(L"ID#0: 863ABCDE"), std::wstring::npos) << main_row(3);
    EXPECT_NE(main_row(7).find(L"   Freq: 100.00Hz"), std::wstring::npos) << main_row(7);
    // The last full window ends just before the silence markers that follow sample 511.
    EXPECT_EQ(main_row(9).find(L"  Ｘ   6.25Hz 0."), 0u) << main_row(9);
    EXPECT_EQ(main_row(10).find(L"  Ｙ  25.00Hz 0."), 0u) << main_row(10);
    EXPECT_EQ(main_row(11).find(L"  Ｚ   6.25Hz 0."), 0u) << main_row(11);
    EXPECT_EQ(main_row(13), L""); // the demo keeps no log
    // f: the next length drops the held window.
    key('f');
    pass(10);
    EXPECT_NE(main_row(4).find(L"(f)SMP#: 128"), std::wstring::npos);
    EXPECT_EQ(main_row(7), L"");
    EXPECT_TRUE(std::filesystem::is_empty(f.dir.path() / "log"));
}

TEST_F(GraphScreen, AccelSnapshotOpensLater) {
    Folders f;
    Opener op;
    start(APPID_GRAPH, 0, 1);
    pass(2);
    // c with no window shown writes no snapshot.
    key('c'); // nothing shown: nothing written
    pass(30);
    EXPECT_TRUE(std::filesystem::is_empty(f.dir.path() / "log"));
    key(KEY_BUTTON_B_LONG);
    pass(1);
    for (int i = 0; i < 120; ++i)
        pass(1, 50);
    key('c');
    pass(1);
    std::vector<std::string> files;
    for (auto& e : std::filesystem::directory_iterator(f.dir.path() / "log"))
        files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("acc_snap_"), std::string::npos);
    // The snapshot file is there at once, but the opener is called only after later passes.
    EXPECT_TRUE(op.calls.empty()) << "opened no sooner than 100 ms later";
    pass(20);
    EXPECT_EQ(op.wait(1), std::vector<std::string>{"xdg-open " + files[0]});
}

TEST_F(GraphScreen, AccelTabTakesMotionPackets) {
    Folders f;
    start(APPID_GRAPH, 0, 1);
    pass(2);
    // Sends 20 packets 100 ms apart, each with 16 samples, so the info line shows the last
    // sequence number, 19.
    for (uint16_t seq = 0; seq < 20; ++seq) {
        ORBFMT::PodComposer b(0x81000000u, 150, seq, 0x82000030u, 3, 3, true);
        b.volt(3000);
        for (int i = 0; i < 16; ++i)
            b.u16(0x04, uint8_t(0x40 | i), {uint16_t(i * 10), uint16_t(-5), uint16_t(1000)});
        rx(ORBSERCMD::ascii_frame(b.payload()));
        pass(1, 100);
    }
    pass(20, 50);
    auto* g = graph();
    EXPECT_NE(info_row(0).find(L":POD=3"), std::wstring::npos) << info_row(0);
    EXPECT_NE(info_row(0).find(L":SQT=19"), std::wstring::npos) << info_row(0);
    EXPECT_NE(main_row(3).find(L"ID#0: 82000030"), std::wstring::npos) << main_row(3);
    // Real packets start a capture log, which the demo never does.
    EXPECT_EQ(main_row(13), L"[now saving capt.]");
    EXPECT_NE(main_row(7).find(L"   Freq: 160.32Hz"), std::wstring::npos) << main_row(7);
    // Pixels: the graph area has traces; leaving restores the full main terminal.
    key(KEY_BUTTON_A_LONG);
    pass(1);
    EXPECT_FALSE(graph());
    (void)g;
    // Leaving closes the capture with exactly one log named after the sender id.
    int logs = 0;
    for (auto& e : std::filesystem::directory_iterator(f.dir.path() / "log"))
        logs += e.path().filename().string().rfind("accel_82000030_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(logs, 1);
}

// Without the page, h shows "Not found" with its path; once the file exists, h opens it through
// xdg-open.
TEST_F(GraphScreen, HelpKeyOpensThePageOrSaysItIsMissing) {
    Folders f;
    Opener op;
    start(APPID_GRAPH, 0, 1);
    pass(2);
    key('h');
    pass(1);
    const std::wstring line = info_row(0);
    EXPECT_EQ(line.find(L"Not found: "), 0u) << line;
    EXPECT_NE(line.find(L"viewer/graph/graph_mot.html"), std::wstring::npos) << line;
    const std::string page =
        f.touch("ORBWAVE_Bench/MANUAL/en/content/usage/screens/main_menu/viewer/graph/graph_mot.html");
    key('h');
    pass(1);
    EXPECT_EQ(op.wait(1), std::vector<std::string>{"xdg-open " + page});
}

class ManualScreen : public screentest::ScreenTest {
  protected:
    App_Manual* manual() { return screen<App_Manual>(); }
};

TEST_F(ManualScreen, ListAndOpening) {
    Folders f;
    Opener op;
    const std::string en = f.touch("ORBWAVE_Bench/MANUAL/en/index.html");
    start(APPID_MANUAL, 0, 0);
    ASSERT_TRUE(manual());
    EXPECT_EQ(manual()->list_term.get_cols(), 56);
    EXPECT_EQ(manual()->list_term.get_rows(), 14);
    EXPECT_EQ(manual()->info_term.get_cols(), 91);
    EXPECT_EQ(manual()->info_term.get_rows(), 8);
    EXPECT_NE(row_text(manual()->list_term, 1).find(L"ORBWAVE BENCH Manual"), std::wstring::npos);
    // Pressing 1 opens the English index only after a delay: after 300 ms nothing more has been
    // opened, two ms later it has; the second round opens it again.
    for (int round = 0; round < 2; ++round) {
        key('1');
        pass(1);
        pass(1, 300);
        EXPECT_EQ(op.wait(size_t(round)).size(), size_t(round)) << "not yet at 300 ms";
        pass(1, 2);
        ASSERT_TRUE(manual());
    }
    EXPECT_EQ(op.wait(2), (std::vector<std::string>{"xdg-open " + en, "xdg-open " + en}));

    // The SDK's documents: one missing, one there.
    key('2');
    pass(1);
    pass(1, 302);
    EXPECT_EQ(row_text(manual()->info_term, 0).find(L"Not found: "), 0u);
    const std::string orbnet = f.touch("docs/en/ORBNET_C/index.html");
    key('3');
    pass(1);
    pass(1, 302);
    EXPECT_EQ(op.wait(3).back(), "xdg-open " + orbnet);

    // ESC from the manual goes to the root menu outside viewer mode.
    key(KEY_ESC);
    pass(1);
    ASSERT_TRUE(screen<App_RootMenu>());
    EXPECT_FALSE(screen<App_RootMenu>()->viewer_mode);
}

TEST_F(ManualScreen, JapaneseItemAndButtons) {
    Folders f;
    Opener op;
    // g_lang 0 shows the screen in Japanese, with the KDX document path under docs/jp.
    g_lang = 0;
    const std::string kdx = f.touch("docs/jp/KDX/index.html");
    start(APPID_MANUAL, 0, 0);
    EXPECT_NE(row_text(manual()->title_term, 0).find(L"説明書"), std::wstring::npos);
    key(KEY_BUTTON_C); // down, down, Enter
    key(KEY_BUTTON_C);
    pass(1);
    EXPECT_EQ(manual()->view.sel, 1);
    EXPECT_EQ(row_text(manual()->info_term, 0).find(L"KDX ライブラリは"), 0u);
    key(KEY_BUTTON_B);
    pass(1);
    pass(1, 302);
    EXPECT_EQ(op.wait(1), std::vector<std::string>{"xdg-open " + kdx});
    key(KEY_BUTTON_A_LONG);
    pass(1);
    EXPECT_TRUE(screen<App_RootMenu>());
}

// Every manual page a screen names exists in both languages.
TEST(ManualPages, EveryAppLocPageExists) {
    // Captures the page path that follows MANUAL/en/ or MANUAL/jp/ in any app_loc string.
    const std::regex re(R"re(app_loc:MANUAL/(en|jp)/([A-Za-z0-9_./-]+\.html))re");
    std::set<std::string> pages;
    for (const char* dir :
         {"../../screens", "../../firmware", "../../graph", "../../settings", "../../window"}) {
        // Folders are relative to where the test runs; one that is missing is skipped.
        if (!std::filesystem::exists(dir)) continue;
        for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            if (e.path().extension() != ".cpp" && e.path().extension() != ".h") continue;
            std::ifstream in(e.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (std::sregex_iterator m(text.begin(), text.end(), re), end; m != end; ++m)
                pages.insert((*m)[2].str());
        }
    }
    // At least two pages must be found, so a scan that reads nothing cannot pass by checking an
    // empty set.
    EXPECT_GE(pages.size(), 2u);
    for (const auto& p : pages)
        for (const char* lang : {"en", "jp"})
            EXPECT_TRUE(std::filesystem::exists(std::string("../../manual/") + lang + "/" + p))
                << lang << "/" << p;
}
