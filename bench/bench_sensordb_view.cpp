// LIBS: orb_graph orb_fonts
// The sensor graph's data side against floors measured in the same run: opening a full day
// (query into the per-second buffer, then binning), re-binning at levels 1 and 192, a zoom
// cycle 1->192->1 (bare and with a redraw per level), the worst pick search, the CSV of a full
// day against a raw C export with the same per-line flush, and a node list of 200 nodes (set-up
// against the raw latest-message query, the per-second refresh). Repetitions interleave;
// medians and ratios are printed.
#include "bench/bench_common.h"

#include "graph/wsns_csv.h"
#include "graph/wsns_load.h"
#include "graph/wsns_plot.h"
#include "graph/wsns_view.h"
#include "graph/wsnsdb.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SD = WSnsDb::SENSOR_DATA;
// Builds two temporary SQLite stores, then times the library's sensor-data paths against
// hand-written SQLite loops over the same files. One store holds one row per second for a whole
// day; the other holds one row for each of 200 nodes. In each of the REPS rounds every measurement
// runs once, in a fixed order, into its own vector, and main prints medians and ratios at the end.
// The shared Bins object carries its level and loaded day from one step to the next, so each step
// resets the level and reloads before timing. DAY is the number of seconds in a day, which is also
// the row count of the day store.
constexpr int DAY = 86400;
constexpr int64_t DAY0 = 1700006400; // 2023-11-15 00:00 UTC
constexpr uint32_t SID = 0x82000060;

// Wall time of one call in milliseconds, from the monotonic clock, so clock adjustments during a
// run cannot skew it.
double ms_of(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

using benchutil::median;

// Raw C: every column of the day, read by type (the floor of any day load).
int raw_day_load(sqlite3* db, int64_t from) {
    // Prepared once on the first call and reused by later calls, so only the first call pays for
    // preparation; the handle given later is not checked against the one it was prepared on.
    static sqlite3_stmt* st = nullptr;
    if (!st)
        sqlite3_prepare_v2(db, "SELECT * FROM sensor_data WHERE (sid=?) and (ts BETWEEN ? and ?)", -1, &st,
                           nullptr);
    sqlite3_bind_int64(st, 1, SID);
    sqlite3_bind_int64(st, 2, from);
    // BETWEEN is inclusive, so the upper bound is from + DAY - 1: with one row per second this
    // selects exactly DAY rows.
    sqlite3_bind_int64(st, 3, from + DAY - 1);
    int rows = 0;
    double sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Column 0 is skipped and columns 1 to 23 are read by their stored type, so NULL columns
        // cost only the type check.
        for (int c = 1; c < 24; ++c) {
            int t = sqlite3_column_type(st, c);
            if (t == SQLITE_FLOAT)
                sum += sqlite3_column_double(st, c);
            else if (t == SQLITE_INTEGER)
                sum += double(sqlite3_column_int64(st, c));
        }
        ++rows;
    }
    // Reset lets the next call rebind the same statement.
    sqlite3_reset(st);
    // The sum is tested only so that the column reads have a visible use and are not dropped by
    // the optimiser.
    if (sum == -1) std::puts("");
    return rows;
}

// Raw C: the latest message of every node, every column read.
int raw_last_query(sqlite3* db) {
    static sqlite3_stmt* st = nullptr;
    if (!st) sqlite3_prepare_v2(db, "SELECT * FROM sensor_last ORDER BY ts DESC", -1, &st, nullptr);
    int rows = 0;
    double sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Every column is read as a double, whatever its stored type, so SQLite converts integers
        // and NULLs on the way.
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            sum += sqlite3_column_double(st, c);
        ++rows;
    }
    sqlite3_reset(st);
    if (sum == -1) std::puts("");
    return rows;
}

// Raw C export: the same fields, one fprintf per line and a flush after each.
int raw_csv(sqlite3* db, const char* path) {
    static sqlite3_stmt* st = nullptr;
    if (!st)
        sqlite3_prepare_v2(db,
                           "SELECT * FROM sensor_data WHERE (sid=?) and (ts BETWEEN ? and ?) ORDER BY ts ASC",
                           -1, &st, nullptr);
    FILE* f = std::fopen(path, "wb");
    // The header line is a placeholder so that the file starts with one line, as the export's
    // does.
    std::fputs("header\n", f);
    std::fflush(f);
    sqlite3_bind_int64(st, 1, SID);
    sqlite3_bind_int64(st, 2, DAY0);
    sqlite3_bind_int64(st, 3, DAY0 + DAY - 1);
    int ct = 0;
    char line[4096];
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Each line starts with a running row number from 1, followed by columns 1 to 23.
        int n = std::snprintf(line, sizeof line, "%d", ++ct);
        for (int c = 1; c < 24; ++c) {
            int t = sqlite3_column_type(st, c);
            if (t == SQLITE_FLOAT)
                n += std::snprintf(line + n, sizeof line - size_t(n), ",%.3f", sqlite3_column_double(st, c));
            else if (t == SQLITE_INTEGER)
                n += std::snprintf(line + n, sizeof line - size_t(n), ",%lld", sqlite3_column_int64(st, c));
            else
                line[n++] = ',';
        }
        line[n++] = '\n';
        std::fwrite(line, 1, size_t(n), f);
        // Flushing after every line makes this the same I/O pattern as the export under test.
        std::fflush(f);
    }
    sqlite3_reset(st);
    std::fclose(f);
    return ct;
}

} // namespace

int main() {
    // UTC makes the calendar date 2023-11-15 that is passed to load_preview and write_day cover
    // the same seconds as DAY0 to DAY0 + DAY - 1.
    setenv("TZ", "UTC", 1);
    tzset();
    std::string t = (fs::temp_directory_path() / "bench_sensordb_view-XXXXXX").string();
    // mkdtemp replaces the XXXXXX suffix in the string itself, so t then holds the real directory
    // name.
    if (!mkdtemp(t.data())) return 1;
    fs::path dir = t;
    std::string path = (dir / "day.sqlite").string();
    {
        auto db = WSnsDb::open(path);
        if (!db) return 1;
        db->db_commit();
        for (int s = 0; s < DAY; ++s) {
            SD d;
            d.sid = SID;
            d.ts = DAY0 + s;
            // The fields cycle with short periods (1000, 50, 100, 7, 13), so bins at any level see
            // varying minima and maxima.
            d.ts_msec = int16_t(s % 1000);
            d.lid = 6;
            d.lqi = 100 + s % 50;
            d.pkt_seq = s & 0xFFFF;
            d.pkt_type = 6;
            d.value = 21.5 + (s % 100) * 0.01;
            d.value1 = 40.0 + s % 7;
            d.value2 = 300.0 + s % 13;
            d.val_vcc_mv = 3000 + s % 100;
            db->sensor_data_add(d);
        }
        db->db_finish();
    }
    const std::string nodes_path = (dir / "nodes.sqlite").string();
    constexpr int NODES = 200;
    {
        auto db = WSnsDb::open(nodes_path);
        if (!db) return 1;
        db->db_commit();
        for (int i = 0; i < NODES; ++i) {
            SD d;
            // Each node gets its own sid, a time 37 s after the previous node, and a packet type
            // that alternates between 2 and 257; the later check expects sensor_last to return one
            // row per node.
            d.sid = 0x82000000u + uint32_t(i);
            d.ts = DAY0 + i * 37;
            d.lid = i % 100;
            d.pkt_type = (i % 2) ? 2 : 257;
            d.value = 20.0;
            db->sensor_data_add(d);
        }
        db->db_finish();
    }
    sqlite3* raw = nullptr;
    // Separate read-only connections for the raw loops, so the floors do not share a connection
    // with the WSnsDb handles.
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3* raw_nodes = nullptr;
    sqlite3_open_v2(nodes_path.c_str(), &raw_nodes, SQLITE_OPEN_READONLY, nullptr);
    auto nodes_db = WSnsDb::open(nodes_path);
    std::vector<double> zoom_draw, last_raw, list_setup, list_refresh;
    auto db = WSnsDb::open(path);
    WSnsView::Bins bins;
    std::vector<double> raw_ms, open_ms, rebin1, rebin192, zoom, pick, csv_raw, csv_store, preview, fill,
        redraw;
    ORBARD::M5Stack dev;
    const ORBFONT::FontDef& font = ORBFONT::createFontMP12_std(14, 0, 0, 0);
    const ORBFONT::FontDef& hover = ORBFONT::createFontMP10_std(16, 0, 0, 0);
    const WSnsView::Geometry geo = WSnsView::Geometry::from_area({0, 40, 490, 400});
    WSnsView::PlotCtx ctx{dev, font, hover, true, 261, 150};
    const int REPS = 7;
    // The measurements interleave within each round, so a slow spell of the machine affects all of
    // them alike rather than one series.
    for (int r = 0; r < REPS; ++r) {
        raw_ms.push_back(ms_of([&] {
            if (raw_day_load(raw, DAY0) != DAY) throw std::runtime_error("rows");
        }));
        open_ms.push_back(ms_of([&] {
            // Level 1 is set before loading, so every round's open does the same amount of
            // binning.
            bins.set_level(1);
            bins.load_day_begin(DAY0);
            db->query_sensor_data(
                SID, DAY0, DAY0 + DAY - 1, [&](const SD& d) { bins.raw_put(d); }, 0);
            bins.preudo_reload();
        }));
        // Re-binning the day already held in the buffer, with no query.
        rebin1.push_back(ms_of([&] { bins.preudo_reload(); }));
        bins.set_level(192);
        rebin192.push_back(ms_of([&] { bins.preudo_reload(); }));
        // Back to level 1 and rebinned, so the zoom cycle starts at level 1 in each round.
        bins.set_level(1);
        bins.preudo_reload();
        zoom.push_back(ms_of([&] {
            // Each loop runs until the step reports no further change, which takes the level from
            // 1 up to 192 and back down to 1.
            while (bins.pseudo_scale_up(WSnsView::KEYBOARD)) {
            }
            while (bins.pseudo_scale_down(WSnsView::KEYBOARD)) {
            }
        }));
        zoom_draw.push_back(ms_of([&] {
            // The same cycle with a full graph draw after each step that changed the level.
            while (bins.pseudo_scale_up(WSnsView::KEYBOARD))
                WSnsView::plot_graph(bins, geo, ctx, false);
            while (bins.pseudo_scale_down(WSnsView::KEYBOARD))
                WSnsView::plot_graph(bins, geo, ctx, false);
        }));
        last_raw.push_back(ms_of([&] {
            if (raw_last_query(raw_nodes) != NODES) throw std::runtime_error("nodes");
        }));
        WSnsView::NodeList list;
        // The summed line lengths give the formatted text a use, so the formatting is not
        // optimised away.
        size_t width = 0;
        list_setup.push_back(ms_of([&] {
            WSnsView::load_node_list(*nodes_db, list);
            for (size_t i = 0; i < list.entries().size(); ++i)
                width += list.line(i, DAY0 + 9000, true, 21).size();
        }));
        // A fresh message for every node, copied from its latest one with its time moved to DAY0 +
        // 10000 + i, so each update replaces a stored entry with a newer one.
        std::vector<SD> queue(list.entries().size());
        for (size_t i = 0; i < queue.size(); ++i) {
            queue[i] = list.entries()[i].last;
            queue[i].ts = DAY0 + 10000 + int64_t(i);
        }
        // The refresh applies one message per node, re-sorts and reformats every line at a later
        // current time.
        list_refresh.push_back(ms_of([&] {
            for (const SD& d : queue)
                list.update(d);
            list.sort();
            for (size_t i = 0; i < list.entries().size(); ++i)
                width += list.line(i, DAY0 + 10300, true, 21).size();
        }));
        if (width == 0) std::puts("");
        pick.push_back(ms_of([&] {
                           // 450 columns, one pick each; the total is divided by 450 to give the
                           // mean per column.
                           for (int c = 0; c < 450; ++c)
                               bins.pick_day(c);
                       }) /
                       450);
        // A fresh Bins for each round, so the preview never starts from a previous round's data.
        WSnsView::Bins pv;
        preview.push_back(ms_of([&] {
            WSnsView::Date d{2023, 11, 15};
            WSnsView::load_preview(*db, pv, SID, d, DAY0);
        }));
        fill.push_back(ms_of([&] {
                           // Ten fills of the graph area, averaged; this is the floor for the
                           // redraw ratio.
                           for (int i = 0; i < 10; ++i)
                               dev.Lcd.fillRect(0, 40, 490, 400, WSnsView::colour::BG);
                       }) /
                       10);
        double draw_ms = 0;
        for (int lv : {1, 192}) {
            bins.set_level(lv);
            bins.preudo_reload();
            // Places the day position 43200 * lv / 192 at column 225: level 1 gives offset 0,
            // level 192 gives 42975, and pick_day(225) sets the hover to that column.
            bins.set_offset(43200 * lv / 192 - 225);
            bins.pick_day(225);
            draw_ms += ms_of([&] {
                for (int k = 0; k < 5; ++k)
                    WSnsView::plot_graph(bins, geo, ctx, false);
            });
        }
        // Five draws at each of two levels, so the total is divided by 10.
        redraw.push_back(draw_ms / 10);
        bins.set_level(1);
        bins.preudo_reload();
        csv_raw.push_back(ms_of([&] { raw_csv(raw, (dir / "raw.csv").c_str()); }));
        csv_store.push_back(ms_of([&] {
            // Truncated on each round so every export writes a whole file from empty.
            std::ofstream f(dir / "store.csv", std::ios::binary | std::ios::trunc);
            if (!WSnsCsv::write_day(*db, SID, 2023, 11, 15, f)) throw std::runtime_error("csv");
        }));
    }
    // The raw day load is the base of every ratio except the node list, the redraw and the CSV,
    // which use their own floors.
    double base = median(raw_ms);
    std::printf("raw SQLite day load (86400 rows): %.1f ms\n", base);
    std::printf("open a full day (query -> per-second buffer -> bins): %.1f ms, ratio %.3f (target <= 1.3)\n",
                median(open_ms), median(open_ms) / base);
    std::printf("re-bin L1: %.2f ms, ratio %.3f; L192: %.2f ms, ratio %.3f (target <= 0.05 each)\n",
                median(rebin1), median(rebin1) / base, median(rebin192), median(rebin192) / base);
    std::printf("zoom cycle 1->192->1 (no drawing): %.1f ms, ratio %.3f (target <= 0.5)\n", median(zoom),
                median(zoom) / base);
    std::printf("zoom cycle 1->192->1 with a redraw per level: %.1f ms, ratio %.3f (target <= 0.5)\n",
                median(zoom_draw), median(zoom_draw) / base);
    std::printf(
        "node list of %d nodes: raw latest-message query %.3f ms, set-up %.3f ms, ratio %.2f (target <= "
        "3); per-second refresh %.3f ms (target <= 1)\n",
        NODES, median(last_raw), median(list_setup), median(list_setup) / median(last_raw),
        median(list_refresh));
    // The median is in milliseconds per column; multiplied by 1000 it is printed in microseconds.
    std::printf("pick search at level 1, mean per column: %.2f us\n", median(pick) * 1000);
    std::printf("day preview (random 512 rows): %.1f ms, ratio %.3f (target <= 0.3)\n", median(preview),
                median(preview) / base);
    std::printf(
        "redraw with hover box (type 6, all series, L1 and L192): %.3f ms vs fill of the graph area %.3f ms, "
        "ratio %.2f (target <= 4)\n",
        median(redraw), median(fill), median(redraw) / median(fill));
    std::printf("CSV of a full day: raw C %.1f ms, export %.1f ms, ratio %.3f (target <= 1.5)\n",
                median(csv_raw), median(csv_store), median(csv_store) / median(csv_raw));
    sqlite3_close(raw);
    sqlite3_close(raw_nodes);
    // The WSnsDb handles are released before the directory is removed, and the error code keeps a
    // failed removal from throwing.
    nodes_db.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
