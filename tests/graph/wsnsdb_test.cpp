/*
 * Tests the sensor database wrapper WSnsDb. Each fixture test opens a fresh database file in a
 * temporary folder under UTC, takes reception time from g_now through fixed_clock, adds messages
 * with sensor_data_add, and checks them through the query methods or a second SQLite connection on
 * the same file. WSnsDbTzTest reruns the calendar tests in three zones and opens the database only
 * after its zone is set. Writes are judged by return code (0 success, 1 failure) and by the text
 * sent to the StringOut console. The last tests cover the ten-second commit cadence and the busy
 * timeout while another writer holds the lock.
 */
#include "graph/wsnsdb.h"
#include "tests/graph/wsnsdb_fixture.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Transaction.h>

#include <chrono>
#include <fstream>
#include <vector>

using namespace wsnstest;
using SD = WSnsDb::SENSOR_DATA;

namespace {

constexpr uint32_t SID = 0x81000038;
constexpr uint32_t SID2 = 0x8100ABCD;

// Fixed reception time for records without a time stamp.
struct timespec g_now {};
struct timespec fixed_clock() {
    return g_now;
}

class WSnsDbTest : public ::testing::Test {
  protected:
    // open gets the console sink, no error string and fixed_clock; if it returns null the ASSERT
    // stops the test and prints what reached the console.
    void SetUp() override {
        path = WSnsDb::db_path(dir.str(), "orbbench");
        db = WSnsDb::open(path, &con, nullptr, &fixed_clock);
        ASSERT_TRUE(db) << con.s;
    }
    // Collects every row the callback receives between from and to. Order 1 is shown elsewhere to
    // give oldest first, order 2 gives a random sample of at most 512 rows, and order 0 is checked
    // only for its count.
    std::vector<SD> day_rows(uint32_t sid, int64_t from, int64_t to, int order = 1) {
        std::vector<SD> v;
        EXPECT_TRUE(db->query_sensor_data(
            sid, from, to, [&](const SD& d) { v.push_back(d); }, order));
        return v;
    }

    // Members are built in declaration order, so UTC is in force before the folder and the
    // database exist.
    TzScope tz{"UTC"};
    orbtest::TempDir dir;
    std::string path;
    StringOut con;
    std::unique_ptr<WSnsDb> db;
};

// Time-zone dependent behaviour runs under zones on both sides of UTC.
class WSnsDbTzTest : public WSnsDbTest, public ::testing::WithParamInterface<const char*> {
  protected:
    // The zone is set before the base SetUp, so the database is opened under the parameter zone
    // and not under the fixture's UTC.
    void SetUp() override {
        zone = std::make_unique<TzScope>(GetParam());
        WSnsDbTest::SetUp();
    }
    std::unique_ptr<TzScope> zone;
};
INSTANTIATE_TEST_SUITE_P(Zones, WSnsDbTzTest, ::testing::Values("UTC", "Asia/Tokyo", "America/New_York"));

} // namespace

// A trailing slash on the folder gives the same result, so db_path places exactly one separator
// between folder and file name.
TEST(WSnsDbPath, JoinsLogFolderAndExecutableName) {
    EXPECT_EQ(WSnsDb::db_path("/var/log/orb", "orbbench"), "/var/log/orb/orbbench_WSns.sqlite");
    EXPECT_EQ(WSnsDb::db_path("/var/log/orb/", "orbbench"), "/var/log/orb/orbbench_WSns.sqlite");
}

TEST_F(WSnsDbTest, SchemaAndPragmasAreInPlaceAfterOpen) {
    // A separate read-only connection confirms that WAL journaling and 4096-byte pages reached the
    // file, and that all four schema objects exist.
    SQLite::Database other(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(other.execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(other.execAndGet("PRAGMA page_size").getInt(), 4096);
    EXPECT_EQ(other
                  .execAndGet("SELECT count(*) FROM sqlite_master WHERE name IN "
                              "('sensor_node','sensor_last','sensor_data','idx_ts')")
                  .getInt(),
              4);
    std::vector<std::string> cols;
    ASSERT_TRUE(db->query_column_names([&](const char* n) { cols.push_back(n); }));
    // sensor_data must have 24 columns, starting with _uqid and sid and ending with ev_param.
    ASSERT_EQ(cols.size(), 24u);
    EXPECT_EQ(cols.front(), "_uqid");
    EXPECT_EQ(cols[1], "sid");
    EXPECT_EQ(cols.back(), "ev_param");
}

// The first message from an unknown node also writes its sensor_node row. That row holds the sid
// as eight upper-case hex digits and the default description, the node joins seen_list, and
// nothing is printed.
TEST_F(WSnsDbTest, NewNodeCreatesRowsInAllThreeTables) {
    SD d = msg(SID, 1700000000, 21.5);
    ASSERT_EQ(db->sensor_data_add(d), 0) << con.s;

    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_data"), 1);
    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_last"), 1);
    SQLite::Database other(path, SQLite::OPEN_READONLY);
    SQLite::Statement node(other, "SELECT sid, sid_text, desc FROM sensor_node");
    ASSERT_TRUE(node.executeStep());
    EXPECT_EQ(node.getColumn(0).getInt64(), int64_t(SID));
    EXPECT_EQ(node.getColumn(1).getString(), "81000038");
    EXPECT_EQ(node.getColumn(2).getString(), "-no desc--");
    EXPECT_FALSE(node.executeStep());
    EXPECT_EQ(db->seen_list(), std::vector<uint32_t>{SID});
    EXPECT_TRUE(con.s.empty()) << con.s;
}

TEST_F(WSnsDbTest, SecondMessageReplacesLastAndAddsARow) {
    // The second message adds a history row but keeps one sensor_last row per node, which now
    // holds the later ts and value; query_latest_ts reports the same time.
    SD a = msg(SID, 1700000000, 1.0), b = msg(SID, 1700000060, 2.0);
    ASSERT_EQ(db->sensor_data_add(a), 0);
    ASSERT_EQ(db->sensor_data_add(b), 0);

    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_data"), 2);
    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_node"), 1);
    std::vector<SD> last;
    ASSERT_TRUE(db->query_sorted_sensor_list_newer_first([&](const SD& d) { last.push_back(d); }));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].ts, 1700000060);
    EXPECT_EQ(last[0].value, 2.0);
    std::optional<int64_t> latest;
    EXPECT_TRUE(db->query_latest_ts(SID, latest));
    EXPECT_EQ(latest, 1700000060);
}

TEST_F(WSnsDbTest, EveryFieldRoundTripsAndAbsentFieldsStayAbsent) {
    // full sets every optional field, while sparse leaves most of them unset; the sensor_last
    // check below shows that msg's fourth argument ends up as pkt_type.
    SD full;
    full.sid = SID;
    full.ts = 1700000000;
    full.ts_msec = 999;
    full.lid = 0x78;
    full.lqi = 117;
    full.pkt_seq = 0x26C9;
    full.pkt_type = 257;
    full.value = 3.0;
    full.value1 = 1.25;
    full.value2 = -2.5;
    full.value3 = 1e6;
    full.val_vcc_mv = 3076;
    full.val_dio = int32_t(0x8F000000u); // bit patterns keep all 32 bits
    full.val_adc1_mv = 1234;
    full.val_adc2_mv = 2345;
    full.val_aux = 0x0F;
    full.ev_src = 0x10;
    full.ev_id = 0x21;
    full.ev_param = 0x123456;
    SD sparse = msg(SID, 1700000001, 7.0, 3);
    SD sent[] = {full, sparse};
    for (SD& d : sent)
        ASSERT_EQ(db->sensor_data_add(d), 0) << con.s;

    // 0 to TS_MAX covers every stored time.
    auto rows = day_rows(SID, 0, WSnsDb::TS_MAX);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], sent[0]); // sensor_data_add filled the calendar fields in place
    EXPECT_EQ(rows[1], sent[1]);
    // Unset fields come back as empty optionals, not as zeros.
    EXPECT_FALSE(rows[1].lid.has_value());
    EXPECT_FALSE(rows[1].ev_param.has_value());

    // sensor_last keeps its own subset; fields it lacks keep their initial state.
    std::vector<SD> last;
    db->query_sorted_sensor_list_newer_first([&](const SD& d) { last.push_back(d); });
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].pkt_type, 3);
    EXPECT_FALSE(last[0].val_vcc_mv.has_value());
    EXPECT_FALSE(last[0].ts_msec.has_value());
}

TEST_P(WSnsDbTzTest, ReceptionTimeFillsTimestampAndLocalCalendar) {
    // The message has no ts, so sensor_data_add uses g_now, which is the last local second of 2023
    // plus 500 ms. In every zone this must give ts_msec 500 and a calendar date still in 2023.
    int64_t t = local_epoch(2023, 12, 31, 23, 59, 59);
    g_now = {time_t(t), 500'000'000};
    SD d = msg(SID, 0, 1.0);
    d.ts.reset();
    ASSERT_EQ(db->sensor_data_add(d), 0) << con.s;

    auto rows = day_rows(SID, t, t);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ts, t);
    EXPECT_EQ(rows[0].ts_msec, 500);
    EXPECT_EQ(rows[0].year, 2023);
    EXPECT_EQ(rows[0].month, 12);
    EXPECT_EQ(rows[0].day, 31);
    EXPECT_EQ(rows[0].hour, 23);
}

TEST_P(WSnsDbTzTest, GivenTimestampGivesLocalCalendarOfThatTime) {
    // Local midnight of a leap day must read back as 29 February, hour 0.
    int64_t t = local_epoch(2024, 2, 29, 0, 0, 0);
    SD d = msg(SID, t, 1.0);
    ASSERT_EQ(db->sensor_data_add(d), 0);
    auto rows = day_rows(SID, t, t);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ts_msec, 0); // the column is NOT NULL
    EXPECT_EQ(rows[0].month, 2);
    EXPECT_EQ(rows[0].day, 29);
    EXPECT_EQ(rows[0].hour, 0);
}

TEST_P(WSnsDbTzTest, RecordedYearsSkipEmptyYearsBetween) {
    struct Case {
        std::vector<int> years;
        std::vector<int> expect;
    } cases[] = {
        {{2021, 2023}, {2021, 2023}},
        {{2021, 2022, 2023}, {2021, 2022, 2023}},
        {{2020, 2024}, {2020, 2024}},
        {{2022}, {2022}},
    };
    // Each case uses a new sid, so rows from earlier cases cannot enter its year list; a gap such
    // as 2022 in {2021, 2023} must not be reported.
    uint32_t sid = 0x81000001;
    for (const Case& c : cases) {
        // Rows at the first and last second of each local year test both year bounds.
        for (int y : c.years) {
            SD a = msg(sid, local_epoch(y, 1, 1, 0, 0, 0), 1),
               b = msg(sid, local_epoch(y, 12, 31, 23, 59, 59), 1);
            ASSERT_EQ(db->sensor_data_add(a), 0);
            ASSERT_EQ(db->sensor_data_add(b), 0);
        }
        std::vector<int> got;
        ASSERT_TRUE(db->query_recorded_years_of_sensor_data(sid, [&](int y) { got.push_back(y); }));
        EXPECT_EQ(got, c.expect) << "case starting " << c.years[0];
        ++sid;
    }
    // For an unknown node the query returns false and never calls the callback.
    EXPECT_FALSE(db->query_recorded_years_of_sensor_data(0x81FFFFFF, [](int) { FAIL(); }));
}

TEST_P(WSnsDbTzTest, RecordedMonthsAndDaysFollowLocalMidnight) {
    // Around a local month end: the last second of 31 March and the first of 1 April.
    SD a = msg(SID, local_epoch(2023, 3, 31, 23, 59, 59), 1), b = msg(SID, local_epoch(2023, 4, 1), 1);
    SD c = msg(SID, local_epoch(2023, 12, 15, 12), 1);
    for (SD* d : {&a, &b, &c})
        ASSERT_EQ(db->sensor_data_add(*d), 0);

    // February has no rows, yet its days query still returns true, unlike the unknown-node case in
    // the years test.
    std::vector<int> months, march, april, feb;
    ASSERT_TRUE(db->query_recorded_months_of_sensor_data(SID, 2023, [&](int m) { months.push_back(m); }));
    ASSERT_TRUE(db->query_recorded_days_of_sensor_data(SID, 2023, 3, [&](int d) { march.push_back(d); }));
    ASSERT_TRUE(db->query_recorded_days_of_sensor_data(SID, 2023, 4, [&](int d) { april.push_back(d); }));
    ASSERT_TRUE(db->query_recorded_days_of_sensor_data(SID, 2023, 2, [&](int d) { feb.push_back(d); }));
    EXPECT_EQ(months, (std::vector<int>{3, 4, 12}));
    EXPECT_EQ(march, std::vector<int>{31});
    EXPECT_EQ(april, std::vector<int>{1});
    EXPECT_TRUE(feb.empty());
}

TEST_F(WSnsDbTest, DayOfTwentyFiveHoursIsCoveredWhole) {
    TzScope berlin("Europe/Berlin");
    // 29 October 2023 has 25 hours in Berlin; 23:30 lies beyond midnight + 86399 s.
    SD d = msg(SID, local_epoch(2023, 10, 29, 23, 30), 1);
    // On this day local midnight plus 86399 s reaches only 22:59:59, so a day range of fixed
    // length would miss the 23:30 row.
    ASSERT_EQ(db->sensor_data_add(d), 0);
    std::vector<int> days;
    ASSERT_TRUE(db->query_recorded_days_of_sensor_data(SID, 2023, 10, [&](int v) { days.push_back(v); }));
    EXPECT_EQ(days, std::vector<int>{29});
}

TEST_F(WSnsDbTest, RangeQueriesAreInclusiveAndPerNode) {
    // SID2 rows at t + 1 sit between the SID rows, so any mixing of nodes would change the counts;
    // both range bounds are inclusive.
    for (int64_t t : {100, 200, 300, 400}) {
        SD a = msg(SID, t, double(t)), b = msg(SID2, t + 1, 0);
        ASSERT_EQ(db->sensor_data_add(a), 0);
        ASSERT_EQ(db->sensor_data_add(b), 0);
    }
    auto rows = day_rows(SID, 200, 300);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ts, 200);
    EXPECT_EQ(rows[1].ts, 300);
    EXPECT_EQ(day_rows(SID, 200, 300, 0).size(), 2u);

    std::optional<int64_t> lo, hi, t;
    EXPECT_TRUE(db->query_oldest_and_newest(SID, lo, hi));
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 400);
    // newest_ts_until(299) gives 200 and oldest_ts_from(301) gives 400; beyond either end the call
    // returns false and empties t.
    EXPECT_TRUE(db->query_newest_ts_until(SID, 299, t));
    EXPECT_EQ(t, 200);
    EXPECT_TRUE(db->query_oldest_ts_from(SID, 301, t));
    EXPECT_EQ(t, 400);
    EXPECT_FALSE(db->query_oldest_ts_from(SID, 401, t));
    EXPECT_FALSE(t.has_value());
    EXPECT_FALSE(db->query_newest_ts_until(SID, 99, t));

    // Presetting lo and hi shows that a failed lookup clears them rather than leaving the old
    // values.
    lo = 1, hi = 2;
    EXPECT_FALSE(db->query_oldest_and_newest(0x81FFFFFF, lo, hi));
    EXPECT_FALSE(lo.has_value());
    EXPECT_FALSE(hi.has_value());
    EXPECT_FALSE(db->query_latest_ts(0x81FFFFFF, t));
}

TEST_F(WSnsDbTest, RandomSampleHoldsAtMost512RowsOfTheRange) {
    // db_commit leaves a transaction open, as RowsBecomeVisibleToOthersOnlyWhenCommitted shows, so
    // the 700 adds all run inside it.
    ASSERT_EQ(db->db_commit(), 0);
    for (int i = 0; i < 700; ++i) {
        SD d = msg(SID, 1000 + i, i);
        ASSERT_EQ(db->sensor_data_add(d), 0);
    }
    // Times 1000 to 1599 cover 600 rows, above the 512 cap, so only 512 come back. Times 1000 to
    // 1099 cover 100 rows, below the cap, so all of them come back.
    auto rows = day_rows(SID, 1000, 1599, 2);
    EXPECT_EQ(rows.size(), 512u);
    for (const SD& d : rows)
        EXPECT_TRUE(*d.ts >= 1000 && *d.ts <= 1599);
    EXPECT_EQ(day_rows(SID, 1000, 1099, 2).size(), 100u);
}

TEST_F(WSnsDbTest, NodeListIsNewestFirstAndFillsTheSeenList) {
    SD a = msg(SID2, 300, 1), b = msg(SID, 500, 1), c = msg(0x81000002, 100, 1);
    for (SD* d : {&a, &b, &c})
        ASSERT_EQ(db->sensor_data_add(*d), 0);
    // Closing and reopening shows that seen_list starts empty and is filled only by the node-list
    // query. That query returns nodes by newest last message (500, 300, 100), while seen_list ends
    // up sorted by sid.
    db.reset();

    db = WSnsDb::open(path, &con);
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->seen_list().empty());
    std::vector<uint32_t> order;
    ASSERT_TRUE(db->query_sorted_sensor_list_newer_first([&](const SD& d) { order.push_back(*d.sid); }));
    EXPECT_EQ(order, (std::vector<uint32_t>{SID, SID2, 0x81000002}));
    EXPECT_EQ(db->seen_list(), (std::vector<uint32_t>{0x81000002, SID, SID2}));
}

TEST_F(WSnsDbTest, KnownNodeAfterRestartKeepsItsDescriptionWithoutAnError) {
    // The description mixes UTF-8, quotes and SQL text. It must come back unchanged as wide
    // characters, and sensor_data must still hold its row afterwards.
    ASSERT_EQ(db->sensor_node_add(SID, "Kitchen \xE5\x8F\xB0\xE6\x89\x80 'x'); DROP TABLE sensor_data;--"),
              0);
    db.reset();
    db = WSnsDb::open(path, &con);
    ASSERT_TRUE(db);

    // The node row already exists from before the restart, so this add must not insert it again;
    // DuplicateNodeIsReportedAsFailure shows that a second insert prints an error.
    SD d = msg(SID, 100, 1);
    EXPECT_EQ(db->sensor_data_add(d), 0);
    EXPECT_TRUE(con.s.empty()) << con.s;
    ORBUTILS::SimpleBuffer<wchar_t> text;
    ASSERT_TRUE(db->query_sid_string(SID, text));
    EXPECT_EQ(std::wstring(text.c_str()), L"Kitchen \x53F0\x6240 'x'); DROP TABLE sensor_data;--");
    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_data"), 1);
    // A sid with no node row gives false.
    EXPECT_FALSE(db->query_sid_string(SID2, text));

    // All descriptions at once, as the node list reads them.
    ASSERT_EQ(db->sensor_node_add(SID2), 0);
    std::vector<std::pair<uint32_t, std::wstring>> all;
    ASSERT_TRUE(db->query_node_descs([&](uint32_t sid, const std::wstring& d) { all.push_back({sid, d}); }));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].first, SID);
    EXPECT_EQ(all[0].second, L"Kitchen \x53F0\x6240 'x'); DROP TABLE sensor_data;--");
    EXPECT_EQ(all[1].first, SID2);
    EXPECT_EQ(all[1].second, L"-no desc--");
}

TEST_F(WSnsDbTest, DuplicateNodeIsReportedAsFailure) {
    ASSERT_EQ(db->sensor_node_add(SID), 0);
    // A second insert of the same sid returns 1, prints the SQLite message after "SQLite
    // exception: " with a CRLF at the end, and keeps that message in last_error.
    EXPECT_EQ(db->sensor_node_add(SID, "again"), 1);
    EXPECT_EQ(con.s.rfind("SQLite exception: ", 0), 0u) << con.s;
    EXPECT_EQ(con.s.substr(con.s.size() - 2), "\r\n");
    EXPECT_FALSE(db->last_error().empty());
}

TEST_F(WSnsDbTest, NodeCheckRestoresMissingNodeRows) {
    SD a = msg(SID, 100, 1), b = msg(SID2, 100, 1);
    ASSERT_EQ(db->sensor_data_add(a), 0);
    ASSERT_EQ(db->sensor_data_add(b), 0);
    {
        // The second connection deletes a node row without the wrapper knowing; sensor_node_check
        // must rebuild the row from the data rows, using the default description.
        SQLite::Database other(path, SQLite::OPEN_READWRITE);
        other.exec("DELETE FROM sensor_node WHERE sid = " + std::to_string(SID2));
    }
    EXPECT_EQ(db->sensor_node_check(), 0);
    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_node"), 2);
    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_node WHERE desc = '-no desc--'"), 2);
}

TEST_F(WSnsDbTest, RejectedMessageIsReportedAndTheNextOneIsStored) {
    SD bad = msg(SID, 100, 1);
    // A missing pkt_type breaks a NOT NULL constraint. The failed add must leave no partial
    // sensor_data or sensor_last row and must not block the next add.
    bad.pkt_type.reset(); // NOT NULL column
    EXPECT_EQ(db->sensor_data_add(bad), 1);
    EXPECT_NE(con.s.find("SQLite exception: "), std::string::npos);
    EXPECT_NE(con.s.find("NOT NULL"), std::string::npos) << con.s;
    SD good = msg(SID, 101, 1);
    EXPECT_EQ(db->sensor_data_add(good), 0) << db->last_error();
    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_data"), 1);
    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_last"), 1);
}

TEST_F(WSnsDbTest, WriteFailsCleanlyWhileAnotherProgramHoldsTheFile) {
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    // BEGIN IMMEDIATE takes the write lock on the other connection, so the add fails with
    // "database is locked". After COMMIT the next add succeeds, and only that row is stored.
    other.exec("BEGIN IMMEDIATE");
    SD a = msg(SID, 100, 1);
    EXPECT_EQ(db->sensor_data_add(a), 1);
    EXPECT_NE(con.s.find("SQLite exception: database is locked"), std::string::npos) << con.s;
    other.exec("COMMIT");
    SD b = msg(SID, 101, 1);
    EXPECT_EQ(db->sensor_data_add(b), 0) << db->last_error();
    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_data"), 1);
}

TEST_F(WSnsDbTest, RowsBecomeVisibleToOthersOnlyWhenCommitted) {
    // Rows added inside the open transaction must not show in count_rows until the next db_commit,
    // which commits and leaves in_transaction true; destroying the wrapper commits the rest.
    ASSERT_EQ(db->db_commit(), 0);
    EXPECT_TRUE(db->in_transaction());
    SD a = msg(SID, 100, 1);
    ASSERT_EQ(db->sensor_data_add(a), 0);
    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_data"), 0);
    ASSERT_EQ(db->db_commit(), 0);
    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_data"), 1);
    SD b = msg(SID, 101, 1);
    ASSERT_EQ(db->sensor_data_add(b), 0);
    db.reset(); // leaving the screen commits
    EXPECT_EQ(count_rows(path, "SELECT count(*) FROM sensor_data"), 2);
}

TEST(WSnsDbOpen, FailsCleanlyWhenTheFileCannotBeOpened) {
    orbtest::TempDir dir;
    // The test covers two failures: a path whose folder is a plain file, and 8192 bytes that are
    // not a database. In both, open must return null, fill why, and print the same text after
    // "SQLite exception: " with a CRLF at the end.
    std::string plain = dir.str() + "/plain";
    std::string junk = dir.str() + "/junk_WSns.sqlite";
    std::ofstream(plain) << "x";
    std::ofstream(junk) << std::string(8192, 'J'); // not a database
    for (const std::string& p : {plain + "/orbbench_WSns.sqlite", junk}) {
        StringOut con;
        std::string why;
        EXPECT_EQ(WSnsDb::open(p, &con, &why), nullptr) << p;
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(con.s, "SQLite exception: " + why + "\r\n");
    }
}

TEST(WSnsCommitCadence, DueOnceEveryTenSecondsAtSecondsEndingInOne) {
    WSnsCommitCadence c;
    std::vector<uint32_t> due;
    // Polling every 7 ms for 35 s, the cadence must fire exactly once in each of seconds 1, 11, 21
    // and 31.
    for (uint32_t ms = 0; ms <= 35000; ms += 7)
        if (c.due(ms)) due.push_back(ms / 1000);
    EXPECT_EQ(due, (std::vector<uint32_t>{1, 11, 21, 31}));

    WSnsCommitCadence slow; // a pass that skips a whole second does not commit twice
    EXPECT_FALSE(slow.due(500));
    // 1200 ms falls in second 1, so it fires. 1900 ms is the same second and 13000 ms is second
    // 13, so neither fires. 21000 ms fires again.
    EXPECT_TRUE(slow.due(1200));
    EXPECT_FALSE(slow.due(1900));
    EXPECT_FALSE(slow.due(13000));
    EXPECT_TRUE(slow.due(21000));
}

TEST_F(WSnsDbTest, AWriterHoldingTheLockMakesWritesFailAfterTheBusyTimeoutNotHang) {
    // The recorder's connection, in the middle of its ten-second transaction.
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    // The Transaction begins on the other connection and its INSERT takes the write lock; the
    // Transaction rolls back when it leaves scope at the end of the test.
    SQLite::Transaction held(other);
    other.exec("INSERT INTO sensor_node VALUES (1, 'held', 0)");
    ASSERT_EQ(db->db_commit(), 0);
    SD d;
    d.sid = 0x82000060;
    d.pkt_type = 6;
    d.value = 21.5;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(db->sensor_data_add(d), 1);
    const auto waited = std::chrono::steady_clock::now() - t0;
    // The add must fail only after waiting about BUSY_TIMEOUT_MS, allowing 100 ms of slack below
    // it.
    EXPECT_GE(waited, std::chrono::milliseconds(WSnsDb::BUSY_TIMEOUT_MS - 100));
    EXPECT_LT(waited, std::chrono::seconds(10)); // fails, never hangs
    EXPECT_NE(db->last_error().find("locked"), std::string::npos) << db->last_error();
}
