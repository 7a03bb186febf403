/*
 * Checks the day navigation and loading helpers against a real temporary sensor database. Each
 * test sets its time zone with TzScope, opens the store and writes records through add. It then
 * moves a Date with prev_data_day, next_data_day and latest_data_day, and fills the shared Bins
 * with load_day or load_preview. Day edges are local midnights, so the same wall times land on
 * different epochs in each zone.
 */
#include "graph/wsns_load.h"
#include "tests/graph/wsnsdb_fixture.h"

#include <gtest/gtest.h>

using namespace WSnsView;
using namespace wsnstest;

namespace {

constexpr uint32_t SID = 0x8201ABCD;

class WSnsLoadTest : public ::testing::Test {
  protected:
    // Called after the test's TzScope; the store writes its messages into con, so a failed open
    // prints them.
    void open_db() {
        db = WSnsDb::open(WSnsDb::db_path(dir.str(), "orbbench"), &con);
        ASSERT_TRUE(db) << con.s;
    }
    // Wall time goes through local_epoch, so it is read in the zone set by the test; each record
    // goes to both the data table and the last-value entry of SID.
    void add(int y, int mo, int d, int h, int mi, int s, double v) {
        SD r = msg(SID, local_epoch(y, mo, d, h, mi, s), v);
        ASSERT_EQ(db->sensor_data_add(r), 0) << con.s;
        ASSERT_EQ(db->sensor_last_add_or_update(SID, r), 0) << con.s;
    }
    orbtest::TempDir dir;
    StringOut con;
    std::unique_ptr<WSnsDb> db;
    Bins b;
};

TEST_F(WSnsLoadTest, DayButtonsReachTheDaysEdgesAndStayWhenNothingIsFound) {
    TzScope tz("UTC");
    open_db();
    // One record at each edge of a day: the last second of Jan 30, noon of Jan 31 and the first
    // second of Feb 1.
    add(2024, 1, 30, 23, 59, 59, 1.0);
    add(2024, 1, 31, 12, 0, 0, 20.0);
    add(2024, 2, 1, 0, 0, 0, 3.0);
    Date d{2024, 1, 31};
    ASSERT_TRUE(prev_data_day(*db, SID, d));
    EXPECT_EQ(d, (Date{2024, 1, 30}));
    // No earlier day has data, so the call returns false and leaves d on Jan 30.
    EXPECT_FALSE(prev_data_day(*db, SID, d));
    EXPECT_EQ(d, (Date{2024, 1, 30}));
    ASSERT_TRUE(next_data_day(*db, SID, d));
    EXPECT_EQ(d, (Date{2024, 1, 31}));
    ASSERT_TRUE(next_data_day(*db, SID, d));
    EXPECT_EQ(d, (Date{2024, 2, 1}));
    EXPECT_FALSE(next_data_day(*db, SID, d));
    Date none{2024, 5, 5};
    // SID + 1 has no records: false, and the date is left as given.
    EXPECT_FALSE(latest_data_day(*db, SID + 1, none));
    EXPECT_EQ(none, (Date{2024, 5, 5}));
    ASSERT_TRUE(latest_data_day(*db, SID, d));
    EXPECT_EQ(d, (Date{2024, 2, 1}));

    EXPECT_EQ(load_day(*db, b, SID, {2024, 1, 31}), 1);
    // Noon falls in column 225 because a level-1 slot covers 192 s: 43200 / 192 = 225.
    EXPECT_EQ(b.count(225), 1u);
    EXPECT_EQ(b.non_empty(), 1);

    Date p{0, 0, 0}; // preview of "today" long after the last record: the newest day instead
    EXPECT_EQ(load_preview(*db, b, SID, p, local_epoch(2024, 6, 1, 10)), 1);
    EXPECT_EQ(p, (Date{2024, 2, 1}));
    // The only record of Feb 1 is at midnight, hence slot 0.
    EXPECT_EQ(b.count(0), 1u);
}

TEST_F(WSnsLoadTest, BerlinDaysStartAtTheTrueMidnight) {
    TzScope tz("Europe/Berlin");
    open_db();
    add(2024, 7, 15, 0, 0, 0, 1.0);
    add(2024, 7, 15, 12, 0, 0, 2.0);
    add(2024, 3, 31, 3, 0, 0, 3.0);
    add(2024, 4, 1, 0, 0, 0, 4.0);
    add(2024, 10, 27, 22, 30, 0, 5.0);
    add(2024, 10, 27, 23, 30, 0, 6.0);
    EXPECT_EQ(load_day(*db, b, SID, {2024, 7, 15}), 2);
    // Midnight of Jul 15 in summer time is 22:00 UTC the day before: 2024-07-15 00:00 UTC is
    // 1721001600, minus 7200 gives 1720994400.
    EXPECT_EQ(b.start(), 1720994400);
    EXPECT_EQ(b.count(0), 1u);
    EXPECT_EQ(b.count(225), 1u);
    EXPECT_EQ(load_day(*db, b, SID, {2024, 3, 31}), 1); // 23-hour day: not the next day's first row
    // 25-hour day: the 86 400-s geometry from midnight ends at 23:00; 23:30 is only in the CSV.
    EXPECT_EQ(load_day(*db, b, SID, {2024, 10, 27}), 1);
    Date d{2024, 7, 15};
    ASSERT_TRUE(next_data_day(*db, SID, d));
    // Moving on from Jul 15 skips the empty days up to Oct 27; the March and April records lie
    // behind.
    EXPECT_EQ(d, (Date{2024, 10, 27}));
    ASSERT_TRUE(prev_data_day(*db, SID, d));
    EXPECT_EQ(d, (Date{2024, 7, 15}));
}

} // namespace
