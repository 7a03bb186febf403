/*
 * Writes one node's local calendar day from the sensor database as CSV: a header built from the
 * database's column names, then one line per row. Each line is built in a reused character buffer,
 * then written and flushed by put_line. Database errors and stream failures both arrive as
 * exceptions inside write_day, where one handler turns them into a false result and a message.
 * export_day wraps this with the log-file creation, the opener call on success and the error line
 * on failure.
 */
#include "graph/wsns_csv.h"

#include "firmware/file.h"
#include "graph/wsns_view.h"
#include "util/buffer.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace WSnsCsv {

namespace {

// Thrown by put_line so that a stream failure leaves the row callbacks the same way a database
// exception does and reaches write_day's single handler.
struct StreamFailed : std::runtime_error {
    StreamFailed() : std::runtime_error("write to the file failed") {}
};

// Writes the buffered line and a line end, then flushes only while the stream is still good, so
// each finished line is in the file before the next row is read; a bad state after either step
// throws.
void put_line(std::ostream& os, ORBUTILS::SimpleBuffer<char>& line) {
    os.write(line.begin(), std::streamsize(line.size()));
    os.put('\n');
    if (os) os.flush();
    if (!os) throw StreamFailed();
}

void add(ORBUTILS::SimpleBuffer<char>& b, const char* s) {
    while (*s)
        b.push_back(*s++);
}

} // namespace

std::string file_prefix(uint32_t sid, int year, int month, int day) {
    char t[64];
    std::snprintf(t, sizeof t, "WSns_%08X_%04d-%02d-%02d", unsigned(sid), year, month, day);
    return t;
}

bool write_day(WSnsDb& db, uint32_t sid, int year, int month, int day, std::ostream& os, std::string* error) {
    // The day's range is inclusive: from local midnight to one second before the next day's local
    // midnight.
    int64_t from = local_midnight(year, month, day);
    int64_t to = local_midnight(year, month, day + 1) - 1;
    // One buffer serves the header and every row; it is cleared before each one is built.
    ORBUTILS::SimpleBuffer<char> line(4096);
    try {
        bool first = true;
        line.clear();
        // The first column's name becomes "ct" because a running count replaces its values below.
        // "ts" becomes two headers because each row writes both the epoch seconds and a formatted
        // local date for it.
        bool ok = db.query_column_names([&](const char* name) {
            if (!first) line.push_back(',');
            if (first)
                add(line, "ct");
            else if (std::string(name) == "ts")
                add(line, "ts,date");
            else
                add(line, name);
            first = false;
        });
        // A failed column query whose error text is empty still gets a reason.
        if (!ok) throw std::runtime_error(db.last_error().empty() ? "no columns" : db.last_error());
        put_line(os, line);

        // Rows are numbered from 1 in the first column, whatever the database stores there.
        int ct = 0;
        char t[64];
        db.query_sensor_rows(sid, from, to, [&](const SQLite::Statement& st) {
            line.clear();
            int n = st.getColumnCount();
            for (int i = 0; i < n; ++i) {
                if (i) line.push_back(',');
                SQLite::Column c = st.getColumn(i);
                std::string name = st.getColumnName(i);
                if (i == 0) {
                    std::snprintf(t, sizeof t, "%d", ++ct);
                } else if (name == "sid") {
                    // The sid is printed as eight hex digits after 0x.
                    std::snprintf(t, sizeof t, "0x%08X", unsigned(c.getInt64()));
                } else if (name == "ts") {
                    time_t ts = time_t(c.getInt64());
                    struct tm lt {};
                    localtime_r(&ts, &lt);
                    // Two fields: the raw seconds, then the local date and time as YYYY/MM/DD
                    // hh:mm:ss.
                    std::snprintf(t, sizeof t, "%lld,%04d/%02d/%02d %02d:%02d:%02d", (long long)ts,
                                  lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                                  lt.tm_sec);
                } else if (c.isInteger()) {
                    // Other integers keep only their low 32 bits and are printed signed, so
                    // 4294967295 comes out as -1.
                    std::snprintf(t, sizeof t, "%d", int32_t(uint32_t(uint64_t(c.getInt64()))));
                } else if (c.isFloat()) {
                    // Reals are formatted by csv_real and appended directly, skipping the shared
                    // snprintf path.
                    add(line, WSnsView::csv_real(c.getDouble()).c_str());
                    continue;
                } else {
                    continue; // NULL: empty field
                }
                add(line, t);
            }
            put_line(os, line);
        });
    } catch (const std::exception& e) {
        // The lines written so far are flushed and kept; the caller gets false and the exception
        // text.
        if (os) os.flush();
        if (error) *error = e.what();
        return false;
    }
    return true;
}

bool export_day(WSnsDb* db, uint32_t sid, int year, int month, int day, std::ostream& err,
                std::string* full_path, const std::function<void(const std::string&)>& opener) {
    std::string why;
    if (!db) {
        why = "no database";
    } else {
        std::string prefix = file_prefix(sid, year, month, day);
        ORB::OrbLogFile f(prefix.c_str(), "csv", false);
        // When the file cannot be opened, export_day returns false without writing the error line.
        if (!f.open(false)) return false;
        // The path is reported before writing, so the caller has it even when the write then fails
        // and the partial file stays.
        if (full_path) *full_path = f.full_path();
        if (write_day(*db, sid, year, month, day, f.os(), &why)) {
            f.close();
            // A caller-supplied opener takes the place of shell_open.
            if (opener)
                opener(f.full_path());
            else
                f.shell_open();
            return true;
        }
    }
    // Reached both when there is no database and after a failed write_day, with why holding the
    // reason.
    err << "\n"
        << "SCR_WSNS_DB::export_sensor_data_day(): " << why << std::endl;
    return false;
}

} // namespace WSnsCsv
