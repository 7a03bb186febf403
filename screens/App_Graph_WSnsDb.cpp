// The "Sensor Graph" tab of the graph screen: every sensor message received while it is open
// goes into the sensor database; the user browses the nodes, their years, months and days,
// a 24-hour graph of one day, a live graph of the last 450 seconds, and exports a day as CSV.
// The main terminal moves to the right edge; the graph is drawn into the picture left of it.
#include "screens/App_Graph_WSnsDb.h"

#include "core/app_entry.h"
#include "core/keyinput.h"
#include "firmware/cwd.h"
#include "graph/wsns_csv.h"
#include "graph/wsns_load.h"
#include "graph/wsns_plot.h"
#include "graph/wsns_view.h"
#include "graph/wsnsdb_packet.h"
#include "protocol/fmt.h"
#include "protocol/sercmd_ascii.h"
#include "screens/App_Graph.h"
#include "screens/doc_open.h"
#include "serial/serial.h"
#include "term/font.h"
#include "term/linux_term.h"
#include "util/char_width.h"
#include "util/printf.h"
#include "util/systime.h"
#include "util/utf8.h"
#include "widgets/cui_button.h"
#include "widgets/cui_listview.h"

#include <algorithm>
#include <cstdarg>
#include <deque>
#include <iostream>
#include <memory>
#include <string>

namespace ORB {

using namespace ORBCUI;
using WSnsView::Bins;
using WSnsView::Date;
using SD = WSnsDb::SENSOR_DATA;

namespace {

// Keeps the sensor database and the current sub-screen on one handler, SCR_WSNS_DB. Each pass
// parses all UART bytes into the database first. It then lets the sub handle buttons and keys, and
// applies any request in req: exit the old sub, build the new one, run its setup. Subs are
// numbered 1 (nodes), 2-4 (year, month, day lists), 6 (live), 7 (24-hour) and 254 (failure); 255
// reopens the database and returns to the node list. A sub changes screens only by writing s.req.
// g_wall is an optional clock; null means the local time.
WSnsDb::WallClock g_wall = nullptr;

int lang() { return g_lang == 1 ? 1 : 0; }
// English strings are used only when g_lang is 1; any other value selects Japanese.
bool english() { return g_lang == 1; }
// The English text comes first and the Japanese second, the reverse of the [jp, en] order of the
// tables in SubDates and SubFatal.
const wchar_t* L2(const wchar_t* en, const wchar_t* jp) { return english() ? en : jp; }

// Seconds from g_wall when one is set, otherwise from the local clock.
int64_t wall_now() { return int64_t((g_wall ? g_wall() : ORBSYS::OrbLocalTime::epoch_now()).tv_sec); }

// The terminal is 144 pixels wide at x 496, while the graph takes the main width minus 150.
constexpr ORBARD::Rect kTermRect{496, 40, 144, 400};
// Both the per-run message list and the live view's refill drop their oldest message beyond 1024
// entries.
constexpr int kLiveCap = 1024;
constexpr int kLiveSeconds = 450;
// A cursor move restarts the timer, so fast scrolling through the node list loads a day preview
// only once the cursor rests for 200 ms.
constexpr uint32_t kPreviewMs = 200;
constexpr int kNamingKeyLower = 'n', kNamingKeyUpper = 'N';

// Counts display cells rather than characters, so a wide character counts as its char_width.
int text_cells(const std::wstring& s) {
    int n = 0;
    for (wchar_t c : s)
        n += ORBUTILS::char_width(uint32_t(c));
    return n;
}

// Copies each char into one wchar_t unchanged. It is used to compare a node name against
// WSnsDb::NO_DESC.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring date_text(const Date& d) {
    wchar_t t[24];
    // Zero-padded four-digit year, two-digit month and two-digit day, separated by slashes.
    std::swprintf(t, 24, L"%04d/%02d/%02d", d.year, d.month, d.day);
    return t;
}

} // namespace

// Changes the clock seen by wall_now at once. db_open passes g_wall to WSnsDb::open, so a database
// already open keeps the clock it was opened with.
void wsns_set_wall_clock(WSnsDb::WallClock clock) { g_wall = clock; }

class App_Graph::SCR_WSNS_DB : public APP_HANDLR_DC {
  public:
    // The sub-screens: created on entry, destroyed on exit.
    struct Sub {
        explicit Sub(SCR_WSNS_DB& s_) : s(s_), btns(s_.app.scr_term) {}
        virtual ~Sub() = default;
        virtual void setup() = 0;
        virtual void loop() = 0;
        virtual void exit() { btns.clear(); }
        // A stored message of the viewed node.
        virtual void on_viewed_record(const SD&) {}
        // Called by loop only in the 24-hour view, when the date changes while the viewed day is
        // the day that was today.
        virtual void on_new_day() {}
        void add_help();
        SCR_WSNS_DB& s;
        ORB_WidSet_Buttons btns;
    };
    struct SubNodes;
    struct SubDates;
    struct SubDay;
    struct SubLive;
    struct SubFatal;

    explicit SCR_WSNS_DB(App_Graph& a);
    ~SCR_WSNS_DB() override;

    void setup();
    void loop();
    void exit();

    void set_title(const wchar_t* text);
    void set_nav_bar(const wchar_t* left, const wchar_t* right);
    bool db_open();
    // Returns 1 when no database is open.
    int db_commit() { return db ? db->db_commit() : 1; }
    void parse_a_byte(uint8_t b);
    void enter(); // requested id 255
    void switch_to(int id);

    // Graph drawing and the side texts shared by the sub-screens.
    void plot(bool preview);
    void plot_empty();
    void disp_sid_text(uint32_t sid, int row);
    void show_pick_info();
    void clear_rows(int from, int to);
    void msg_line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    App_Graph& app;
    std::unique_ptr<Sub> sub;
    ORBSERCMD::AsciiParser parser{1024};
    std::unique_ptr<WSnsDb> db;
    WSnsCommitCadence cadence;
    uint32_t t_start = 0;
    uint32_t last_sec = 0;
    int64_t now_s = 0; // wall clock, refreshed once a second
    Date today;
    // req is the pending sub-screen number, or -1 for none. It starts at 255 so that the first
    // loop pass runs enter and opens the database. cur and prev are the current and previous sub
    // numbers.
    int req = 255, cur = -1, prev = -1;
    uint32_t sid = 0; // the viewed node (0: none)
    // Filled by SubNodes::select from the database for each newly viewed node.
    std::optional<int64_t> oldest, newest;
    Date date;             // the viewed date (year 0: none)
    uint32_t kept_sid = 0; // the node and date viewed before the node list forgot them
    Date kept_date;
    std::deque<SD> live; // the messages of this run (only the viewed node's in the live view)
    // Set while the live view is open, so that parse_a_byte keeps only the viewed node's messages
    // in live.
    bool live_only_viewed = false;
    Bins bins;
    WSnsView::Geometry geo;
    int px = 0, py = 0; // the remembered pointer
};

App_Graph::SCR_WSNS_DB::SCR_WSNS_DB(App_Graph& a)
    : app(a), geo(WSnsView::Geometry::from_area(
                  {a.rect_main0.x, a.rect_main0.y, a.rect_main0.w - 150, a.rect_main0.h})) {}

// The sub goes first because it holds a reference to this object. The cursor is shown again
// because plot may have hidden it.
App_Graph::SCR_WSNS_DB::~SCR_WSNS_DB() {
    sub.reset();
    db.reset(); // commits what was received
    screen_show_cursor();
}

void App_Graph::SCR_WSNS_DB::set_title(const wchar_t* text) {
    auto& t = app.scr_term;
    t.move_cursor(0, 1);
    // Row 1 is cleared on a black background and the title is written in bold yellow.
    t << "\033[40m\033[K \033[1;33m" << text << "\033[0m";
}

void App_Graph::SCR_WSNS_DB::set_nav_bar(const wchar_t* left, const wchar_t* right) {
    // The bar is the fixed zoom/back part, the caller's two middle texts, then the fixed
    // zoom/reset part.
    std::wstring s = L2(L"    ZOOM↑/Long:BACK   ", L"    ｽﾞｰﾑ↑/長押:戻る   ");
    s += left;
    s += right;
    s += L2(L"     ZOOM↓/RST", L"     ｽﾞｰﾑ↓/ﾘｾｯﾄ");
    app.set_nav_bar(s.c_str());
}

void App_Graph::SCR_WSNS_DB::msg_line(const char* fmt, ...) {
    va_list va;
    va_start(va, fmt);
    // Each message starts on a new line, so earlier lines stay above it in the info terminal.
    app.info_term << "\r\n";
    vfPrintf(app.info_term, fmt, va);
    va_end(va);
}

void App_Graph::SCR_WSNS_DB::clear_rows(int from, int to) {
    auto& t = app.scr_term;
    // Both ends are inclusive, and rows past the terminal's last row are skipped.
    for (int r = from; r <= to && r < t.get_rows(); ++r) {
        t.move_cursor(0, r);
        t << "\033[K";
    }
}

bool App_Graph::SCR_WSNS_DB::db_open() {
    // Any earlier database is closed first, so a failure below always leaves db null and the
    // caller sees false.
    db.reset();
    std::string why;
    if (!the_cwd.ensure_log_dir(&why)) {
        WrtCon << "SCR_WSNS_DB::db_open(): " << why.c_str() << crlf;
        return false;
    }
    // The database file lives in the log folder, named from "orbbench" by WSnsDb::db_path.
    const std::string path = WSnsDb::db_path(to_utf8(the_cwd._dir_log), "orbbench");
    db = WSnsDb::open(path, &WrtCon, &why, g_wall);
    if (!db) return false;
    // Another program holding the write lock would make every insert wait and fail:
    // take the lock once now (waiting the store's busy time) and give up when it stays taken.
    try {
        db->database().exec("BEGIN IMMEDIATE");
        db->database().exec("COMMIT");
    } catch (const std::exception& e) {
        WrtCon << "SQLite exception: " << e.what() << crlf;
        db.reset();
        return false;
    }
    return true;
}

void App_Graph::SCR_WSNS_DB::parse_a_byte(uint8_t b) {
    // Bytes build up in the parser until a message is complete. Invalid packets, messages with no
    // open database, records that to_record rejects, and failed inserts are all dropped, and none
    // of them reach live.
    if (parser(b) != ORBSERCMD::E_ORBSERCMD_COMPLETE) return;
    auto pkt = ORBFMT::newOrbPacket(parser.get_buf());
    if (!pkt || !pkt->is_valid() || !db) return;
    SD rec;
    if (!WSnsPacket::to_record(*pkt, rec)) return;
    if (db->sensor_data_add(rec) != 0) return;
    const uint32_t rsid = rec.sid.value_or(0);
    // Port messages also print the node's digital and aux values in hex on the info line.
    if (rec.pkt_type == WSnsDb::PKT_TYPE_APP_PORTS)
        msg_line("%08X:DI1..X=%2x:%2x", unsigned(rsid), unsigned(rec.val_dio.value_or(0)),
                 unsigned(rec.val_aux.value_or(0)));
    // Outside the live view every stored message is kept, up to kLiveCap, so the node list can
    // fold them into its ages and new nodes once a second.
    if (!live_only_viewed || rsid == sid) {
        if (live.size() >= size_t(kLiveCap)) live.pop_front();
        live.push_back(rec);
    }
    // Only the viewed node's messages reach the sub; sid 0 means nothing is viewed.
    if (sub && sid && rsid == sid) sub->on_viewed_record(rec);
}

void App_Graph::SCR_WSNS_DB::plot(bool preview) {
    // A preview passes 0, 0 in place of the remembered pointer.
    WSnsView::PlotCtx c{ORBARD::M5,
                        ORBFONT::queryFont(FONT_INFO),
                        ORBFONT::queryFont(FONT_HOVER),
                        english(),
                        preview ? 0 : px,
                        preview ? 0 : py};
    // The mouse cursor is hidden while plot_graph reports true and shown otherwise.
    if (WSnsView::plot_graph(bins, geo, c, preview))
        screen_hide_cursor();
    else
        screen_show_cursor();
}

void App_Graph::SCR_WSNS_DB::plot_empty() {
    // An empty frame is drawn for a one-day span starting at epoch 0, at zoom level 1, over COLS
    // columns.
    bins.set_level(1);
    bins.set_start_epoch_and_duration(0, WSnsView::DAY, WSnsView::COLS);
    WSnsView::PlotCtx c{ORBARD::M5, ORBFONT::queryFont(FONT_INFO), ORBFONT::queryFont(FONT_HOVER), english()};
    WSnsView::plot_empty(bins, geo, c, false);
    screen_show_cursor();
}

void App_Graph::SCR_WSNS_DB::disp_sid_text(uint32_t node, int row) {
    auto& t = app.scr_term;
    std::wstring text;
    if (db) {
        ORBUTILS::SimpleBuffer<wchar_t> buf(1024);
        if (db->query_sid_string(node, buf)) text.assign(buf.begin(), buf.end());
    }
    // Text that does not fit is cut one character at a time from its end, then centred. With 18
    // columns and a 10-cell name it starts at column 4; text as wide as the terminal starts at 0.
    text = WSnsView::safe_desc(text);
    const int cols = t.get_cols();
    while (text_cells(text) > cols)
        text.pop_back();
    t.move_cursor(0, row);
    t << "\033[40m\033[K";
    const int w = text_cells(text);
    t.move_cursor(w < cols ? (cols - w) / 2 : 0, row);
    t << text.c_str() << "\033[0m";
}

void App_Graph::SCR_WSNS_DB::show_pick_info() {
    auto& t = app.scr_term;
    // Rows 18-29 hold the readout of the picked bin, and they are cleared each time so that fewer
    // lines leave nothing behind.
    clear_rows(18, 29);
    const auto lines = WSnsView::pick_info_lines(bins.picked(), english());
    for (size_t i = 0; i < lines.size(); ++i) {
        t.move_cursor(1, 18 + int(i));
        t << lines[i].c_str();
    }
}

void App_Graph::SCR_WSNS_DB::Sub::add_help() {
    const wchar_t* label = L2(L"[HELP]", L"[ﾍﾙﾌﾟ]");
    // The help button is right-aligned on row 0 by subtracting its label width from the column
    // count.
    const int col = s.app.scr_term.get_cols() - ORB_Button::label_width(label);
    btns.add(uint8_t(col), 0, label, [this](int, unsigned) {
        const wchar_t* loc =
            english() ? L"app_loc:MANUAL/en/content/usage/screens/main_menu/viewer/graph/graph_sns.html"
                      : L"app_loc:MANUAL/jp/content/usage/screens/main_menu/viewer/graph/graph_sns.html";
        std::string target;
        if (!open_help_async(loc, &target)) {
            s.app.info_term.clear_screen();
            const auto line = missing_target_line(target, size_t(s.app.info_term.get_cols() - 1));
            s.app.info_term << "\033[31m" << line.c_str() << "\033[0m";
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Node list (1).
struct App_Graph::SCR_WSNS_DB::SubNodes : Sub {
    using Sub::Sub;
    ORB_ListView view{1024, 96};
    WSnsView::NodeList list;
    int b_disp = -1, b_sort = -1, b_dir = -1;
    uint32_t t_move = 0, t_refresh = 0;
    bool preview_due = false;
    bool naming = false;
    std::wstring name;
    // Decoding state for UTF-8 keys: the continuation bytes still expected and the code point
    // built so far.
    int utf8_left = 0;
    uint32_t utf8_cp = 0;

    void setup() override {
        auto& t = s.app.scr_term;
        s.set_title(L2(L"Nodes list", L"ノード一覧"));
        s.app.set_nav_bar(L2(L"        ↑/Long:BACK     SELECT/SORT            ↓/RST",
                             L"        ↑/長押:戻る       決定/ソート            ↓/ﾘｾｯﾄ"));
        // Messages already gathered are dropped, because the node list is loaded fresh from the
        // database just below.
        s.live.clear();
        // The viewed node and date are kept so that opening the same node again returns to the
        // same day. date is then cleared, so a preview starts without a date.
        s.kept_sid = s.sid;
        s.kept_date = s.date;
        s.date = {};
        if (s.db) WSnsView::load_node_list(*s.db, list);
        b_disp = btns.add(0, 0, L2(L"[DISP]", L"[表示]"), [this](int, unsigned) {
            list.cycle_disp();
            btns[size_t(b_disp)].set_label(list.disp_label(english()));
            render();
        });
        b_sort = btns.add(7, 0, L2(L"[SORT]", L"[ｿｰﾄ ]"), [this](int, unsigned) { press_sort(); });
        b_dir = btns.add(14, 0, list.dir_label(), [this](int, unsigned) {
            list.toggle_dir();
            btns[size_t(b_dir)].set_label(list.dir_label());
            render();
        });
        add_help();
        btns.update_view();
        view.attach_term(t, 3, short(t.get_rows() - 5), true);
        s.plot_empty();
        t_refresh = ORBSYS::u32GetTick_ms();
        render();
        // Returning to a node still in the list shows its name and queues its preview, as a cursor
        // move would.
        if (s.sid && list.find(s.sid) >= 0) {
            // Back on the node viewed before: its text and preview as after a cursor move.
            s.disp_sid_text(s.sid, 2);
            t_move = t_refresh;
            preview_due = true;
        }
    }

    void press_sort() {
        list.cycle_key();
        btns[size_t(b_sort)].set_label(list.key_label(english()));
        render();
    }

    void fetch_desc(uint32_t node) {
        ORBUTILS::SimpleBuffer<wchar_t> buf(1024);
        if (!s.db || !s.db->query_sid_string(node, buf)) return;
        list.set_desc(node, std::wstring(buf.begin(), buf.end()));
    }

    uint32_t sid_at(int i) const {
        // Gives 0 for an index outside the list or an entry without a node id.
        return i >= 0 && size_t(i) < list.entries().size() ? list.entries()[size_t(i)].last.sid.value_or(0)
                                                           : 0;
    }

    // Lines from the entries, the cursor kept on the viewed node.
    void render() {
        const int width = s.app.scr_term.get_cols() - 3;
        for (size_t i = 0; i < list.entries().size(); ++i) {
            const std::wstring line = list.line(i, s.now_s, english(), width);
            // Existing rows are overwritten in place and new ones appended, so the view keeps its
            // scroll state.
            if (int(i) < view.size())
                view.get_label(int(i)) = line.c_str();
            else
                view.push_back(line.c_str());
        }
        // The cursor follows the viewed node wherever sorting moved it. When nothing is viewed and
        // nothing is selected, the first row is selected and becomes the viewed node.
        const int at = s.sid ? list.find(s.sid) : -1;
        if (at >= 0)
            view.update_selection_absolute(short(at));
        else if (view.size() > 0 && view.sel < 0)
            select(view.update_selection(0));
        else
            view.update_view(true);
    }

    // The cursor came to entry i: it becomes the viewed node.
    void select(int i) {
        const uint32_t node = sid_at(i);
        // Ignores row indexes with no node and the node already viewed, so repeated moves onto the
        // same row do not restart the preview timer.
        if (!node || node == s.sid) return;
        s.sid = node;
        if (s.db) s.db->query_oldest_and_newest(node, s.oldest, s.newest);
        s.disp_sid_text(node, 2);
        t_move = ORBSYS::u32GetTick_ms();
        preview_due = true;
    }

    void plot_day_preview() {
        preview_due = false;
        if (!s.db || !s.sid) return;
        // load_preview works on a copy, so the date it picks for the preview never changes s.date.
        Date d = s.date;
        const uint32_t t0 = ORBSYS::u32GetTick_ms();
        const int rows = WSnsView::load_preview(*s.db, s.bins, s.sid, d, s.now_s);
        s.msg_line("<%d:Q_day=%d ct=%d t=%d>", int(t0), d.day, rows, int(ORBSYS::u32GetTick_ms() - t0));
        s.plot(true);
        const auto& f = ORBFONT::queryFont(FONT_INFO);
        const int cw = s.app.scr_term.get_cell_w(), lh = s.app.scr_term.get_cell_h();
        const auto& a = s.geo.area;
        std::wstring text = date_text(d);
        if (rows > 0) {
            // Below the preview mark, which takes the centre line.
            ORBARD::drawChar(f, a.x + (a.w - text_cells(text) * cw) / 2, a.y + a.h / 2 + lh, text,
                             WSnsView::colour::GREEN, ORBARD::COLOR_TRANSPARENT, 0, ORBARD::M5);
        } else {
            text += L2(L" has no sensor data.", L"にはセンサーデータが記録されていません");
            ORBARD::drawChar(f, a.x + 10, a.y + a.h / 2 - 2 * lh, text, WSnsView::colour::RED,
                             ORBARD::COLOR_TRANSPARENT, 0, ORBARD::M5);
        }
    }

    // Takes the row under the cursor as the viewed node. When it is the node viewed before the
    // list opened, that date comes back; otherwise the 24-hour view (7) chooses a day itself.
    void open_day() {
        const int i = view.sel;
        select(i);
        if (!s.sid) return;
        if (s.sid == s.kept_sid) s.date = s.kept_date;
        s.req = 7;
    }

    // The line input that names the selected node.
    void naming_show() {
        auto& t = s.app.scr_term;
        const int cols = t.get_cols();
        s.clear_rows(t.get_rows() - 2, t.get_rows() - 1);
        t.move_cursor(0, t.get_rows() - 2);
        t << "\033[33m" << L2(L"Name:[Enter]/[ESC]", L"名前:[Enter]/[ESC]") << "\033[0m";
        std::wstring shown = name;
        // Characters are removed from the front, so the end of the name, where typing happens,
        // stays visible. The trailing space in reverse video marks the input position.
        while (text_cells(shown) > cols - 2)
            shown.erase(0, 1);
        t.move_cursor(0, t.get_rows() - 1);
        t << "\033[7m" << shown.c_str() << " \033[0m";
    }
    void naming_end(const wchar_t* result) {
        naming = false;
        auto& t = s.app.scr_term;
        s.clear_rows(t.get_rows() - 2, t.get_rows() - 1);
        if (result) {
            t.move_cursor(0, t.get_rows() - 2);
            t << result;
        }
    }
    void naming_key(int c) {
        // Escape or button A cancels naming without changing the stored name.
        if (c == KEY_ESC || c == KEY_BUTTON_A) return naming_end(nullptr);
        if (c == KEY_CR || c == KEY_BUTTON_B) {
            std::string utf8;
            for (wchar_t w : name) {
                char b[4];
                // The name is encoded to UTF-8 one character at a time, each taking up to 4 bytes.
                utf8.append(b, size_t(ORBUTILS::utf8_encode(uint32_t(w), b)));
            }
            if (!s.db || s.db->set_node_desc(s.sid, utf8) != 0)
                return naming_end(L2(L"\033[31mName refused.\033[0m", L"\033[31m設定できません\033[0m"));
            s.db_commit(); // a name is kept at once, not with the next batch of messages
            // The node was found in the list when naming began, so find gives a valid index here.
            list.update(list.entries()[size_t(list.find(s.sid))].last, &name);
            naming_end(nullptr);
            s.disp_sid_text(s.sid, 2);
            render();
            return;
        }
        if (c == KEY_BS) {
            if (!name.empty()) name.pop_back();
        } else if (c >= 0x80 && c < 0x100) {
            // UTF-8 sequences arrive a byte at a time.
            if (ORBUTILS::utf8_is_continuation(uint8_t(c))) {
                if (utf8_left > 0) {
                    utf8_cp = (utf8_cp << 6) | uint32_t(c & 0x3F);
                    if (--utf8_left == 0) name.push_back(wchar_t(utf8_cp));
                }
            } else {
                // A lead byte sets how many continuation bytes follow and keeps its payload bits:
                // 0x3F >> 2 gives 0x0F for a 3-byte sequence. E3 81 82 builds 0x3 → 0xC1 → 0x3042
                // and appends that character. A continuation byte with nothing expected is
                // ignored.
                utf8_left = ORBUTILS::utf8_length(uint8_t(c)) - 1;
                utf8_cp = uint32_t(c) & (0x3Fu >> utf8_left);
            }
        } else if (c >= 0x20 && c < 0x7F) {
            name.push_back(wchar_t(c));
        } else {
            return; // control characters and other keys are not text
        }
        naming_show();
    }

    void loop() override {
        const uint32_t now = ORBSYS::u32GetTick_ms();
        bool any = false;
        // While naming, every key goes to the name input; otherwise buttons A, B and C act as up,
        // Enter and down.
        for (int c; (c = s.app.key()) != -1;) {
            any = true;
            if (naming) {
                naming_key(c);
                continue;
            }
            switch (c) {
            case KEY_BUTTON_A:
                c = KEY_UP;
                break;
            case KEY_BUTTON_B:
                c = KEY_CR;
                break;
            case KEY_BUTTON_C:
                c = KEY_DOWN;
                break;
            case KEY_BUTTON_B_LONG:
                press_sort();
                continue;
            case KEY_RIGHT:
                open_day();
                continue;
            case KEY_LEFT:
                continue;
            case kNamingKeyLower:
            case kNamingKeyUpper:
                if (!s.sid || list.find(s.sid) < 0) continue;
                naming = true;
                name = list.entries()[size_t(list.find(s.sid))].desc;
                if (name == widen(WSnsDb::NO_DESC)) name.clear();
                utf8_left = 0;
                naming_show();
                continue;
            default:
                break;
            }
            if (view.key_event(c)) after_list_key();
            // Stops at once when a key requested another sub-screen, leaving the other keys for
            // the next screen.
            if (s.req != -1) return;
        }
        // With no key this pass, the view still gets -1, and its result is handled like a key.
        if (!any && view.key_event(-1)) after_list_key();
        if (s.req != -1 || s.app.closing()) return;
        if (preview_due && now - t_move >= kPreviewMs) plot_day_preview();
        if (now - t_refresh >= 1000) {
            t_refresh = now;
            refresh();
        }
    }

    void after_list_key() {
        // completed marks a confirmed row; both flags are reset so that the next pass does not
        // open the day again.
        if (view.completed) {
            view.completed = false;
            view.entered = false;
            open_day();
            return;
        }
        if (view.sel >= 0) select(view.sel);
    }

    // Once a second: the ages, nodes heard in this run, and the order under the current key.
    void refresh() {
        for (const SD& d : s.live) {
            const uint32_t node = d.sid.value_or(0);
            // A true result from update is treated as a new node, and its name is fetched once.
            if (list.update(d, nullptr)) fetch_desc(node);
        }
        // live only holds messages since the previous refresh, so each message is folded into the
        // list once.
        s.live.clear();
        list.sort();
        render();
    }
};

// ---------------------------------------------------------------------------------------------
// Years (2), months (3), days (4) with data of the viewed node.
struct App_Graph::SCR_WSNS_DB::SubDates : Sub {
    SubDates(SCR_WSNS_DB& s_, int id_) : Sub(s_), id(id_) {}
    int id;
    ORB_ListView view{64, 32};

    void setup() override {
        auto& t = s.app.scr_term;
        static const wchar_t* const kTitle[3][2] = {
            {L"年選択", L"Year"}, {L"月選択", L"Month"}, {L"日選択", L"Day selection"}};
        static const wchar_t* const kBack[3][2] = {
            {L"[<<一覧]", L"[<Nodes]"}, {L"[<<年選択]", L"[<<Year]"}, {L"[<<月選択]", L"[<<Month]"}};
        // id 2, 3 and 4 map to table rows 0, 1 and 2, and each row is [Japanese, English] as lang
        // indexes it.
        s.set_title(kTitle[id - 2][lang()]);
        s.app.set_nav_bar(L2(L"        ↑/Long:BACK     SELECT/--                ↓/RST",
                             L"        ↑/長押:戻る       決定/--                ↓/ﾘｾｯﾄ"));
        // Back goes one level up: years to the node list (1), months to years, days to months.
        btns.add(0, 0, kBack[id - 2][lang()], [this](int, unsigned) { s.req = id - 1; });
        add_help();
        btns.update_view();
        s.disp_sid_text(s.sid, 2);
        view.attach_term(t, 3, short(t.get_rows() - 5), true);
        auto add = [&](int v, int cur, const wchar_t* fmt, int a, int b, int c) {
            wchar_t text[32], item[40];
            std::swprintf(text, 32, fmt, a, b, c);
            // The value equal to the one already viewed is marked between > and <, and each item
            // carries its number as the value that choose receives.
            std::swprintf(item, 40, v == cur ? L">%ls<" : L" %ls ", text);
            view.push_back(item, uint16_t(v));
        };
        const Date& d = s.date;
        if (s.db && s.sid) {
            if (id == 2)
                s.db->query_recorded_years_of_sensor_data(s.sid,
                                                          [&](int y) { add(y, d.year, L"%04d", y, 0, 0); });
            else if (id == 3)
                s.db->query_recorded_months_of_sensor_data(
                    s.sid, d.year, [&](int m) { add(m, d.month, L"%04d/%02d", d.year, m, 0); });
            else
                s.db->query_recorded_days_of_sensor_data(s.sid, d.year, d.month, [&](int dd) {
                    add(dd, d.day, L"%04d/%02d/%02d", d.year, d.month, dd);
                });
        }
        view.update_view(true);
        if (view.size() > 0) view.update_selection_absolute(0);
        s.plot_empty();
    }

    void choose(int v) {
        if (v < 0) return;
        if (id == 2) s.date.year = v;
        if (id == 3) s.date.month = v;
        if (id == 4) s.date.day = v;
        // Choosing a day opens the 24-hour view (7); a year or month opens the next list.
        s.req = id == 4 ? 7 : id + 1;
    }

    void loop() override {
        bool any = false;
        for (int c; (c = s.app.key()) != -1;) {
            any = true;
            if (c == KEY_BUTTON_A) c = KEY_UP;
            // Button B and the right arrow confirm the row; the left arrow goes back one level.
            if (c == KEY_BUTTON_B || c == KEY_RIGHT) c = KEY_CR;
            if (c == KEY_BUTTON_C) c = KEY_DOWN;
            if (c == KEY_LEFT) {
                s.req = id - 1;
                return;
            }
            view.key_event(c);
            if (done()) return;
        }
        if (!any && view.key_event(-1)) done();
    }

    bool done() {
        if (!view.completed) return false;
        view.completed = view.entered = false;
        choose(view.get_value(view.sel));
        return s.req != -1;
    }
};

// ---------------------------------------------------------------------------------------------
// 24-hour view (7).
struct App_Graph::SCR_WSNS_DB::SubDay : Sub {
    using Sub::Sub;
    bool reload = false, dirty = false;
    int drag = 0; // 1: the graph, 2: the scroll bar thumb
    int drag_x = 0, drag_off = 0;

    void setup() override {
        s.app.set_nav_bar(L2(L"    ZOOM↑/Long:BACK       LIVE/NODES         ZOOM↓/RST",
                             L"    ｽﾞｰﾑ↑/長押:戻る       ﾗｲﾌﾞ/一覧          ｽﾞｰﾑ↓/ﾘｾｯﾄ"));
        // Without a date, the node's latest day with data is used, or else today's date.
        if (!s.date.year && (!s.db || !WSnsView::latest_data_day(*s.db, s.sid, s.date)))
            s.date = WSnsView::local_date(s.now_s);
        btns.add(0, 0, L2(L"[<Nodes]", L"[<<一覧]"), [this](int, unsigned) { s.req = 1; });
        btns.add(7, 5, L"<<", [this](int, unsigned) { day_step(WSnsView::prev_data_day); });
        btns.add(21, 5, L">>", [this](int, unsigned) { day_step(WSnsView::next_data_day); });
        btns.add(0, 7, L2(L"[Ltst]", L"[最新]"),
                 [this](int, unsigned) { day_step(WSnsView::latest_data_day); });
        btns.add(7, 7, L2(L"[Yr]", L"[年]"), [this](int, unsigned) { s.req = 2; });
        btns.add(13, 7, L2(L"[Mo]", L"[月]"), [this](int, unsigned) { s.req = 3; });
        btns.add(19, 7, L2(L"[Dy]", L"[日]"), [this](int, unsigned) { s.req = 4; });
        const wchar_t* live = L2(L"[LIVE>>]", L"[ライブ>>]");
        btns.add(uint8_t(s.app.scr_term.get_cols() - ORB_Button::label_width(live)), 9, live,
                 [this](int, unsigned) { s.req = 6; });
        btns.add(1, 11, L2(L"[CSV export]", L"[CSV出力]"), [this](int, unsigned) { export_csv(); });
        add_help();
        query_sensor_data_and_plot();
    }

    void day_step(bool (*fn)(WSnsDb&, uint32_t, Date&)) {
        // The graph reloads only when the step function found a day; otherwise the date and graph
        // stay as they are.
        if (s.db && fn(*s.db, s.sid, s.date)) query_sensor_data_and_plot();
    }

    void query_sensor_data_and_plot() {
        auto& t = s.app.scr_term;
        int rows = 0;
        const uint32_t t0 = ORBSYS::u32GetTick_ms();
        // The busy mark covers only the database load.
        screen_set_busy();
        if (s.db) rows = WSnsView::load_day(*s.db, s.bins, s.sid, s.date);
        screen_unset_busy();
        s.msg_line("<%d:Q_dday=%d ct=%d t=%d>", int(t0), s.date.day, rows, int(ORBSYS::u32GetTick_ms() - t0));
        s.plot(false);
        s.set_title(L2(L"24Hr Data", L"24時間データ"));
        s.disp_sid_text(s.sid, 2);
        t.move_cursor(0, 3);
        fPrintf(t, "\033[K  SID: %08X", unsigned(s.sid));
        t.move_cursor(0, 5);
        t << "\033[K DATE: ";
        t.move_cursor(10, 5);
        t << date_text(s.date).c_str();
        s.clear_rows(18, 29);
        btns.update_view();
        // A full load already includes any record and pointer change, so the pending reload and
        // redraw are dropped.
        reload = dirty = false;
    }

    void export_csv() {
        std::string path;
        screen_set_busy();
        const bool ok =
            WSnsCsv::export_day(s.db.get(), s.sid, s.date.year, s.date.month, s.date.day, std::cerr, &path,
                                [](const std::string& p) { open_default_async(p); });
        screen_unset_busy();
        if (ok)
            s.msg_line("\033[32m%s\033[0m", path.c_str());
        else
            s.msg_line("\033[31mCSV: %s\033[0m", path.empty() ? "-" : path.c_str());
    }

    void on_viewed_record(const SD& d) override {
        // A record that lands in the loaded bins only marks a reload, which loop applies once per
        // pass.
        if (s.bins.raw_put(d)) reload = true;
    }

    void on_new_day() override {
        s.date = s.today;
        query_sensor_data_and_plot();
    }

    int panel_col(int x, int y) const {
        const auto& g = s.geo;
        if (!g.upper.contains(x, y) && !g.lower.contains(x, y)) return -1;
        // Columns are counted from the upper panel's left edge, and positions outside both panels
        // give -1.
        return x - g.upper.x;
    }

    void on_mouse(int c) {
        const auto& g = s.geo;
        // The kind leaves out the button: a right release is a kind of its own here.
        const bool right = is_right(c);
        const uint32_t kind = mouse_kind(c);
        const int x = mouse_x(c), y = mouse_y(c);
        const bool in_area = g.area.contains(x, y);
        // Any right-button event ends here; a right release requests 255, which reopens the
        // database and the node list.
        if (right) {
            if (kind == MOUSE_UP) s.req = 255;
            return;
        }
        switch (kind) {
        case MOUSE_MOVE: {
            const bool was_in = g.area.contains(s.px, s.py);
            s.px = x, s.py = y;
            if (drag) {
                // A graph drag moves the offset one step per pixel against the pointer. A thumb
                // drag moves with the pointer, scaled by level: at level 4, 10 pixels right raise
                // the offset by 40.
                const int off =
                    drag == 1 ? drag_off + (drag_x - x) : drag_off + s.bins.level() * (x - drag_x);
                s.bins.set_offset(off);
                dirty = true;
                return;
            }
            const int col = panel_col(x, y);
            if (col >= 0 && s.bins.pick_day(col) >= 0) s.show_pick_info();
            if (in_area || was_in)
                dirty = true;
            else
                screen_show_cursor();
            return;
        }
        case MOUSE_DOWN:
            if (g.scroll.contains(x, y)) {
                drag = 2;
            } else if (in_area && s.bins.level() >= 2) {
                drag = 1;
            } else {
                return;
            }
            drag_x = x;
            drag_off = s.bins.offset();
            return;
        case MOUSE_UP:
            drag = 0;
            return;
        case MOUSE_WHEEL: {
            // The wheel acts around the remembered pointer, clamped to a column between 0 and COLS
            // - 1, and only while that pointer is inside the graph area.
            if (!g.area.contains(s.px, s.py)) return;
            const int col = panel_col(s.px, s.py);
            if (col >= 0 && s.bins.pick_day(col) >= 0) s.show_pick_info();
            const int anchor = std::clamp(s.px - g.upper.x, 0, WSnsView::COLS - 1);
            const int w = wheel_amount(c);
            if ((w > 0 && s.bins.pseudo_scale_down(anchor)) || (w < 0 && s.bins.pseudo_scale_up(anchor)))
                dirty = true;
            return;
        }
        default:
            return;
        }
    }

    void loop() override {
        for (int c; (c = s.app.key()) != -1;) {
            switch (c) {
            case KEY_UP:
            case KEY_BUTTON_A:
                if (s.bins.pseudo_scale_up(WSnsView::KEYBOARD)) dirty = true;
                break;
            case KEY_DOWN:
            case KEY_BUTTON_C:
                if (s.bins.pseudo_scale_down(WSnsView::KEYBOARD)) dirty = true;
                break;
            case KEY_RIGHT:
            case KEY_LEFT:
                if (s.bins.step_day(c == KEY_RIGHT) >= 0) {
                    s.show_pick_info();
                    dirty = true;
                }
                break;
            case KEY_BUTTON_B:
                s.req = 6;
                break;
            case KEY_BUTTON_B_LONG:
                s.req = 1;
                break;
            default:
                if (is_mouse(c)) on_mouse(c);
                break;
            }
            if (s.req != -1) return;
        }
        if (reload) {
            reload = false;
            // Rebuilds the bins after records arrived, then redraws once, even when several
            // records came in this pass.
            s.bins.preudo_reload();
            dirty = true;
        }
        if (dirty) {
            dirty = false;
            s.plot(false);
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Live view (6): the last 450 seconds of the viewed node.
struct App_Graph::SCR_WSNS_DB::SubLive : Sub {
    using Sub::Sub;
    uint32_t t_refresh = 0;
    bool dirty = false;

    void setup() override {
        auto& t = s.app.scr_term;
        s.set_title(L2(L"Live data", L">ライブデータ"));
        s.app.set_nav_bar(L2(L"    ZOOM↑/Long:BACK       24Hr/Nodes         ZOOM↓/RST",
                             L"    ｽﾞｰﾑ↑/長押:戻る     24時間/一覧          ｽﾞｰﾑ↓/ﾘｾｯﾄ"));
        btns.add(0, 0, L2(L"[<<24Hr Data]", L"[<<24時間データ]"), [this](int, unsigned) { s.req = 7; });
        add_help();
        btns.update_view();
        s.disp_sid_text(s.sid, 2);
        t.move_cursor(0, 3);
        fPrintf(t, "\033[K  SID: %08X", unsigned(s.sid));
        t.move_cursor(0, 5);
        t << "\033[K DATE: ";
        // Pending messages are committed before live is refilled from the database with the viewed
        // node's last kLiveSeconds. parse_a_byte then adds only that node's messages.
        s.db_commit();
        s.live.clear();
        s.live_only_viewed = true;
        const uint32_t t0 = ORBSYS::u32GetTick_ms();
        int rows = 0;
        if (s.db)
            s.db->query_sensor_data(
                s.sid, s.now_s - kLiveSeconds, s.now_s,
                [&](const SD& d) {
                    if (s.live.size() >= size_t(kLiveCap)) s.live.pop_front();
                    s.live.push_back(d);
                    ++rows;
                },
                0);
        s.msg_line("<%d:Q_latest=%08x ct=%d t=%d>", int(t0), unsigned(s.sid), rows,
                   int(ORBSYS::u32GetTick_ms() - t0));
        refresh();
    }

    void exit() override {
        s.live_only_viewed = false;
        Sub::exit();
    }

    void refresh() {
        t_refresh = ORBSYS::u32GetTick_ms();
        const int64_t now = wall_now();
        auto& b = s.bins;
        std::optional<int64_t> kept;
        // The picked time is kept across the rebuild and picked again when it is still inside the
        // new window, at its second offset: 30 seconds after the start picks 30.
        if (b.pick_slot() >= 0) kept = b.picked().ts;
        b.set_level(1);
        b.set_offset(0);
        b.set_start_epoch_and_duration(now - kLiveSeconds, kLiveSeconds, WSnsView::COLS);
        // Messages are added newest first.
        for (auto it = s.live.rbegin(); it != s.live.rend(); ++it)
            if (it->sid.value_or(0) == s.sid) b.add_entry(*it);
        b.finalize_entry();
        if (kept && *kept >= b.start() && *kept < b.end()) b.pick_live(int(*kept - b.start()), s.sid);
        s.plot(false);
        auto& t = s.app.scr_term;
        t.move_cursor(10, 5);
        t << date_text(WSnsView::local_date(now)).c_str();
    }

    void loop() override {
        for (int c; (c = s.app.key()) != -1;) {
            switch (c) {
            case KEY_RIGHT:
            case KEY_LEFT:
                if (s.bins.step_live(c == KEY_RIGHT, s.sid) >= 0) {
                    s.show_pick_info();
                    dirty = true;
                }
                break;
            case KEY_BUTTON_B:
                s.req = 7;
                break;
            case KEY_BUTTON_B_LONG:
                s.req = 1;
                break;
            default:
                if (!is_mouse(c)) break;
                if (is_right(c) && mouse_kind(c) == MOUSE_UP) {
                    s.req = 1;
                } else if (mouse_kind(c) == MOUSE_MOVE) {
                    const bool was_in = s.geo.area.contains(s.px, s.py);
                    s.px = mouse_x(c), s.py = mouse_y(c);
                    if (s.bins.pick_live(s.px - s.geo.upper.x, s.sid) >= 0) s.show_pick_info();
                    if (was_in || s.geo.area.contains(s.px, s.py))
                        dirty = true;
                    else
                        screen_show_cursor();
                }
                break;
            }
            if (s.req != -1) return;
        }
        // More than a second after the last rebuild the window moves forward. Otherwise only a
        // pending pointer change is redrawn.
        if (ORBSYS::u32GetTick_ms() - t_refresh > 1000)
            refresh();
        else if (dirty)
            s.plot(false);
        dirty = false;
    }
};

// ---------------------------------------------------------------------------------------------
// Failure page (254).
struct App_Graph::SCR_WSNS_DB::SubFatal : Sub {
    using Sub::Sub;
    void setup() override {
        auto& t = s.app.scr_term;
        static const wchar_t* const kLines[3][2] = {
            {L"*** データベースの初期", L"*** Failed to initialize"},
            {L"    化に失敗しました。", L"    the database."},
            {L"->直前の画面に戻ります。", L"-> back to prev screen."}};
        for (int i = 0; i < 3; ++i) {
            // The escape first: a full-width line before leaves a wrap pending.
            t.move_cursor(0, 4 + i);
            t << "\033[K" << kLines[i][lang()];
        }
        btns.add(0, 8, L2(L"[BACK]", L"[戻る]"), [this](int, unsigned) { s.app.leave(); });
        btns.update_view();
        s.plot_empty();
    }
    void loop() override {
        // Keys are read and dropped; only the BACK button acts on this page.
        while (s.app.key() != -1) {
        }
    }
};

// ---------------------------------------------------------------------------------------------

void App_Graph::SCR_WSNS_DB::setup() {
    auto& t = app.scr_term;
    t.set_rect(kTermRect);
    t.set_font(FONT_INFO);
    t.clear_screen();
    app.info_term.clear_screen();
    app.set_title_bar(TITLE_SENSOR);
    t_start = ORBSYS::u32GetTick_ms();
    now_s = wall_now();
    today = WSnsView::local_date(now_s);
    // The gap between the graph area and the moved terminal keeps nothing of the old text.
    const auto& r = app.rect_main0;
    // The whole main area is filled with the background colour before the first empty graph.
    ORBARD::M5.Lcd.fillRect(r.x, r.y, r.w, r.h, ORBARD::RGBA::from565(app.bg));
    plot_empty();
    req = 255;
}

void App_Graph::SCR_WSNS_DB::enter() {
    // The old sub exits before the database reopens, so the failure page or node list starts with
    // no leftover buttons.
    if (sub) sub->exit();
    sub.reset();
    app.set_title_bar(TITLE_SENSOR);
    app.set_nav_bar();
    set_nav_bar(L"--", L"--");
    now_s = wall_now();
    today = WSnsView::local_date(now_s);
    // When the database cannot be opened, the failure page (254) is shown instead of the node
    // list.
    if (!db_open()) {
        switch_to(254);
        return;
    }
    db->db_commit();
    db->sensor_node_check();
    geo = WSnsView::Geometry::from_area(
        {app.rect_main0.x, app.rect_main0.y, app.rect_main0.w - 150, app.rect_main0.h});
    switch_to(1);
}

void App_Graph::SCR_WSNS_DB::switch_to(int id) {
    if (sub) sub->exit();
    sub.reset();
    app.scr_term.clear_screen();
    // Any number without a sub of its own becomes the failure page, and cur records it as 254.
    switch (id) {
    case 1:
        sub = std::make_unique<SubNodes>(*this);
        break;
    case 2:
    case 3:
    case 4:
        sub = std::make_unique<SubDates>(*this, id);
        break;
    case 6:
        sub = std::make_unique<SubLive>(*this);
        break;
    case 7:
        sub = std::make_unique<SubDay>(*this);
        break;
    default:
        sub = std::make_unique<SubFatal>(*this);
        id = 254;
        break;
    }
    prev = cur;
    cur = id;
    sub->setup();
}

void App_Graph::SCR_WSNS_DB::loop() {
    // All pending UART bytes are parsed on every pass before anything else, whichever sub is
    // shown.
    for (int b; (b = the_uart_queue.pop_front()) >= 0;)
        parse_a_byte(uint8_t(b));
    const uint32_t ms = ORBSYS::u32GetTick_ms() - t_start;
    // Once per elapsed second since setup, the wall clock and today's date are refreshed. A day
    // viewed when it was today follows to the new day; any other viewed day stays.
    if (ms / 1000 != last_sec) {
        last_sec = ms / 1000;
        now_s = wall_now();
        const Date d = WSnsView::local_date(now_s);
        if (!(d == today)) {
            const Date was = today;
            today = d;
            if (sub && cur == 7 && date == was) sub->on_new_day();
        }
    }
    if (db && cadence.due(ms)) db->db_commit();
    if (sub) {
        sub->btns.check_events();
        // The sub's loop runs only while no screen change is pending, so it never acts after
        // requesting a switch.
        if (req == -1 && !app.closing()) sub->loop();
    }
    if (app.closing()) {
        // While closing, db_finish runs and no pending screen change is applied.
        if (db) db->db_finish();
        return;
    }
    // req is cleared before each switch, so a setup that sets it again leads to one more switch in
    // this pass.
    while (req != -1) {
        const int r = req;
        req = -1;
        if (r == 255)
            enter();
        else
            switch_to(r);
    }
}

void App_Graph::SCR_WSNS_DB::exit() {
    // The sub exits before the database is closed, and the cursor and screen are restored last.
    if (sub) sub->exit();
    sub.reset();
    db.reset();
    screen_show_cursor();
    app.screen_restore();
}

void App_Graph::hndr_SCR_WSNS_DB(uint32_t event, uint32_t) {
    switch (event) {
    case EV_SETUP: {
        // setup runs before ownership moves to hndlr_dc. Later events find the object again
        // through get_dc, and they do nothing when it is null.
        auto dc = std::make_unique<SCR_WSNS_DB>(*this);
        dc->setup();
        hndlr_dc = std::move(dc);
        break;
    }
    case EV_LOOP:
        if (auto* dc = get_dc<SCR_WSNS_DB>()) dc->loop();
        break;
    case EV_EXIT:
        if (auto* dc = get_dc<SCR_WSNS_DB>()) dc->exit();
        break;
    default:
        break;
    }
}

} // namespace ORB
