/*
 * Stores sensor messages in an SQLite file and answers the sensor screen's queries about them.
 * Each SQL text sits in a CachedStmt; prep() compiles it on first use and maps the SENSOR_DATA
 * fields to result columns by name, and read_row() then fills a record through that map. Each
 * write catches the wrapper's exceptions, reports them through fail() and returns 1. A sorted list
 * of sids whose sensor_node row is known lets the per-message path skip a lookup once a node has
 * been handled. Calendar queries probe local-midnight ranges one year, month or day at a time.
 */
#include "graph/wsnsdb.h"

#include "util/systime.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <type_traits>

namespace {

const char* const SCHEMA[] = {
    "CREATE TABLE IF NOT EXISTS sensor_node (  sid INTEGER PRIMARY KEY, sid_text TEXT, desc TEXT)",
    "CREATE TABLE IF NOT EXISTS sensor_last (  sid INTEGER PRIMARY KEY, ts INTEGER not null, lid "
    "INTEGER, lqi INTEGER, pkt_type INTEGER not null, value REAL not null, value1 REAL, value2 REAL, "
    "value3 REAL, val_vcc_mv INTEGER, val_dio, ev_id)",
    "CREATE TABLE IF NOT EXISTS sensor_data (  _uqid integer primary key autoincrement, sid INTEGER "
    "not null, ts INTEGER not null, ts_msec INTEGER not null, year INTEGER not null, month INTEGER "
    "not null, day INTEGER not null, hour INTEGER not null, lid INTEGER, lqi INTEGER, pkt_seq "
    "INTEGER, pkt_type INTEGER not null, value REAL not null, value1 REAL, value2 REAL, value3 REAL, "
    "val_vcc_mv INTEGER, val_dio INTEGER, val_adc1_mv INTEGER, val_adc2_mv INTEGER, val_aux "
    "INTEGER, ev_src INTEGER, ev_id INTEGER, ev_param INTEGER)",
    "CREATE INDEX IF NOT EXISTS idx_ts ON sensor_data (sid, ts)",
    "PRAGMA main.page_size = 4096;PRAGMA main.cache_size = 10000;PRAGMA main.synchronous = "
    "NORMAL;PRAGMA main.journal_mode = WAL;PRAGMA main.cache_size = 5000;PRAGMA main.temp_store = "
    "MEMORY;",
};

// A reused statement must be reset after every use, also when a step threw.
struct ResetOnExit {
    SQLite::Statement& st;
    // tryReset() reports an error through its return value and does not throw, so it can run while
    // an exception from exec() or executeStep() is unwinding.
    ~ResetOnExit() { st.tryReset(); }
};

// An empty optional binds SQL NULL. Floating-point fields bind as double, and every integer field
// binds as int64_t, so a uint32_t sid above 0x7FFFFFFF stays positive.
template <typename T> void bind_opt(SQLite::Statement& st, int i, const std::optional<T>& v) {
    if (!v)
        st.bind(i);
    else if constexpr (std::is_floating_point_v<T>)
        st.bind(i, double(*v));
    else
        st.bind(i, int64_t(*v));
}

// month must be 1..12. Gregorian rule: 2024 and 2000 are leap years, 1900 is not, so February 1900
// gives d[1] = 28.
int days_in_month(int year, int month) {
    static const int d[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return (month == 2 && leap) ? 29 : d[(month - 1) % 12];
}

} // namespace

// mktime() normalises out-of-range fields, so (2023, 13, 1) becomes 1 January 2024, and (2024, 2,
// 30) becomes 1 March. The month and day loops below depend on this to find the end of the last
// period.
int64_t local_midnight(int year, int month, int day) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_isdst = -1; // the C library decides whether summer time is in force
    return int64_t(mktime(&t));
}

// Example: log_dir "logs", exe_base "app" gives "logs/app_WSns.sqlite", joined with the platform's
// separator.
std::string WSnsDb::db_path(const std::string& log_dir, const std::string& exe_base) {
    return (std::filesystem::path(log_dir) / (exe_base + FILE_SUFFIX)).string();
}

WSnsDb::WSnsDb(const std::string& path, ORB::IStreamOut* con, WallClock clock)
    : _path(path), _con(con), _clock(clock ? clock : &ORBSYS::OrbLocalTime::epoch_now) {
    _seen.reserve(1024);
}

std::unique_ptr<WSnsDb> WSnsDb::open(const std::string& path, ORB::IStreamOut* con, std::string* error,
                                     WallClock clock) {
    // The object exists before the try, so fail() can report through _con and fill _last_error for
    // the out-parameter.
    std::unique_ptr<WSnsDb> db(new WSnsDb(path, con, clock));
    try {
        // One thread (the application loop) uses the connection: no per-call locking.
        db->_db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE |
                                                               SQLite::OPEN_NOMUTEX);
        // Without a busy timeout, a write lock held by another process would fail the call at once
        // instead of waiting.
        db->_db->setBusyTimeout(BUSY_TIMEOUT_MS);
        for (const char* sql : SCHEMA)
            db->_db->exec(sql);
    } catch (const std::exception& e) {
        db->fail(e);
        if (error) *error = db->_last_error;
        return nullptr;
    }
    return db;
}

// Commits whatever the screen wrote since the last db_commit(). A failed commit is only reported.
WSnsDb::~WSnsDb() { db_finish(); }

// Returns 1 so that write methods can return fail(e) directly.
int WSnsDb::fail(const std::exception& e) {
    _last_error = e.what();
    if (_con) *_con << "SQLite exception: " << e.what() << ORB::crlf;
    return 1;
}

SQLite::Statement& WSnsDb::prep(CachedStmt& c) {
    // Compiles only once. Later calls reuse the statement and the column map built here.
    if (!c.st) {
        auto st = std::make_unique<SQLite::Statement>(*_db, c.sql);
        // Resolve record fields by column name once; -1 when the result has no such column.
        int k = 0;
        SENSOR_DATA probe;
        // The k-th map slot belongs to the k-th field of for_each_field. read_row() walks the
        // fields in the same order, so the two stay in step. The names are compared exactly.
        SENSOR_DATA::for_each_field(probe, [&](const char* name, auto&) {
            c.cols[k] = -1;
            for (int i = 0; i < st->getColumnCount(); ++i)
                if (std::strcmp(st->getColumnName(i), name) == 0) c.cols[k] = i;
            ++k;
        });
        c.st = std::move(st);
    }
    return *c.st;
}

// Fields whose column is -1 are left as they are, so the caller must start from a fresh record. A
// NULL column empties the field, and other values are converted to the field's type.
void WSnsDb::read_row(CachedStmt& c, SENSOR_DATA& d) {
    SQLite::Statement& st = *c.st;
    int k = 0;
    SENSOR_DATA::for_each_field(d, [&](const char*, auto& f) {
        int i = c.cols[k++];
        if (i < 0) return;
        SQLite::Column col = st.getColumn(i);
        using T = typename std::remove_reference_t<decltype(f)>::value_type;
        if (col.isNull())
            f.reset();
        else if constexpr (std::is_floating_point_v<T>)
            f = col.getDouble();
        else
            f = T(col.getInt64());
    });
}

// Valid only because mark_seen() keeps _seen sorted and free of duplicates.
bool WSnsDb::is_seen(uint32_t sid) const { return std::binary_search(_seen.begin(), _seen.end(), sid); }

// Inserts at the sorted position. Example: {3, 9} plus 5 gives {3, 5, 9}, and adding 5 again
// changes nothing.
void WSnsDb::mark_seen(uint32_t sid) {
    auto it = std::lower_bound(_seen.begin(), _seen.end(), sid);
    if (it == _seen.end() || *it != sid) _seen.insert(it, sid);
}

int WSnsDb::sensor_data_add(SENSOR_DATA& d) {
    try {
        ORBSYS::OrbLocalTime lt;
        // A caller-supplied ts is kept, and ts_msec defaults to 0 because that column is NOT NULL.
        if (d.ts) {
            lt.set_epoch(*d.ts);
            if (!d.ts_msec) d.ts_msec = int16_t(0); // ts_msec is NOT NULL
        } else {
            struct timespec now = _clock();
            lt.set_epoch(int64_t(now.tv_sec));
            d.ts = int64_t(now.tv_sec);
            // Example: tv_nsec 734000000 gives ts_msec 734.
            if (!d.ts_msec) d.ts_msec = int16_t(now.tv_nsec / 1000000);
        }
        // The date fields are derived from ts in local time, so the stored year/month/day/hour
        // always match ts.
        d.year = lt.year;
        d.month = lt.month;
        d.day = lt.day;
        d.hour = lt.hour;

        SQLite::Statement& st = prep(_ins_data);
        ResetOnExit guard{st};
        int i = 1;
        // Binds the 23 fields to parameters 1..23. The leading null in the INSERT fills _uqid.
        SENSOR_DATA::for_each_field(d, [&](const char*, const auto& f) { bind_opt(st, i++, f); });
        st.exec();
    } catch (const std::exception& e) {
        return fail(e);
    }
    // Runs after the insert has been reported. A failure here returns 1 even though the
    // sensor_data row was written.
    return sensor_last_add_or_update(*d.sid, d);
}

int WSnsDb::sensor_last_add_or_update(uint32_t sid, const SENSOR_DATA& d) {
    try {
        // REPLACE keeps one row per sid, overwritten by each newer message.
        SQLite::Statement& st = prep(_rep_last);
        ResetOnExit guard{st};
        st.bind(1, int64_t(sid));
        bind_opt(st, 2, d.ts);
        bind_opt(st, 3, d.lid);
        bind_opt(st, 4, d.lqi);
        bind_opt(st, 5, d.pkt_type);
        bind_opt(st, 6, d.value);
        bind_opt(st, 7, d.value1);
        bind_opt(st, 8, d.value2);
        bind_opt(st, 9, d.value3);
        bind_opt(st, 10, d.val_vcc_mv);
        bind_opt(st, 11, d.val_dio);
        bind_opt(st, 12, d.ev_id);
        st.exec();
        // Nodes already in _seen skip the sensor_node lookup, so the usual per-message cost is the
        // two writes.
        if (is_seen(sid)) return 0;
        // A node already described in an earlier run is only looked up, so a restart does
        // not produce a constraint error for every known node.
        SQLite::Statement& q = prep(_has_node);
        ResetOnExit guard_q{q};
        q.bind(1, int64_t(sid));
        bool known = q.executeStep();
        // An existing node is marked seen without being inserted, which avoids a primary-key
        // constraint error.
        if (!known && sensor_node_add(sid) != 0) return 1;
        mark_seen(sid);
    } catch (const std::exception& e) {
        return fail(e);
    }
    return 0;
}

int WSnsDb::sensor_node_add(uint32_t sid, const char* description) {
    try {
        char text[16];
        // Eight upper-case hex digits: sid 0x1A2B is stored as "00001A2B".
        std::snprintf(text, sizeof text, "%08X", unsigned(sid));
        SQLite::Statement& st = prep(_ins_node);
        ResetOnExit guard{st};
        st.bind(1, int64_t(sid));
        st.bind(2, text);
        // A plain INSERT: it throws, and returns 1, when the sid already has a row.
        st.bind(3, description ? description : NO_DESC);
        st.exec();
    } catch (const std::exception& e) {
        return fail(e);
    }
    return 0;
}

int WSnsDb::sensor_node_check() {
    std::vector<uint32_t> present;
    try {
        // ORDER BY sid keeps present ascending, as the binary_search below needs.
        SQLite::Statement& st = prep(_all_nodes);
        ResetOnExit guard{st};
        while (st.executeStep())
            present.push_back(uint32_t(st.getColumn(0).getInt64()));
    } catch (const std::exception& e) {
        return fail(e);
    }
    int r = 0;
    // Adds a node row for every seen sid that has none. Any failure sets the result to 1, but the
    // remaining sids are still tried.
    for (uint32_t sid : _seen)
        if (!std::binary_search(present.begin(), present.end(), sid) && sensor_node_add(sid) != 0) r = 1;
    return r;
}

int WSnsDb::db_commit() {
    // The result of the commit is kept; a failed begin overrides it with 1.
    int r = db_finish();
    try {
        _txn = std::make_unique<SQLite::Transaction>(*_db);
    } catch (const std::exception& e) {
        return fail(e);
    }
    return r;
}

int WSnsDb::db_finish() {
    // Nothing to do, and success, when no transaction is open.
    if (!_txn) return 0;
    try {
        _txn->commit();
        _txn.reset();
    } catch (const std::exception& e) {
        // After a failed commit the Transaction destructor attempts a rollback. A later
        // db_commit() starts a fresh transaction either way.
        _txn.reset(); // rolls back what SQLite has not already
        return fail(e);
    }
    return 0;
}

bool WSnsDb::query_sensor_data(uint32_t sid, int64_t from_ts, int64_t to_ts, const DataCallback& cb,
                               int order) {
    // Any other value falls back to the unordered query.
    if (order < 0 || order > 2) order = 0;
    try {
        CachedStmt& c = _q_data[order];
        SQLite::Statement& st = prep(c);
        ResetOnExit guard{st};
        st.bind(1, int64_t(sid));
        st.bind(2, from_ts);
        st.bind(3, to_ts);
        SENSOR_DATA d;
        while (st.executeStep()) {
            // Cleared for each row because read_row() leaves unmapped fields untouched.
            d = SENSOR_DATA{};
            read_row(c, d);
            cb(d);
        }
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    return true;
}

// sensor_last has no ts_msec, year, month, day or hour columns, so those fields keep the
// SENSOR_DATA defaults: empty ts_msec and 1970-01-01 hour 0.
bool WSnsDb::query_sorted_sensor_list_newer_first(const DataCallback& cb) {
    try {
        SQLite::Statement& st = prep(_q_last_all);
        ResetOnExit guard{st};
        while (st.executeStep()) {
            SENSOR_DATA d;
            read_row(_q_last_all, d);
            // A sid read here counts as seen, so the first message from it after a restart skips
            // the node lookup.
            if (d.sid) mark_seen(*d.sid);
            cb(d);
        }
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    return true;
}

// sid binds to parameter 1 and each value in more to 2, 3 and so on. Aggregate queries always
// return a row, and an empty match yields NULL, which becomes nullopt.
std::optional<int64_t> WSnsDb::one_ts(CachedStmt& c, uint32_t sid, std::initializer_list<int64_t> more) {
    SQLite::Statement& st = prep(c);
    ResetOnExit guard{st};
    st.bind(1, int64_t(sid));
    int i = 2;
    for (int64_t v : more)
        st.bind(i++, v);
    if (!st.executeStep()) return std::nullopt;
    SQLite::Column col = st.getColumn(0);
    if (col.isNull()) return std::nullopt;
    return col.getInt64();
}

bool WSnsDb::query_oldest_and_newest(uint32_t sid, std::optional<int64_t>& oldest,
                                     std::optional<int64_t>& newest) {
    oldest.reset();
    newest.reset();
    try {
        auto lo = one_ts(_q_min, sid, {});
        auto hi = one_ts(_q_max, sid, {});
        // Both are NULL when the sensor has no rows, and then the method reports failure.
        if (!lo || !hi) return false;
        oldest = lo;
        newest = hi;
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    return true;
}

bool WSnsDb::query_latest_ts(uint32_t sid, std::optional<int64_t>& latest) {
    latest.reset();
    try {
        SQLite::Statement& st = prep(_q_last_one);
        ResetOnExit guard{st};
        st.bind(1, int64_t(sid));
        if (st.executeStep()) {
            SENSOR_DATA d;
            read_row(_q_last_one, d);
            latest = d.ts;
        }
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    // True only when the sid has a sensor_last row.
    return bool(latest);
}

bool WSnsDb::query_sid_string(uint32_t sid, ORBUTILS::SimpleBuffer<wchar_t>& text) {
    text.clear();
    try {
        SQLite::Statement& st = prep(_q_node);
        ResetOnExit guard{st};
        st.bind(1, int64_t(sid));
        if (!st.executeStep()) return false;
        SQLite::Column col = st.getColumn("desc");
        // A NULL or non-text desc counts as not found, and text stays empty.
        if (!col.isText()) return false;
        text << col.getText();
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    return true;
}

bool WSnsDb::query_node_descs(const std::function<void(uint32_t, const std::wstring&)>& cb) {
    bool any = false;
    try {
        SQLite::Statement& st = prep(_all_nodes);
        ResetOnExit guard{st};
        ORBUTILS::SimpleBuffer<wchar_t> text(1024);
        while (st.executeStep()) {
            SQLite::Column col = st.getColumn("desc");
            if (!col.isText()) continue;
            text.clear();
            text << col.getText();
            cb(uint32_t(st.getColumn("sid").getInt64()), std::wstring(text.begin(), text.end()));
            any = true;
        }
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    // False when no node has a text description, even without an error.
    return any;
}

bool WSnsDb::has_rows(uint32_t sid, int64_t from, int64_t to) {
    SQLite::Statement& st = prep(_q_exists);
    ResetOnExit guard{st};
    st.bind(1, int64_t(sid));
    st.bind(2, from);
    st.bind(3, to);
    // Has no try of its own; the calendar queries catch what it throws.
    return st.executeStep(); // the first row answers; the rest is never stepped
}

bool WSnsDb::query_recorded_years_of_sensor_data(uint32_t sid, const std::function<void(int)>& cb) {
    std::optional<int64_t> lo, hi;
    // Fails when the sensor has no rows or a bound is epoch 0.
    if (!query_oldest_and_newest(sid, lo, hi) || *lo == 0 || *hi == 0) return false;
    try {
        ORBSYS::OrbLocalTime t;
        t.set_epoch(*lo);
        int first = t.year;
        t.set_epoch(*hi);
        int last = t.year;
        // The first and last years are reported without a probe, since the MIN and MAX rows prove
        // they hold data. Example: data from 2021 to 2024 reports 2021, probes 2022 and 2023, then
        // reports 2024. A single year is reported once.
        cb(first);
        for (int y = first + 1; y < last; ++y)
            if (has_rows(sid, local_midnight(y, 1, 1), local_midnight(y + 1, 1, 1) - 1)) cb(y);
        if (last != first) cb(last);
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    return true;
}

bool WSnsDb::query_recorded_months_of_sensor_data(uint32_t sid, int year,
                                                  const std::function<void(int)>& cb) {
    try {
        for (int m = 1; m <= 12; ++m)
            if (has_rows(sid, local_midnight(year, m, 1), local_midnight(year, m + 1, 1) - 1)) cb(m);
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    return true;
}

bool WSnsDb::query_recorded_days_of_sensor_data(uint32_t sid, int year, int month,
                                                const std::function<void(int)>& cb) {
    // Guards days_in_month(), whose table is indexed by month - 1.
    if (month < 1 || month > 12) return false;
    try {
        // A day ends at the next local midnight, so 23- and 25-hour days are covered whole.
        for (int d = 1, n = days_in_month(year, month); d <= n; ++d)
            if (has_rows(sid, local_midnight(year, month, d), local_midnight(year, month, d + 1) - 1)) cb(d);
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    return true;
}

bool WSnsDb::query_newest_ts_until(uint32_t sid, int64_t until, std::optional<int64_t>& ts) {
    try {
        // No row, or a NULL MAX, leaves ts empty and returns false, the same result as an error.
        ts = one_ts(_q_until, sid, {until});
    } catch (const std::exception& e) {
        ts.reset();
        fail(e);
        return false;
    }
    return bool(ts);
}

bool WSnsDb::query_oldest_ts_from(uint32_t sid, int64_t from, std::optional<int64_t>& ts) {
    try {
        // TS_MAX closes the upper end of the BETWEEN.
        ts = one_ts(_q_from, sid, {from, TS_MAX});
    } catch (const std::exception& e) {
        ts.reset();
        fail(e);
        return false;
    }
    return bool(ts);
}

bool WSnsDb::query_column_names(const std::function<void(const char*)>& cb) {
    try {
        SQLite::Statement& st = prep(_q_cols);
        ResetOnExit guard{st};
        // table_info gives one row per column; the index of its "name" column is looked up once
        // before stepping.
        int name = st.getColumnIndex("name");
        while (st.executeStep())
            cb(st.getColumn(name).getText());
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    return true;
}

bool WSnsDb::query_sensor_rows(uint32_t sid, int64_t from_ts, int64_t to_ts, const RowCallback& cb) {
    try {
        // Always the ts-ascending form of the data query.
        SQLite::Statement& st = prep(_q_data[1]);
        ResetOnExit guard{st};
        st.bind(1, int64_t(sid));
        st.bind(2, from_ts);
        st.bind(3, to_ts);
        while (st.executeStep())
            cb(st);
    } catch (const SQLite::Exception& e) {
        fail(e);
        throw;
    }
    return true;
}

int WSnsDb::set_node_desc(uint32_t sid, const std::string& text) {
    // Rejects ASCII control bytes and DEL. Bytes from 0x80 up pass, so UTF-8 text is accepted.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return 1;
    try {
        char sid_text[16];
        std::snprintf(sid_text, sizeof sid_text, "%08X", unsigned(sid));
        SQLite::Statement& st = prep(_set_desc);
        ResetOnExit guard{st};
        st.bind(1, int64_t(sid));
        st.bind(2, sid_text);
        st.bind(3, text);
        // The upsert adds a missing node with the given text, or replaces only desc on an existing
        // one.
        st.exec();
        if (!is_seen(sid)) mark_seen(sid);
    } catch (const std::exception& e) {
        return fail(e);
    }
    return 0;
}
