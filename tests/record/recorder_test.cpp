// The recorder's data path: frames in, rows, JSON lines and publications out.
#include "protocol/fmt_compose.h"
#include "protocol/sercmd_ascii.h"
#include "tests/graph/wsnsdb_fixture.h"
#include "tools/record/message_json.h"
#include "tools/record/mqtt_client.h"
#include "tools/record/outbox.h"
#include "tools/record/recorder.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace ORBREC;
using nlohmann::json;
using ORBSERCMD::ascii_frame;

namespace {

// Turns a hex string into bytes, two digits at a time. Because the loop needs i + 1 < size, a
// trailing odd digit is dropped. A pair that is not hex makes std::stoul throw, which fails the
// test.
std::vector<uint8_t> hex(const std::string& s) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        v.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return v;
}

// Standard application: lid 0x78, LQI 117, 0x81000038, time stamp 0x26C9, 3076 mV, no inputs.
const std::string STD = ascii_frame(hex("7881150175810000380026C9000C04220000FFFFFFFFFF"));
// Open-close board in its real form (no data information), magnet state 2, 3000 mV.
const std::string MAG = ascii_frame(
    ORBFMT::PodComposer(0x81000001, 150, 0x0102, 0x82000010, 7, 1, true).volt(3000).u8(0, 0, 2).payload());
// Builds a wire frame from 0x81000077 that carries the two data bytes 0x41 and 0x42. The JSON test
// expects those bytes back as the text "4142", and a publish topic keyed by this source address.
std::string bridge() {
    ORBFMT::DataAppWIRE w;
    w.u8lid_src = 3;
    w.u8cmd = 0xA0;
    w.u32addr_src = 0x81000077;
    w.u32addr_dst = 0x80000000;
    w.u8lqi = 90;
    const uint8_t d[] = {0x41, 0x42};
    for (uint8_t b : d)
        w.data.push_back(b);
    return ascii_frame(ORBFMT::compose_wire(w));
}

// Publisher that only keeps each topic and payload in call order. Tests can then count
// publications and compare their payloads with the JSON lines.
struct Sent : IPublisher {
    std::vector<std::pair<std::string, std::string>> msgs;
    void publish(const std::string& t, const std::string& p) override { msgs.emplace_back(t, p); }
};

// Fixed receive time with a fraction of 250000000 ns. It is expected as ".250" in the ISO text,
// and its tv_sec alone is expected as the stored row time.
const struct timespec RX = {1706706309, 250000000}; // 2024-01-31 13:05:09.250 UTC

} // namespace

// All three frames arrive in one feed call, and the output is read back as one JSON object per
// line. Lines and publications follow the order of the frames in the buffer. Each topic is
// prefix/sid/kind with the sid as eight upper-case hex digits. The open-close frame is published
// under 82000010, the composer's second address, not its first.
TEST(RecordJson, KindsFieldsAndTime) {
    wsnstest::TzScope tz("UTC");
    Sent pub;
    std::ostringstream out;
    // No database is given here, yet the std line still reports stored true. The bridge line
    // reports false. So "stored" follows the kind of message, not whether a database is attached.
    Recorder rec({nullptr, &out, &pub, "bench1"});
    const std::string all = STD + MAG + bridge();
    rec.feed(reinterpret_cast<const uint8_t*>(all.data()), all.size(), RX);
    std::vector<json> lines;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);)
        lines.push_back(json::parse(l));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["kind"], "std");
    EXPECT_EQ(lines[0]["sid"], 0x81000038u);
    EXPECT_EQ(lines[0]["pkt_seq"], 0x26C9);
    EXPECT_EQ(lines[0]["val_vcc_mv"], 3076);
    EXPECT_EQ(lines[0]["rx_time"], "2024-01-31T13:05:09.250+00:00");
    EXPECT_TRUE(lines[0]["stored"]);
    EXPECT_EQ(lines[1]["kind"], "mag");
    EXPECT_EQ(lines[1]["value"], 2.0);
    EXPECT_EQ(lines[1]["pkt_seq"], 0x0102);
    EXPECT_EQ(lines[2]["kind"], "bridge");
    EXPECT_EQ(lines[2]["data"], "4142");
    EXPECT_FALSE(lines[2]["stored"]);
    ASSERT_EQ(pub.msgs.size(), 3u);
    EXPECT_EQ(pub.msgs[0].first, "bench1/81000038/std");
    EXPECT_EQ(pub.msgs[1].first, "bench1/82000010/mag");
    EXPECT_EQ(pub.msgs[2].first, "bench1/81000077/bridge");
    // The published payload parses to the same object as the matching JSON line, so both outputs
    // carry identical fields.
    EXPECT_EQ(json::parse(pub.msgs[1].second), lines[1]);
}

TEST(RecordJson, TimeCarriesTheLocalOffset) {
    wsnstest::TzScope tz("Asia/Tokyo");
    // iso8601 writes the offset of the local zone set by TzScope. The same instant reads 13:05:09
    // at +00:00 and 22:05:09 at +09:00.
    EXPECT_EQ(iso8601(RX), "2024-01-31T22:05:09.250+09:00");
}

// Feeding one byte per call checks that partial frames are carried across calls. The noise line
// and the altered frame make the two malformed counts. The frame with an unknown payload passes
// its checksum, so it counts as received, but it is neither stored nor published.
TEST(Recorder, SplitInputBadFramesAndStoredRows) {
    wsnstest::TzScope tz("UTC");
    orbtest::TempDir dir;
    auto db = WSnsDb::open((dir.path() / "r.sqlite").string());
    ASSERT_TRUE(db);
    db->db_commit();
    Sent pub;
    Recorder rec({db.get(), nullptr, &pub, "p"});
    std::string bad = STD;
    // The frame ends in CR LF, so size - 4 is the first of the two checksum digits. Swapping it
    // between '0' and '1' always changes the checksum.
    bad[bad.size() - 4] = bad[bad.size() - 4] == '0' ? '1' : '0'; // checksum digit
    const std::string unknown = ascii_frame(hex("0102FD"));       // valid frame, payload no decoder knows
    const std::string all = STD + "noise\r\n" + bad + MAG + unknown + bridge();
    for (char c : all) // one byte at a time
        rec.feed(reinterpret_cast<const uint8_t*>(&c), 1, RX);
    EXPECT_EQ(rec.counts().received, 4u); // good checksums: STD, MAG, unknown, bridge
    EXPECT_EQ(rec.counts().malformed, 2u);
    EXPECT_EQ(rec.counts().stored, 2u); // bridge messages are not sensor rows
    EXPECT_EQ(pub.msgs.size(), 3u);     // nothing malformed is published
    // The file is reopened through a second connection only after finish, and both expected rows
    // are read from it.
    rec.finish();
    SQLite::Database check((dir.path() / "r.sqlite").string());
    EXPECT_EQ(check.execAndGet("SELECT count(*) FROM sensor_data").getInt(), 2);
    // 2181038096 is 0x82000010, the open-close frame's sid. Its ts column holds RX.tv_sec, with
    // the fraction dropped.
    EXPECT_EQ(check.execAndGet("SELECT ts FROM sensor_data WHERE sid = 2181038096").getInt64(), RX.tv_sec);
}

// Trace: pushing "0" to "4" into room for three drops "0" and "1". "2" goes as id 10 and "3" as id
// 11, and the in-flight window of two is then full. Acking 11 counts one. After connection_lost,
// "2" goes again as id 12, and the late ack of 10 matches nothing. Acking 12 leaves only "4".
TEST(Outbox, KeepsTheNewestWhenFullAndResendsAfterALostConnection) {
    Outbox box(3, 2);
    for (int i = 0; i < 5; ++i)
        box.push("t", std::to_string(i));
    EXPECT_EQ(box.dropped, 2u);
    auto* a = box.next_to_send();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->payload, "2");
    box.sent(*a, 10);
    auto* b = box.next_to_send();
    box.sent(*b, 11);
    EXPECT_EQ(box.next_to_send(), nullptr); // window of two in flight
    box.acked(11);                          // out of order
    EXPECT_EQ(box.published, 1u);
    box.connection_lost();
    auto* again = box.next_to_send();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payload, "2"); // the unacknowledged one goes again, first
    box.sent(*again, 12);
    box.acked(10); // an answer to the old id counts for nothing
    EXPECT_EQ(box.published, 1u);
    box.acked(12);
    EXPECT_EQ(box.next_to_send()->payload, "4");
    EXPECT_EQ(box.size(), 1u);
}

TEST(MqttOptions, HostAndPort) {
    struct {
        const char* in;
        bool ok;
        const char* host;
        int port;
    } cases[] = {{"localhost", true, "localhost", 1883},
                 {"127.0.0.1:1999", true, "127.0.0.1", 1999},
                 {"[::1]:8883", true, "::1", 8883},
                 {"[::1]", true, "::1", 1883},
                 {"host:0", false, "", 0},
                 {"host:x", false, "", 0},
                 {":1883", false, "", 0},
                 {"[::1", false, "", 0}};
    for (auto& c : cases) {
        std::string h;
        // Inputs without a port expect 1883, the value p holds before the call. Host and port are
        // compared only when parsing succeeds.
        int p = 1883;
        EXPECT_EQ(parse_host_port(c.in, h, p), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(h, c.host) << c.in;
            EXPECT_EQ(p, c.port) << c.in;
        }
    }
}
