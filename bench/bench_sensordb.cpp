// LIBS: orb_graph
// The sensor database against a careful program on the raw SQLite C API (same schema and
// statements, each prepared once): recording rate with 1000 messages per transaction, and
// loading one node's day of 86 400 rows from a file holding ten other nodes' days too.
#include "graph/wsnsdb.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SD = WSnsDb::SENSOR_DATA;

// Rows per transaction, matching the batch size both insert benchmarks use.
constexpr int MSGS_PER_TXN = 1000;
constexpr int NODES = 11;
constexpr int DAY = 86400;
constexpr int64_t DAY0 = 1700006400; // 2023-11-15 00:00 UTC
// Node sids run from SID0 to SID0 + 10.
constexpr uint32_t SID0 = 0x81000100;

const char* const SCHEMA_SQL =
    "CREATE TABLE IF NOT EXISTS sensor_node (  sid INTEGER PRIMARY KEY, sid_text TEXT, desc TEXT);"
    "CREATE TABLE IF NOT EXISTS sensor_last (  sid INTEGER PRIMARY KEY, ts INTEGER not null, lid "
    "INTEGER, lqi INTEGER, pkt_type INTEGER not null, value REAL not null, value1 REAL, value2 REAL, "
    "value3 REAL, val_vcc_mv INTEGER, val_dio, ev_id);"
    "CREATE TABLE IF NOT EXISTS sensor_data (  _uqid integer primary key autoincrement, sid INTEGER "
    "not null, ts INTEGER not null, ts_msec INTEGER not null, year INTEGER not null, month INTEGER "
    "not null, day INTEGER not null, hour INTEGER not null, lid INTEGER, lqi INTEGER, pkt_seq "
    "INTEGER, pkt_type INTEGER not null, value REAL not null, value1 REAL, value2 REAL, value3 REAL, "
    "val_vcc_mv INTEGER, val_dio INTEGER, val_adc1_mv INTEGER, val_adc2_mv INTEGER, val_aux "
    "INTEGER, ev_src INTEGER, ev_id INTEGER, ev_param INTEGER);"
    "CREATE INDEX IF NOT EXISTS idx_ts ON sensor_data (sid, ts);"
    "PRAGMA main.page_size = 4096;PRAGMA main.cache_size = 10000;PRAGMA main.synchronous = "
    "NORMAL;PRAGMA main.journal_mode = WAL;PRAGMA main.cache_size = 5000;PRAGMA main.temp_store = "
    "MEMORY;";

// The static initializer creates the directory once per process, with mkdtemp filling in XXXXXX.
// It throws if creation fails, and main removes the directory at the end.
fs::path work_dir() {
    static fs::path p = [] {
        std::string t = (fs::temp_directory_path() / "bench_sensordb-XXXXXX").string();
        if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
        return fs::path(t);
    }();
    return p;
}

// Also removes the WAL and shared-memory files, so each benchmark starts from an empty database.
// Removing a missing file is not an error.
void fresh(const fs::path& p) {
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(p.string() + suffix);
}

// An environment-board message: value, value1, value2 and the voltage set, the rest NULL.
SD env_msg(int i, int64_t ts) {
    // Values repeat with periods 11, 1000, 50, 100, 7 and 13. For example, i = 23 gives sid SID0 +
    // 1, ts_msec 23, lqi 123 and value 21.73.
    SD d;
    d.sid = SID0 + uint32_t(i % NODES);
    d.ts = ts;
    d.ts_msec = int16_t(i % 1000);
    d.lid = 1;
    d.lqi = 100 + i % 50;
    d.pkt_seq = i & 0xFFFF;
    d.pkt_type = 2;
    d.value = 21.5 + (i % 100) * 0.01;
    d.value1 = 40.0 + (i % 7);
    d.value2 = 300.0 + (i % 13);
    d.val_vcc_mv = 3000 + i % 100;
    return d;
}

// ---- the raw C program ---------------------------------------------------------------

struct RawDb {
    sqlite3* db = nullptr;
    // Prepared once in the constructor and finalized in the destructor.
    sqlite3_stmt *ins = nullptr, *rep = nullptr, *has = nullptr, *node = nullptr, *day = nullptr;
    // Sorted sids already known to be in sensor_node, so a sid's SELECT runs only the first time
    // this object meets it.
    std::vector<uint32_t> seen;

    // Throws if the open or the schema fails. NOMUTEX leaves SQLite's connection locking off.
    explicit RawDb(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK ||
            sqlite3_exec(db, SCHEMA_SQL, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        prep(&ins, "INSERT INTO sensor_data VALUES(null,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        prep(&rep, "REPLACE INTO sensor_last VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
        prep(&has, "SELECT sid FROM sensor_node WHERE (sid = ?)");
        prep(&node, "INSERT INTO sensor_node VALUES (?,?,?)");
        prep(&day, "SELECT * FROM sensor_data WHERE (sid=?) and (ts BETWEEN ? and ?) ORDER BY ts ASC");
    }
    ~RawDb() {
        for (sqlite3_stmt* s : {ins, rep, has, node, day})
            sqlite3_finalize(s);
        sqlite3_close(db);
    }
    void prep(sqlite3_stmt** s, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    // For statements that return no row: anything but SQLITE_DONE throws, and a successful step
    // resets the statement for reuse.
    static void step(sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error("step");
        sqlite3_reset(s);
    }
    // An empty optional binds NULL, floating types bind as double, and everything else binds as
    // int64.
    template <typename T> static void bind(sqlite3_stmt* s, int i, const std::optional<T>& v) {
        if (!v)
            sqlite3_bind_null(s, i);
        else if constexpr (std::is_floating_point_v<T>)
            sqlite3_bind_double(s, i, *v);
        else
            sqlite3_bind_int64(s, i, int64_t(*v));
    }

    // Binds the 23 columns after _uqid in schema order: sid, ts, ts_msec, year, month, day and
    // hour from localtime (UTC, set in main), four integers, four reals, then eight integers.
    void add(const SD& d) {
        time_t t = time_t(*d.ts);
        struct tm lt;
        localtime_r(&t, &lt);
        int k = 1;
        sqlite3_bind_int64(ins, k++, *d.sid);
        sqlite3_bind_int64(ins, k++, *d.ts);
        bind(ins, k++, d.ts_msec);
        sqlite3_bind_int(ins, k++, lt.tm_year + 1900);
        sqlite3_bind_int(ins, k++, lt.tm_mon + 1);
        sqlite3_bind_int(ins, k++, lt.tm_mday);
        sqlite3_bind_int(ins, k++, lt.tm_hour);
        for (const auto* f : {&d.lid, &d.lqi, &d.pkt_seq, &d.pkt_type})
            bind(ins, k++, *f);
        for (const auto* f : {&d.value, &d.value1, &d.value2, &d.value3})
            bind(ins, k++, *f);
        for (const auto* f : {&d.val_vcc_mv, &d.val_dio, &d.val_adc1_mv, &d.val_adc2_mv, &d.val_aux,
                              &d.ev_src, &d.ev_id, &d.ev_param})
            bind(ins, k++, *f);
        step(ins);

        // sensor_last keeps one row per sid, replaced each time, with 12 columns: sid, ts, three
        // integers, four reals and three integers.
        sqlite3_bind_int64(rep, 1, *d.sid);
        sqlite3_bind_int64(rep, 2, *d.ts);
        k = 3;
        for (const auto* f : {&d.lid, &d.lqi, &d.pkt_type})
            bind(rep, k++, *f);
        for (const auto* f : {&d.value, &d.value1, &d.value2, &d.value3})
            bind(rep, k++, *f);
        for (const auto* f : {&d.val_vcc_mv, &d.val_dio, &d.ev_id})
            bind(rep, k++, *f);
        step(rep);

        // Only a sid not yet seen is looked up. If it is missing from the table it is inserted
        // with its hex text, so 0x81000105 gives "81000105". It is then placed in its sorted
        // position.
        if (!std::binary_search(seen.begin(), seen.end(), *d.sid)) {
            sqlite3_bind_int64(has, 1, *d.sid);
            bool known = sqlite3_step(has) == SQLITE_ROW;
            sqlite3_reset(has);
            if (!known) {
                char text[16];
                std::snprintf(text, sizeof text, "%08X", unsigned(*d.sid));
                sqlite3_bind_int64(node, 1, *d.sid);
                sqlite3_bind_text(node, 2, text, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(node, 3, "-no desc--", -1, SQLITE_STATIC);
                step(node);
            }
            seen.insert(std::lower_bound(seen.begin(), seen.end(), *d.sid), *d.sid);
        }
    }

    // Every column read into a record with present flags, as SENSOR_DATA carries them.
    struct Row {
        // i and r are indexed by column number. Bit c of present is set when column c is not NULL.
        // Column 0, _uqid, is never read.
        int64_t i[24];
        double r[24];
        uint32_t present;
    };
    template <typename F> void load_day(uint32_t sid, int64_t from, int64_t to, F&& f) {
        // Columns 12 to 15 are value to value3, the REAL columns in schema order; all others are
        // read as integers.
        static const bool real_col[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        sqlite3_bind_int64(day, 1, sid);
        sqlite3_bind_int64(day, 2, from);
        sqlite3_bind_int64(day, 3, to);
        Row row;
        // One Row is reused for every row, so slots whose bit is clear still hold values from
        // earlier rows.
        while (sqlite3_step(day) == SQLITE_ROW) {
            row.present = 0;
            for (int c = 1; c < 24; ++c) {
                if (sqlite3_column_type(day, c) == SQLITE_NULL) continue;
                row.present |= 1u << c;
                if (real_col[c])
                    row.r[c] = sqlite3_column_double(day, c);
                else
                    row.i[c] = sqlite3_column_int64(day, c);
            }
            f(row);
        }
        sqlite3_reset(day);
    }
};

// ---- recording ------------------------------------------------------------------------

std::vector<SD> batch(int64_t ts0) {
    // ts rises one second per 11 messages, so a batch covers ts0 to ts0 + 90.
    std::vector<SD> v;
    for (int i = 0; i < MSGS_PER_TXN; ++i)
        v.push_back(env_msg(i, ts0 + i / NODES));
    return v;
}

void BM_Insert_Raw(benchmark::State& state) {
    fs::path p = work_dir() / "raw_ins.sqlite";
    fresh(p);
    RawDb raw(p.string());
    int64_t ts = DAY0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SD> msgs = batch(ts);
        // Moving ts on by 1000 keeps each batch's seconds clear of the previous batch's.
        ts += MSGS_PER_TXN;
        state.ResumeTiming();
        raw.exec("BEGIN");
        for (const SD& d : msgs)
            raw.add(d);
        raw.exec("COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * MSGS_PER_TXN);
}

void BM_Insert_Store(benchmark::State& state) {
    fs::path p = work_dir() / "store_ins.sqlite";
    fresh(p);
    auto db = WSnsDb::open(p.string());
    if (!db) return state.SkipWithError("open failed");
    int64_t ts = DAY0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SD> msgs = batch(ts);
        ts += MSGS_PER_TXN;
        state.ResumeTiming();
        // db_commit before the adds and db_finish after them sit where BEGIN and COMMIT sit in the
        // raw benchmark.
        db->db_commit();
        for (SD& d : msgs)
            if (db->sensor_data_add(d) != 0) return state.SkipWithError(db->last_error().c_str());
        db->db_finish();
    }
    state.SetItemsProcessed(state.iterations() * MSGS_PER_TXN);
}

// ---- loading a day --------------------------------------------------------------------

// Eleven nodes' days, interleaved second by second; built once with the raw program.
const std::string& day_file() {
    // Built on first call: 86 400 seconds times 11 nodes gives 950 400 rows, written second by
    // second across the nodes. The TRUNCATE checkpoint moves the WAL into the main file before
    // either loader opens it.
    static std::string path = [] {
        fs::path p = work_dir() / "days.sqlite";
        fresh(p);
        RawDb raw(p.string());
        raw.exec("BEGIN");
        for (int s = 0; s < DAY; ++s)
            for (int n = 0; n < NODES; ++n)
                raw.add(env_msg(s * NODES + n, DAY0 + s));
        raw.exec("COMMIT");
        raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        return p.string();
    }();
    return path;
}

// The sixth node, whose rows sit interleaved among the others'.
constexpr uint32_t DAY_SID = SID0 + 5;

void BM_DayLoad_Raw(benchmark::State& state) {
    RawDb raw(day_file());
    for (auto _ : state) {
        int64_t rows = 0;
        double sum = 0;
        raw.load_day(DAY_SID, DAY0, DAY0 + DAY - 1, [&](const RawDb::Row& r) {
            ++rows;
            // r.r[12] is the value column.
            sum += r.r[12];
        });
        if (rows != DAY) return state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * DAY);
}

void BM_DayLoad_Store(benchmark::State& state) {
    auto db = WSnsDb::open(day_file());
    if (!db) return state.SkipWithError("open failed");
    for (auto _ : state) {
        int64_t rows = 0;
        double sum = 0;
        db->query_sensor_data(
            DAY_SID, DAY0, DAY0 + DAY - 1,
            [&](const SD& d) {
                ++rows;
                sum += *d.value;
            },
            1);
        if (rows != DAY) return state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * DAY);
}

// Fixed iterations with five repetitions each; the reporter keeps the median of those repetitions.
BENCHMARK(BM_Insert_Raw)->Iterations(100)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Store)->Iterations(100)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayLoad_Raw)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayLoad_Store)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond);

// Keeps the median times so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::pair<double, double>> median_ms; // real, cpu
    // Records median aggregates by function name, in each benchmark's unit, which is milliseconds
    // for all four. It then passes the runs on to the console output.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median_ms[r.run_name.function_name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    // With TZ set to UTC, localtime_r yields UTC date parts, and DAY0 falls at midnight.
    setenv("TZ", "UTC", 1);
    tzset();
    // Repetitions of raw and store interleave so that a busy neighbour hits both alike.
    std::vector<char*> args(argv, argv + argc);
    // Declared as a static char array because Initialize takes a mutable char**.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // Both clocks: on a shared machine the CPU time is the steadier measure of the work.
    auto& m = rep.median_ms;
    auto pair = [&](const char* raw, const char* store, auto&& show) {
        // Prints nothing unless both medians exist, as when a filter left one benchmark out.
        if (!m.count(raw) || !m.count(store)) return;
        show("real", m[raw].first, m[store].first);
        show("cpu ", m[raw].second, m[store].second);
    };
    pair("BM_Insert_Raw", "BM_Insert_Store", [](const char* clk, double raw, double store) {
        // 1000 messages divided by milliseconds per transaction, times 1000: a 20 ms transaction
        // gives 50 000 msg/s. raw/store is the store's rate over the raw program's.
        std::printf("insert rate (%s): raw %.0f msg/s, store %.0f msg/s, store/raw %.3f (target >= 0.8)\n",
                    clk, MSGS_PER_TXN / raw * 1000, MSGS_PER_TXN / store * 1000, raw / store);
    });
    pair("BM_DayLoad_Raw", "BM_DayLoad_Store", [](const char* clk, double raw, double store) {
        // store/raw of load times: 1.2 means the store took 20 % longer.
        std::printf(
            "day load of 86400 rows (%s): raw %.1f ms, store %.1f ms, store/raw %.3f (target <= 1.2)\n", clk,
            raw, store, store / raw);
    });
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing.
    fs::remove_all(work_dir(), ec);
    benchmark::Shutdown();
    return 0;
}
