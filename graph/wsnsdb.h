// The sensor database: one SQLite file that records every sensor message received while the
// database screen is open, the latest message of every node and a description per node.
//
// Failures are values: every call catches the wrapper's exceptions, writes
// "SQLite exception: <message>" to the console stream and returns failure; the message is
// also kept in last_error() for the screen's failure page.
//
// The screen keeps one transaction open: db_commit() once after opening begins it, and
// again whenever WSnsCommitCadence says so; destroying the store commits it.
// Statements are prepared once and reused, so a query callback must not start the same
// query again.
#pragma once
#include "util/buffer.h"
#include "util/stream.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Epoch of local midnight of (year, month, day), summer time included; out-of-range months
// and days roll over. A day is [midnight, next midnight - 1], 23 or 25 hours at the switches.
int64_t local_midnight(int year, int month, int day);

class WSnsDb {
  public:
    // Packet-kind codes kept in pkt_type (sensor boards use their board kind).
    enum : int32_t {
        PKT_TYPE_STD_APP = 257,
        PKT_TYPE_APP_PORTS = 259,
        PKT_TYPE_POD_MAG = 1,
        PKT_TYPE_POD_AMB = 2,
        PKT_TYPE_POD_MOT = 3,
        PKT_TYPE_KIP = 5,
        PKT_TYPE_LUMO = 6,
    };

    static constexpr const char* FILE_SUFFIX = "_WSns.sqlite";
    static constexpr const char* NO_DESC = "-no desc--";
    // Another program (orbbench-record) may hold the write lock: wait this long, then fail.
    static constexpr int BUSY_TIMEOUT_MS = 1500;
    // Upper bound for "oldest row after a time" (9999-12-31 23:59:59 UTC).
    static constexpr int64_t TS_MAX = 253402300799LL;

    // One stored message; an absent field is SQL NULL. Bit patterns such as val_dio keep
    // their 32 bits in a signed int32, as stored.
    struct SENSOR_DATA {
        std::optional<uint32_t> sid;
        std::optional<int64_t> ts;
        std::optional<int16_t> ts_msec;
        std::optional<int16_t> year{int16_t(1970)}, month{int16_t(1)}, day{int16_t(1)}, hour{int16_t(0)};
        std::optional<int32_t> lid, lqi, pkt_seq, pkt_type;
        std::optional<double> value, value1, value2, value3;
        std::optional<int32_t> val_vcc_mv, val_dio, val_adc1_mv, val_adc2_mv, val_aux;
        std::optional<int32_t> ev_src, ev_id, ev_param;

        // Visits the fields in sensor_data column order (after _uqid) with their names.
        template <typename Self, typename F> static void for_each_field(Self& d, F&& f);
        static constexpr int FIELD_COUNT = 23;
        bool operator==(const SENSOR_DATA&) const = default;
    };

    using DataCallback = std::function<void(const SENSOR_DATA&)>;
    using WallClock = struct timespec (*)();
    using RowCallback = std::function<void(const SQLite::Statement&)>;

    // "<log_dir>/<exe_base>_WSns.sqlite".
    static std::string db_path(const std::string& log_dir, const std::string& exe_base);

    // Opens (creating when missing) and runs the schema. On failure: nullptr, the message
    // written to `con` and stored in `*error`. `clock` gives the reception time of messages
    // without a time stamp (default: the real-time clock).
    static std::unique_ptr<WSnsDb> open(const std::string& path, ORB::IStreamOut* con = nullptr,
                                        std::string* error = nullptr, WallClock clock = nullptr);
    ~WSnsDb(); // commits the open transaction

    WSnsDb(const WSnsDb&) = delete;
    WSnsDb& operator=(const WSnsDb&) = delete;

    const std::string& path() const { return _path; }
    const std::string& last_error() const { return _last_error; }

    // Writes: 0 on success, 1 on failure.
    int sensor_data_add(SENSOR_DATA& data); // fills ts/ts_msec/year..hour
    int sensor_last_add_or_update(uint32_t sid, const SENSOR_DATA& data);
    int sensor_node_add(uint32_t sid, const char* description = nullptr);
    int sensor_node_check();
    int db_commit(); // commits the open transaction (if any) and begins the next
    int db_finish(); // commits the open transaction, begins none

    // Reads: false on failure or when nothing was found.
    // order 0: unordered, 1: by ts ascending, 2: a random sample of at most 512 rows.
    bool query_sensor_data(uint32_t sid, int64_t from_ts, int64_t to_ts, const DataCallback& cb,
                           int order = 1);
    bool query_sorted_sensor_list_newer_first(const DataCallback& cb);
    bool query_oldest_and_newest(uint32_t sid, std::optional<int64_t>& oldest,
                                 std::optional<int64_t>& newest);
    bool query_latest_ts(uint32_t sid, std::optional<int64_t>& latest);
    bool query_sid_string(uint32_t sid, ORBUTILS::SimpleBuffer<wchar_t>& text);
    // Every node's description in one pass (the node list's set-up), ascending by sid.
    bool query_node_descs(const std::function<void(uint32_t sid, const std::wstring& desc)>& cb);
    bool query_recorded_years_of_sensor_data(uint32_t sid, const std::function<void(int)>& cb);
    bool query_recorded_months_of_sensor_data(uint32_t sid, int year, const std::function<void(int)>& cb);
    bool query_recorded_days_of_sensor_data(uint32_t sid, int year, int month,
                                            const std::function<void(int)>& cb);
    // Newest ts in [0, until] and oldest ts in [from, TS_MAX]: the previous/next data day.
    bool query_newest_ts_until(uint32_t sid, int64_t until, std::optional<int64_t>& ts);
    bool query_oldest_ts_from(uint32_t sid, int64_t from, std::optional<int64_t>& ts);
    // Rows of sensor_data in [from_ts, to_ts] ordered by ts, each seen with its column types
    // (REAL, INTEGER, NULL). Unlike the other reads this one throws SQLite::Exception (after
    // reporting it) so that a writer can stop half-way.
    bool query_sensor_rows(uint32_t sid, int64_t from_ts, int64_t to_ts, const RowCallback& cb);
    // Sets the node's description (adding the node when missing); 1 when the text holds a
    // control character or the write failed.
    int set_node_desc(uint32_t sid, const std::string& text);
    // Column names of sensor_data in table order (the CSV header).
    bool query_column_names(const std::function<void(const char*)>& cb);

    // For readers that walk rows by column type (the CSV export); bind every value.
    SQLite::Database& database() { return *_db; }

    const std::vector<uint32_t>& seen_list() const { return _seen; }
    bool in_transaction() const { return bool(_txn); }

  private:
    WSnsDb(const std::string& path, ORB::IStreamOut* con, WallClock clock);

    // A lazily prepared statement kept for reuse, with the column indexes of SENSOR_DATA
    // fields resolved by name on first read.
    struct CachedStmt {
        CachedStmt(const char* s) : sql(s) {}
        const char* sql;
        std::unique_ptr<SQLite::Statement> st;
        std::array<int, SENSOR_DATA::FIELD_COUNT> cols{};
    };
    SQLite::Statement& prep(CachedStmt& c);
    void read_row(CachedStmt& c, SENSOR_DATA& d);
    bool has_rows(uint32_t sid, int64_t from, int64_t to);
    std::optional<int64_t> one_ts(CachedStmt& c, uint32_t sid, std::initializer_list<int64_t> more);
    bool is_seen(uint32_t sid) const;
    void mark_seen(uint32_t sid);
    int fail(const std::exception& e);

    std::string _path;
    ORB::IStreamOut* _con;
    WallClock _clock;
    std::string _last_error;
    std::vector<uint32_t> _seen; // sids with a known sensor_node row, ascending

    std::unique_ptr<SQLite::Database> _db;
    CachedStmt _ins_data{
        "INSERT INTO sensor_data VALUES(null,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"};
    CachedStmt _rep_last{"REPLACE INTO sensor_last VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"};
    CachedStmt _ins_node{"INSERT INTO sensor_node VALUES (?,?,?)"};
    CachedStmt _set_desc{"INSERT INTO sensor_node VALUES (?,?,?) ON CONFLICT(sid) DO UPDATE SET "
                         "desc = excluded.desc"};
    CachedStmt _has_node{"SELECT sid FROM sensor_node WHERE (sid = ?)"};
    CachedStmt _all_nodes{"SELECT * FROM sensor_node ORDER BY sid ASC"};
    CachedStmt _q_data[3] = {
        {"SELECT * FROM sensor_data WHERE (sid=?) and (ts BETWEEN ? and ?)"},
        {"SELECT * FROM sensor_data WHERE (sid=?) and (ts BETWEEN ? and ?) ORDER BY ts ASC"},
        {"SELECT * FROM sensor_data WHERE (sid=?) and (ts BETWEEN ? and ?) ORDER BY random() LIMIT 512"},
    };
    CachedStmt _q_last_all{"SELECT * FROM sensor_last ORDER BY ts DESC"};
    CachedStmt _q_last_one{"SELECT * FROM sensor_last WHERE sid = ?"};
    CachedStmt _q_min{"SELECT MIN(ts) FROM sensor_data WHERE sid = ?"};
    CachedStmt _q_max{"SELECT MAX(ts) FROM sensor_data WHERE sid = ?"};
    CachedStmt _q_node{"SELECT * FROM sensor_node WHERE (sid = ?)"};
    CachedStmt _q_exists{"SELECT month from sensor_data WHERE (sid=?) AND (ts BETWEEN ? and ?)"};
    CachedStmt _q_until{"SELECT MAX(ts) FROM sensor_data WHERE (sid = ?) AND (ts BETWEEN 0 AND ?)"};
    CachedStmt _q_from{"SELECT MIN(ts) FROM sensor_data WHERE (sid = ?) AND (ts BETWEEN ? AND ?)"};
    CachedStmt _q_cols{"PRAGMA table_info(\"sensor_data\");"};
    // Declared last: destroyed (rolled back) before the statements and the database.
    std::unique_ptr<SQLite::Transaction> _txn;
};

// The screen commits once every 10 seconds: whenever the whole number of seconds since
// start changes to a value whose remainder modulo 10 is 1.
class WSnsCommitCadence {
  public:
    bool due(uint32_t ms_since_start) {
        uint32_t s = ms_since_start / 1000;
        if (s == _sec) return false;
        _sec = s;
        return s % 10 == 1;
    }

  private:
    uint32_t _sec = 0;
};

template <typename Self, typename F> void WSnsDb::SENSOR_DATA::for_each_field(Self& d, F&& f) {
    f("sid", d.sid);
    f("ts", d.ts);
    f("ts_msec", d.ts_msec);
    f("year", d.year);
    f("month", d.month);
    f("day", d.day);
    f("hour", d.hour);
    f("lid", d.lid);
    f("lqi", d.lqi);
    f("pkt_seq", d.pkt_seq);
    f("pkt_type", d.pkt_type);
    f("value", d.value);
    f("value1", d.value1);
    f("value2", d.value2);
    f("value3", d.value3);
    f("val_vcc_mv", d.val_vcc_mv);
    f("val_dio", d.val_dio);
    f("val_adc1_mv", d.val_adc1_mv);
    f("val_adc2_mv", d.val_adc2_mv);
    f("val_aux", d.val_aux);
    f("ev_src", d.ev_src);
    f("ev_id", d.ev_id);
    f("ev_param", d.ev_param);
}
