// Temporary sensor databases, an explicit time zone and a reader for checking tables.
#pragma once
#include "graph/wsnsdb.h"
#include "tests/support/test_support.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>

// Readable records in failure messages: "name=value" for every present field.
inline void PrintTo(const WSnsDb::SENSOR_DATA& d, std::ostream* os) {
    *os << "{";
    WSnsDb::SENSOR_DATA::for_each_field(d, [&](const char* name, const auto& f) {
        if (f) *os << " " << name << "=" << +*f;
    });
    *os << " }";
}

namespace wsnstest {

// Sets TZ for the scope; the C library is told with tzset().
class TzScope {
  public:
    explicit TzScope(const char* tz) {
        if (const char* o = std::getenv("TZ")) _old = o, _had = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TzScope() {
        if (_had)
            setenv("TZ", _old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::string _old;
    bool _had = false;
};

inline int64_t local_epoch(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

// Collects what the store writes to the console.
struct StringOut final : ORB::IStreamOut {
    std::string s;
    ORB::IStreamOut& operator()(char c) override {
        s += c;
        return *this;
    }
};

// A second connection for looking at the file as another reader would.
inline int64_t count_rows(const std::string& path, const std::string& sql) {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    db.setBusyTimeout(2000); // a writer may hold the file for a moment
    return db.execAndGet(sql).getInt64();
}

inline WSnsDb::SENSOR_DATA msg(uint32_t sid, int64_t ts, double value, int32_t type = 2) {
    WSnsDb::SENSOR_DATA d;
    d.sid = sid;
    d.ts = ts;
    d.pkt_type = type;
    d.value = value;
    return d;
}

} // namespace wsnstest
