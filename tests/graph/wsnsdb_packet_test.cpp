/*
 * Maps radio packets of several kinds to SENSOR_DATA records through WSnsPacket::to_record.
 * cases() builds each payload from raw hex, from hand-laid bytes or through PodComposer, together
 * with whether a record is expected and which fields it holds. The table test parses each payload
 * with newOrbPacket and maps it. It then compares the four value fields with a tolerance and the
 * rest exactly. A ManualClock fixes the time in each test, and the last test stores a mapped
 * record in a temporary database and reads it back.
 */
#include "graph/wsnsdb_packet.h"
#include "protocol/fmt.h"
#include "protocol/fmt_compose.h"
#include "tests/graph/wsnsdb_fixture.h"
#include "util/systime.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

using namespace ORBFMT;
using SD = WSnsDb::SENSOR_DATA;

namespace {

constexpr uint32_t SRC = 0x810A0B0C;

// Reads pairs of hex digits; a trailing odd digit is ignored.
std::vector<uint8_t> hex(const std::string& s) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        v.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return v;
}

// Standard application status: lid 0x78, LQI 117, 0x81000038, time stamp 0x26C9, 3076 mV.
std::vector<uint8_t> status(uint8_t di, uint8_t changed, std::array<uint8_t, 4> ad, uint8_t low) {
    // Bytes 16 to 22 of this fixed header and body are overwritten by the arguments: DI state,
    // changed mask, four AD bytes and the low-bits byte.
    auto p = hex("7881150175810000380026C9000C04220000FFFFFFFFFF");
    p[16] = di;
    p[17] = changed;
    for (int i = 0; i < 4; ++i)
        p[18 + i] = ad[size_t(i)];
    p[22] = low;
    return p;
}

// The bytes match the expected record: LID 5 first, LQI 0x99 at 4, SRC at 5–8 and sequence 0x1234
// at 10–11. State, mask and irq go big-endian into 13–18.
std::vector<uint8_t> ports(uint16_t state, uint16_t mask, uint16_t irq) {
    return {0x05,           0x81,
            0x10,           0x02,
            0x99,           0x81,
            0x0A,           0x0B,
            0x0C,           0x00,
            0x12,           0x34,
            0x00,           uint8_t(state >> 8),
            uint8_t(state), uint8_t(mask >> 8),
            uint8_t(mask),  uint8_t(irq >> 8),
            uint8_t(irq),   0x00};
}

// The composer's LQI 150, sequence 0x0102, SRC and LID 7 are the defaults of base, so expected
// records need only their values.
PodComposer pod(uint8_t kind, bool no_info) {
    return PodComposer(0x81000001, 150, 0x0102, SRC, 7, kind, no_info);
}

SD base(int32_t type, uint32_t sid = SRC, int32_t lid = 7, int32_t lqi = 150, int32_t seq = 0x0102) {
    SD d;
    d.sid = sid;
    d.lid = lid;
    d.lqi = lqi;
    d.pkt_seq = seq;
    d.pkt_type = type;
    return d;
}

// Takes the record by value and returns the edited copy, so status0 stays unchanged for later
// cases.
SD with(SD d, const std::function<void(SD&)>& f) {
    f(d);
    return d;
}

struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    bool recorded;
    SD expect;
};

// Cases with recorded false expect to_record to return false, and their empty record is never
// compared. These are open-close with data information, environment without temperature, motion
// without samples, KIP without data information, the other board kind and the serial bridge.
std::vector<Case> cases() {
    // The status header gives the sid 0x81000038, LID 0x78 and LQI 117, and its time stamp 0x26C9
    // becomes the packet sequence.
    const SD status0 = base(257, 0x81000038, 0x78, 117, 0x26C9);
    return {
        {"status, no inputs used", status(0, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 0), true,
         with(status0,
              [](SD& d) {
                  // All four AD bytes are 0xFF, so none of value1 to value3 or the ADC fields is
                  // set.
                  d.value = 0;
                  d.val_vcc_mv = 3076;
                  d.val_dio = 0;
                  d.val_aux = 0;
              })},
        // AD1 (0x10,1) = 260 mV, AD2 (0x20,0) = 512 mV, AD3 (0x30,0) = 768 mV, AD4 (0x40,3) = 1036 mV.
        {"status, all inputs, AD4 replaces AD3", status(0x85, 0x0C, {0x10, 0x20, 0x30, 0x40}, 0xC1), true,
         with(status0,
              [](SD& d) {
                  d.value = 5;
                  // Each pair gives byte × 16 + low bits × 4 mV: 0x40 × 16 + 3 × 4 = 1036; the
                  // value fields hold volts.
                  d.value1 = 0.260;
                  d.value2 = 0.512;
                  d.value3 = 1.036;
                  d.val_vcc_mv = 3076;
                  d.val_dio = int32_t(0x80000005u);
                  d.val_aux = 0x0C;
                  d.val_adc1_mv = 260;
                  // ADC2 takes AD4's 1036 mV rather than AD3's.
                  d.val_adc2_mv = 1036;
              })},
        {"status, AD3 without AD4", status(0x0F, 0, {0xFF, 0xFF, 0x30, 0xFF}, 0), true,
         with(status0,
              [](SD& d) {
                  // AD3 alone goes into value3 but fills no ADC field.
                  d.value = 15;
                  d.value3 = 0.768;
                  d.val_vcc_mv = 3076;
                  d.val_dio = 15;
                  d.val_aux = 0;
              })},
        {"digital ports", ports(0x0105, 0x01FF, 0x0004), true,
         with(base(259, SRC, 5, 0x99, 0x1234),
              [](SD& d) {
                  // The port state appears both as value and as val_dio; irq goes into val_aux.
                  d.value = 0x0105;
                  d.val_dio = 0x0105;
                  d.val_aux = 0x0004;
              })},
        {"open-close", pod(1, true).volt(3000).u8(0x00, 0x00, 0x82).payload(), true,
         with(base(1),
              [](SD& d) {
                  // Magnet byte 0x82 gives value 2, and val_dio is 0x10000000 plus the byte
                  // without bit 7 shifted by 24.
                  d.value = 2;
                  d.val_vcc_mv = 3000;
                  d.val_dio = int32_t(0x12000000u); // bit 7 of the magnet byte is a separate flag
              })},
        {"open-close with event",
         pod(1, true).volt(3000).u8(0x00, 0x00, 0x01).u32(0x05, 0x21, 0x02ABCDEF).payload(), true,
         with(base(1),
              [](SD& d) {
                  d.value = 1;
                  d.val_vcc_mv = 3000;
                  d.val_dio = 0x11000000;
                  // The event word 0x02ABCDEF splits into ID 0x02 from the top byte and the
                  // parameter from the low 24 bits; 0x21 is its source.
                  d.ev_src = 0x21;
                  d.ev_id = 0x02;
                  d.ev_param = 0xABCDEF;
              })},
        {"open-close with data information",
         pod(1, false).data_info(false).volt(3000).u8(0, 0, 1).payload(),
         false,
         {}},
        {"environment, humidity over 100 %",
         pod(2, true)
             .volt(2900)
             .u16(0x01, 0, {uint16_t(-512)})
             .u16(0x02, 0, {12000})
             .u32(0x03, 0, 70000)
             .payload(),
         true,
         with(base(2),
              [](SD& d) {
                  // −512 hundredths is −5.12 °C, 12000 hundredths of humidity is capped at 100,
                  // and 70000 lux is kept as given.
                  d.value = -5.12;
                  d.value1 = 100.0;
                  d.value2 = 70000;
                  d.val_vcc_mv = 2900;
              })},
        {"environment without humidity and light", pod(2, true).u16(0x01, 0, {2345}).payload(), true,
         with(base(2), [](SD& d) { d.value = 23.45; })},
        {"environment without temperature",
         pod(2, true).volt(2900).u16(0x02, 0, {5000}).payload(),
         false,
         {}},
        // Means in g: x (1000 + 3000) / 2000, y (-500 + 0) / 2000, z (250 + 250) / 2000.
        {"motion",
         pod(3, true)
             .volt(3100)
             .u16(0x04, 0x50, {1000, uint16_t(-500), 250})
             .u16(0x04, 0x51, {3000, 0, 250})
             .payload(),
         true,
         with(base(3),
              [](SD& d) {
                  // Values in g: the two samples' means divided by 1000.
                  d.value = 2.0;
                  d.value1 = -0.25;
                  d.value2 = 0.25;
                  d.val_vcc_mv = 3100;
              })},
        {"motion without samples", pod(3, true).volt(3100).payload(), false, {}},
        {"KIP",
         pod(5, false)
             .data_info(false)
             .volt(3200)
             .u16(0x30, 0x01, {1500})
             .u8(0, 0, 0)
             .u16(0x04, 0x10, {-1000 & 0xFFFF, 0, 1000})
             .payload(),
         true,
         with(base(5),
              [](SD& d) {
                  // Acceleration in thousandths of g becomes −1.0, 0 and 1.0; the 0x30 field gives
                  // ADC1 1500 mV, and magnet byte 0 gives 0x10000000.
                  d.value = -1.0;
                  d.value1 = 0.0;
                  d.value2 = 1.0;
                  d.val_vcc_mv = 3200;
                  d.val_adc1_mv = 1500;
                  d.val_dio = 0x10000000;
              })},
        {"KIP with event, no ADC1 or magnet",
         pod(5, false)
             .data_info(true)
             .volt(3200)
             .u16(0x04, 0x10, {10, 20, 30})
             .u32(0x05, 0x03, 0x07000001)
             .payload(),
         true,
         with(base(5),
              [](SD& d) {
                  // 10, 20 and 30 thousandths of g. The event word 0x07000001 gives ID 7 and
                  // parameter 1 from source 3, and without a magnet byte val_dio stays absent.
                  d.value = 0.01;
                  d.value1 = 0.02;
                  d.value2 = 0.03;
                  d.val_vcc_mv = 3200;
                  d.ev_src = 3;
                  d.ev_id = 7;
                  d.ev_param = 1;
              })},
        {"KIP without data information",
         pod(5, true).volt(3200).u16(0x04, 0x10, {1, 2, 3}).payload(),
         false,
         {}},
        {"LUMO",
         pod(6, false)
             .data_info(false)
             .volt(3300)
             .u16(0x30, 0x01, {800})
             .u8(0, 0, 3)
             .u16(0x01, 0, {2550})
             .u16(0x02, 0, {10500})
             .payload(),
         true,
         with(base(6),
              [](SD& d) {
                  // 2550 hundredths is 25.5 °C, 10500 is capped at 100, and magnet byte 3 gives
                  // 0x13000000.
                  d.value = 25.5;
                  d.value1 = 100.0;
                  d.val_vcc_mv = 3300;
                  d.val_adc1_mv = 800;
                  d.val_dio = 0x13000000;
              })},
        {"LUMO, temperature only", pod(6, false).data_info(false).u16(0x01, 0, {-1 & 0xFFFF}).payload(), true,
         with(base(6), [](SD& d) { d.value = -0.01; })},
        {"sensor board of another kind", pod(4, true).volt(3000).payload(), false, {}},
        {"serial bridge", hex("05A033810203040000000099000201FF"), false, {}},
    };
}

} // namespace

TEST(WSnsPacket, EveryPacketKindGivesItsRecord) {
    // A fixed clock for every mapping in the loop.
    ORBSYS::ManualClock clock(5000);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto pkt = newOrbPacket(c.payload.data(), uint16_t(c.payload.size()));
        ASSERT_TRUE(pkt);
        ASSERT_TRUE(pkt->is_valid());
        SD rec;
        rec.ev_id = 99; // the mapping starts from a fresh record
        EXPECT_EQ(WSnsPacket::to_record(*pkt, rec), c.recorded);
        if (!c.recorded) continue;
        // Decimal fractions are compared with a tolerance, everything else exactly.
        for (auto f : {&SD::value, &SD::value1, &SD::value2, &SD::value3}) {
            ASSERT_EQ((rec.*f).has_value(), (c.expect.*f).has_value());
            if ((rec.*f).has_value()) {
                EXPECT_NEAR(*(rec.*f), *(c.expect.*f), 1e-9);
            }
            // The checked values are copied over, so the equality below compares only the
            // remaining fields exactly.
            rec.*f = c.expect.*f;
        }
        EXPECT_EQ(rec, c.expect);
    }
}

TEST(WSnsPacket, FailedParseIsNotRecorded) {
    ORBSYS::ManualClock clock(5000);
    auto p = pod(2, true).u16(0x01, 0, {2345}).payload();
    p.back() ^= 0xFF; // CRC
    // The packet kind is passed explicitly; the packet still builds, and to_record rejects it.
    auto pkt = newOrbPacket(p.data(), uint16_t(p.size()), PKT_POD);
    ASSERT_TRUE(pkt);
    SD rec;
    EXPECT_FALSE(WSnsPacket::to_record(*pkt, rec));
}

TEST(WSnsPacket, MappedEnvironmentMessageIsStoredWithHumidityCapped) {
    ORBSYS::ManualClock clock(5000);
    wsnstest::TzScope tz("Asia/Tokyo");
    orbtest::TempDir dir;
    auto db = WSnsDb::open(WSnsDb::db_path(dir.str(), "orbbench"));
    ASSERT_TRUE(db);
    auto p = pod(2, true).volt(2900).u16(0x01, 0, {2100}).u16(0x02, 0, {12000}).payload();
    auto pkt = newOrbPacket(p.data(), uint16_t(p.size()));
    SD rec;
    ASSERT_TRUE(WSnsPacket::to_record(*pkt, rec));
    // A store failure prints the store's last error.
    ASSERT_EQ(db->sensor_data_add(rec), 0) << db->last_error();

    std::vector<SD> rows;
    // The query spans the record's own second, from ts to ts inclusive.
    ASSERT_TRUE(db->query_sensor_data(SRC, *rec.ts, *rec.ts, [&](const SD& d) { rows.push_back(d); }));
    ASSERT_EQ(rows.size(), 1u);
    // 12000 hundredths of humidity was stored as the capped 100.
    EXPECT_EQ(rows[0].value1, 100.0);
    EXPECT_EQ(rows[0].value, 21.0);
    // No light field was sent, so value2 stays absent after the round trip.
    EXPECT_FALSE(rows[0].value2.has_value());
}
