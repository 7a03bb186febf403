/*
 * Tests WSnsCsv against a real WSnsDb in a temporary folder. write_day renders one local calendar
 * day of one node as CSV onto any ostream. export_day writes that output to a named file in the
 * log directory and passes the path to xdg-open. TzScope fixes the time zone, so day boundaries
 * and printed times are local. The last test covers node descriptions in the same database.
 */
#include "firmware/cwd.h"
#include "graph/wsns_csv.h"
#include "tests/graph/wsnsdb_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace wsnstest;
using SD = WSnsDb::SENSOR_DATA;

namespace {

constexpr uint32_t SID = 0x82000060;

// 25 columns, so every data row has 24 commas.
const char* const HEADER = "ct,sid,ts,date,ts_msec,year,month,day,hour,lid,lqi,pkt_seq,pkt_type,value,value1,"
                           "value2,value3,val_vcc_mv,val_dio,val_adc1_mv,val_adc2_mv,val_aux,ev_src,ev_id,"
                           "ev_param\n";

class WSnsCsvTest : public ::testing::Test {
  protected:
    void open_db() {
        // con collects the store's error text, which is printed when a step fails.
        db = WSnsDb::open(WSnsDb::db_path(dir.str(), "orbbench"), &con);
        ASSERT_TRUE(db) << con.s;
    }
    void add(SD d) { ASSERT_EQ(db->sensor_data_add(d), 0) << con.s; }
    std::string day(int y, int m, int d, bool* ok = nullptr) {
        std::ostringstream os;
        // The output is returned even when writing failed; ok, when given, receives the result.
        bool r = WSnsCsv::write_day(*db, SID, y, m, d, os);
        if (ok) *ok = r;
        return os.str();
    }
    static std::vector<std::string> lines(const std::string& s) {
        std::vector<std::string> v;
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);)
            v.push_back(l);
        return v;
    }

    orbtest::TempDir dir;
    StringOut con;
    std::unique_ptr<WSnsDb> db;
};

TEST_F(WSnsCsvTest, HeaderRowsTypesAndNulls) {
    TzScope tz("UTC");
    open_db();
    SD d = msg(SID, local_epoch(2024, 1, 31, 13, 5, 9), 21.5, 6);
    d.ts_msec = 250;
    d.lid = 6;
    d.lqi = 120;
    d.pkt_seq = 7;
    d.value1 = 45.2;
    d.val_vcc_mv = 3050;
    d.val_dio = 268435456;
    d.val_adc1_mv = 800;
    add(d);
    SD e = msg(SID, local_epoch(2024, 1, 31, 13, 5, 10), -3.25, 257);
    e.val_dio = int32_t(0x8000000Fu);
    add(e);
    add(msg(SID, local_epoch(2024, 1, 30, 23, 59, 59), 1.0)); // the day before
    add(msg(SID + 1, local_epoch(2024, 1, 31, 12), 1.0));     // another node

    bool ok = false;
    std::string out = day(2024, 1, 31, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    auto l = lines(out);
    // Only SID's rows from Jan 31 appear. The row from the day before and the one from another
    // node are left out, and ct numbers the rows from 1.
    ASSERT_EQ(l.size(), 3u) << out;
    EXPECT_EQ(l[0] + "\n", HEADER);
    // sid prints as 0x plus 8 hex digits and values with three decimals; unset fields stay empty.
    EXPECT_EQ(l[1], "1,0x82000060,1706706309,2024/01/31 13:05:09,250,2024,1,31,13,6,120,7,6,21.500,45.200,,,"
                    "3050,268435456,800,,,,,");
    EXPECT_EQ(std::count(l[1].begin(), l[1].end(), ','), 24);
    EXPECT_EQ(l[2].substr(0, 45), "2,0x82000060,1706706310,2024/01/31 13:05:10,0");
    // 0x8000000F read as int32 prints as -2147483633.
    EXPECT_NE(l[2].find(",-3.250,,,,,-2147483633,"), std::string::npos) << l[2];

    EXPECT_EQ(day(2024, 2, 1, &ok), HEADER); // empty day: header only
    EXPECT_TRUE(ok);
}

TEST_F(WSnsCsvTest, BerlinDaysFollowSummerTime) {
    TzScope tz("Europe/Berlin");
    // Midnight on Jul 15 at UTC+2. Mar 31 lasts 23 h (82800 s) and Oct 27 lasts 25 h (90000 s).
    EXPECT_EQ(local_midnight(2024, 7, 15), 1720994400);
    EXPECT_EQ(local_midnight(2024, 4, 1) - local_midnight(2024, 3, 31), 82800);
    EXPECT_EQ(local_midnight(2024, 10, 28) - local_midnight(2024, 10, 27), 90000);
    open_db();
    add(msg(SID, local_epoch(2024, 10, 27, 23, 30), 1.0));
    add(msg(SID, local_epoch(2024, 3, 31, 3, 0), 2.0));
    add(msg(SID, local_epoch(2024, 4, 1, 0, 0), 3.0));
    add(msg(SID, local_epoch(2024, 7, 15, 0, 0), 4.0));
    add(msg(SID, local_epoch(2024, 7, 14, 23, 59, 59), 5.0));

    // Each day yields exactly one row: 23:30 in the long October day still belongs to Oct 27, and
    // Jul 14 23:59:59 stays out of Jul 15.
    auto oct = lines(day(2024, 10, 27));
    ASSERT_EQ(oct.size(), 2u);
    EXPECT_NE(oct[1].find(",2024/10/27 23:30:00,"), std::string::npos) << oct[1];
    auto mar = lines(day(2024, 3, 31));
    ASSERT_EQ(mar.size(), 2u);
    EXPECT_NE(mar[1].find(",2024/03/31 03:00:00,"), std::string::npos) << mar[1];
    auto jul = lines(day(2024, 7, 15));
    ASSERT_EQ(jul.size(), 2u);
    EXPECT_NE(jul[1].find(",2024/07/15 00:00:00,"), std::string::npos) << jul[1];
}

// A stream that refuses everything after the first `n` lines.
struct FailAfter : std::streambuf {
    int lines_left;
    std::string got;
    explicit FailAfter(int n) : lines_left(n) {}
    int_type overflow(int_type c) override {
        // No put area is set, so every character comes through overflow; returning eof sets badbit
        // on the ostream.
        if (lines_left <= 0) return traits_type::eof();
        got += char(c);
        if (c == '\n') --lines_left;
        return c;
    }
};

TEST_F(WSnsCsvTest, FailedStreamStopsAndKeepsTheLinesSoFar) {
    TzScope tz("UTC");
    open_db();
    for (int i = 0; i < 5; ++i)
        add(msg(SID, local_epoch(2024, 1, 31, 10, 0, i), i));
    FailAfter buf(3);
    std::ostream os(&buf);
    std::string why;
    EXPECT_FALSE(WSnsCsv::write_day(*db, SID, 2024, 1, 31, os, &why));
    EXPECT_FALSE(why.empty());
    auto l = lines(buf.got);
    // The header line and rows 1 and 2 got through; writing stopped at the first refused line.
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[2].substr(0, 2), "2,");
}

TEST_F(WSnsCsvTest, ExportWritesTheLogFileReplacesItAndHandsItToTheOpener) {
    TzScope tz("UTC");
    open_db();
    add(msg(0x8201ABCD, local_epoch(2024, 1, 31, 12), 20.0));
    add(msg(0x8201ABCD, local_epoch(2024, 1, 31, 13), 21.0));
    fs::create_directory(dir.path() / "bin");
    fs::create_directory(dir.path() / "log");
    fs::path opener = dir.path() / "bin" / "xdg-open";
    // The fake opener appends its first argument to opened.txt, and putting its folder first in
    // PATH makes it the one xdg-open finds.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << (dir.path() / "opened.txt").string()
                          << "\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir.path() / "bin").string() + ":" + old_path).c_str(), 1);
    ORB::the_cwd._dir_log.clear();
    ORB::the_cwd._dir_log << (dir.path() / "log").string().c_str();

    std::ostringstream err;
    std::string path;
    EXPECT_TRUE(WSnsCsv::export_day(db.get(), 0x8201ABCD, 2024, 1, 31, err, &path));
    // The name is WSns_, the node's 8 hex digits and the date, in the log directory.
    fs::path want = dir.path() / "log" / "WSns_8201ABCD_2024-01-31.csv";
    EXPECT_EQ(fs::path(path), want);
    auto size1 = fs::file_size(want);
    // A longer file first: the export must replace it, not write over its start.
    std::ofstream(want) << std::string(size1 * 3, 'x');
    EXPECT_TRUE(WSnsCsv::export_day(db.get(), 0x8201ABCD, 2024, 1, 31, err, &path));
    EXPECT_EQ(fs::file_size(want), size1);
    std::ifstream in(dir.path() / "opened.txt");
    std::string rec((std::istreambuf_iterator<char>(in)), {});
    // One opener call per export, each with the full path.
    EXPECT_EQ(rec, want.string() + "\n" + want.string() + "\n");
    EXPECT_EQ(err.str(), "");

    EXPECT_FALSE(WSnsCsv::export_day(nullptr, 0x8201ABCD, 2024, 2, 1, err));
    EXPECT_FALSE(fs::exists(dir.path() / "log" / "WSns_8201ABCD_2024-02-01.csv"));
    // A null database fails without creating a file and reports the error under that function's
    // name.
    EXPECT_NE(err.str().find("SCR_WSNS_DB::export_sensor_data_day(): "), std::string::npos);
    // PATH and the log directory are put back for the tests that follow.
    setenv("PATH", old_path.c_str(), 1);
    ORB::the_cwd._dir_log.clear();
}

TEST_F(WSnsCsvTest, NodeDescriptionIsSetAndControlCharactersRefused) {
    TzScope tz("UTC");
    open_db();
    ORBUTILS::SimpleBuffer<wchar_t> text;
    EXPECT_EQ(db->set_node_desc(SID, "Kitchen"), 0);
    ASSERT_TRUE(db->query_sid_string(SID, text));
    EXPECT_EQ(std::wstring(text.begin(), text.end()), L"Kitchen");
    // Adding data for a node that already has a description leaves a single sensor_node row, as
    // the count at the end checks.
    add(msg(SID, local_epoch(2024, 1, 31, 12), 1.0)); // the node is already known: no second row
    EXPECT_EQ(db->set_node_desc(SID, "Hall \xE5\xBB\x8A"), 0);
    EXPECT_EQ(db->set_node_desc(SID, "bad\033[2J"), 1);
    // An ESC sequence or a DEL byte is refused with 1, and the earlier description is kept.
    EXPECT_EQ(db->set_node_desc(SID, "bad\x7f"), 1);
    ASSERT_TRUE(db->query_sid_string(SID, text));
    EXPECT_EQ(std::wstring(text.begin(), text.end()), L"Hall 廊");
    // The store is closed before count_rows reads the file on its own.
    db.reset();
    EXPECT_EQ(count_rows(WSnsDb::db_path(dir.str(), "orbbench"), "SELECT COUNT(*) FROM sensor_node"), 1);
}

} // namespace
