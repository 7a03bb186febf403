/*
 * Exercises the POD packet parser: packets are built either by hand from hex or with PodComposer
 * through board(), parsed with OrbPacketPod::parse, then checked field by field, through
 * store_data queries, or by extracting into per-board result structs with operator>>. A parse
 * returns PKT_POD on success and 0 on rejection. In the tested rejections the raw header fields
 * are still filled, while get_tick and get_addr read zero. The cases cover CRC and length checks,
 * inline versus heap record storage, event and data-information handling, query matching, and how
 * each board's result struct fills its presence mask.
 */
#include "hex.h"
#include "protocol/fmt_compose.h"
#include "protocol/fmt_pod.h"
#include "util/checksum.h"
#include "util/systime.h"

#include <gtest/gtest.h>

using namespace ORBFMT;

namespace {
// Receiver and source addresses shared by every composed packet, so tests can compare the parsed
// source against SRC.
constexpr uint32_t RCV = 0x81000001, SRC = 0x82000002;

// Fixes every header value except the board type and the no-data-information flag, so each test
// varies only what it checks.
PodComposer board(uint8_t pcb, bool no_datainfo = false) {
    return PodComposer(RCV, 0x5A, 0x0102, SRC, 0x07, pcb, no_datainfo);
}

// Keeps the bytes next to the packet so a later test can parse the same buffer again, as
// RecordStorageInternalOrHeap does with at32.bytes.
struct Parsed {
    std::vector<uint8_t> bytes;
    OrbPacketPod pkt;
    // The return of parse: PKT_POD when accepted, 0 when rejected.
    int rc = 0;
    explicit Parsed(std::vector<uint8_t> b) : bytes(std::move(b)) {
        rc = pkt.parse(bytes.data(), uint16_t(bytes.size()));
    }
};

// Filler bytes 1, 2, 3, and so on, so the last byte of a record equals its length and is easy to
// check.
std::vector<uint8_t> raw(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i + 1);
    return v;
}
} // namespace

// The packet is written by hand here instead of composed, so the wire layout itself is checked
// rather than the composer's own idea of it.
TEST(PodPacket, WireLayoutByHand) {
    ORBSYS::ManualClock clock;
    // Header, then: data information (no event), supply 3.3 V, temperature -5.25 degC.
    auto p = hex("8100000178000982000002"
                 "07"
                 "80"
                 "02"
                 "03"
                 "033400030001FF"
                 "01300802"
                 "0CE4"
                 "01010002"
                 "FDF3");
    // The CRC8 of everything before it becomes the last byte; BadCrcIsRejectedButHeaderIsRead
    // shows a wrong value here makes the packet unrecognised.
    p.push_back(ORBUTILS::CRC8_u8Calc(p.data(), p.size()));
    ASSERT_EQ(identify_packet_type(p.data(), uint16_t(p.size())), PKT_POD);
    OrbPacketPod pkt;
    ASSERT_EQ(pkt.parse(p.data(), uint16_t(p.size())), PKT_POD);
    EXPECT_EQ(pkt.u32addr_rcv, 0x81000001u);
    EXPECT_EQ(pkt.u8lqi, 0x78);
    EXPECT_EQ(pkt.u16seq, 0x0009);
    EXPECT_EQ(pkt.u32addr_src, 0x82000002u);
    EXPECT_EQ(pkt.u8lid, 0x07);
    EXPECT_EQ(pkt.u8pcb, POD_AMB);
    EXPECT_FALSE(pkt.b_no_datainfo);
    // Three records: data information, supply voltage and temperature.
    EXPECT_EQ(pkt.u8rec_count, 3);
    EXPECT_EQ(pkt.get_volt(), 3300);
    EXPECT_EQ(pkt.get_addr(), 0x82000002u);
    EXPECT_EQ(pkt.get_lid(), 0x07);
    EXPECT_EQ(pkt.get_lqi(), 0x78);
    EXPECT_FALSE(pkt.b_has_event);
    EXPECT_EQ(pkt.u8info0, 0x00);
    EXPECT_EQ(pkt.u8info1, 0x01);
    EXPECT_EQ(pkt.u8info2, 0xFF);
    PodAmb amb;
    pkt >> amb;
    // Only voltage and temperature are present. The missing humidity and illuminance read as
    // all-ones values.
    EXPECT_EQ(amb.u32mask, 0b0011u);
    EXPECT_EQ(amb.i16temp, -525);
    EXPECT_EQ(amb.u16hum, 0xFFFF);
    EXPECT_EQ(amb.u32lux, 0xFFFFFFFFu);
}

// A bad CRC rejects the packet, but the header and record walk still run, so raw fields are filled
// while the accessors stay at zero.
TEST(PodPacket, BadCrcIsRejectedButHeaderIsRead) {
    ORBSYS::ManualClock clock;
    auto b = board(POD_AMB).data_info(false).volt(3000).payload();
    b.back() ^= 0x55;
    EXPECT_EQ(identify_packet_type(b.data(), uint16_t(b.size())), PKT_ERROR);
    Parsed p(b);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.pkt.get_tick(), 0u);
    EXPECT_EQ(p.pkt.get_addr(), 0u);
    EXPECT_EQ(p.pkt.u32addr_src, SRC);
    EXPECT_EQ(p.pkt.u8pcb, POD_AMB);
    // Two records, data information and voltage, were still counted despite the rejection.
    EXPECT_EQ(p.pkt.u8rec_count, 2);
}

TEST(PodPacket, TruncatedRecordCountsOnlyCompleteOnes) {
    auto b = board(POD_AMB).data_info(false).volt(3000).u16(0x01, 0, {100}).payload();
    // Three bytes off the end removes the trailing CRC byte and two bytes of the temperature
    // record.
    b.resize(b.size() - 3); // cut into the temperature record; no CRC left
    Parsed p(b);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.pkt.u8rec_count, 2);
    // 13 is 7 bytes of data information plus 6 of voltage. The partial temperature record adds
    // neither a count nor a length.
    EXPECT_EQ(p.pkt.u16rec_len, 13);
}

TEST(PodPacket, ShortOrForeignPayloadsFail) {
    auto good = board(POD_AMB).data_info(false).payload();
    auto not_pod = good;
    // Changing byte 12 turns the payload into something that is not recognised as POD.
    not_pod[12] = 0x81;
    const std::vector<uint8_t> cases[] = {
        {},
        std::vector<uint8_t>(good.begin(), good.begin() + 10),
        std::vector<uint8_t>(good.begin(), good.begin() + 14),
        std::vector<uint8_t>(good.begin(), good.begin() + 15),
        not_pod,
    };
    // Each case must be rejected, including lengths of 10, 14 and 15 that stop partway through a
    // valid packet, and the tick must stay unset.
    for (const auto& c : cases) {
        Parsed p(c);
        EXPECT_EQ(p.rc, 0) << c.size();
        EXPECT_EQ(p.pkt.get_tick(), 0u);
    }
}

TEST(PodPacket, RecordStorageInternalOrHeap) {
    // data information (7) + voltage (6) + raw record of 4 + n bytes
    Parsed at32(board(POD_AMB).data_info(false).volt(3000).record(3, 0x40, 0, raw(15)).payload());
    // 7 + 6 + (4 + 15) = 32 bytes of records, which still fit the packet's own storage.
    ASSERT_EQ(at32.rc, PKT_POD);
    EXPECT_EQ(at32.pkt.u16rec_len, 32);
    EXPECT_FALSE(at32.pkt.rec_on_heap());

    Parsed at40(board(POD_AMB).data_info(false).volt(3000).record(3, 0x40, 0, raw(23)).payload());
    ASSERT_EQ(at40.rc, PKT_POD);
    // 7 + 6 + (4 + 23) = 40 bytes, which no longer fit, so the records move to the heap.
    EXPECT_EQ(at40.pkt.u16rec_len, 40);
    EXPECT_TRUE(at40.pkt.rec_on_heap());
    EXPECT_EQ(at40.pkt.get_volt(), 3000);

    // Copies own their records; parsing a short packet afterwards keeps nothing of the long one.
    OrbPacketPod copy = at40.pkt;
    at40.pkt.parse(at32.bytes.data(), uint16_t(at32.bytes.size()));
    EXPECT_EQ(copy.u16rec_len, 40);
    // Index 39 is the last byte of raw(23), whose value is 23. The copy holds it after the source
    // packet was reparsed.
    EXPECT_EQ(copy.rec_data()[39], 23);
    // Reparsing the short packet returns the storage to inline, so nothing from the 40-byte parse
    // is left behind.
    EXPECT_FALSE(at40.pkt.rec_on_heap());
    EXPECT_EQ(copy.query_volt(), std::make_pair(true, uint16_t(3000)));
}

TEST(PodPacket, EventAndDataInformation) {
    ORBSYS::ManualClock clock;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int rc;
        bool has_event;
        uint8_t src, id;
        uint32_t value;
    };
    // When the data information announces an event, the event record must be present or the parse
    // fails. Without data information, parsing succeeds only if the no-data-information flag is
    // set; then the first 32-bit record becomes the event. The 32-bit value splits into an id from
    // the top byte and a value from the low 24 bits: 0x0A123456 gives id 0x0A and value 0x123456,
    // and 0x01000001 gives id 0x01 and value 1.
    const Case cases[] = {
        {"announced and present", board(POD_MAG).data_info(true).u32(0x05, 0x21, 0x0A123456).payload(),
         PKT_POD, true, 0x21, 0x0A, 0x123456},
        {"announced, missing", board(POD_MAG).data_info(true).volt(3000).payload(), 0, true, 0xFF, 0xFF, 0},
        {"not announced", board(POD_MAG).data_info(false).u32(0x05, 0x21, 0x0A123456).payload(), PKT_POD,
         false, 0xFF, 0xFF, 0},
        {"no data information", board(POD_MAG).volt(3000).payload(), 0, false, 0xFF, 0xFF, 0},
        {"flag: no data information, event", board(POD_MAG, true).u32(0x05, 0x02, 0x01000001).payload(),
         PKT_POD, true, 0x02, 0x01, 1},
        {"flag: no data information, no event", board(POD_MAG, true).volt(3000).payload(), PKT_POD, false,
         0xFF, 0xFF, 0},
        {"event record flagged as error",
         board(POD_MAG, true).record(2, 0x05, 0x02, {1, 0, 0, 1}, true).payload(), PKT_POD, false, 0xFF, 0xFF,
         0},
    };
    for (const auto& c : cases) {
        Parsed p(c.bytes);
        EXPECT_EQ(p.rc, c.rc) << c.what;
        // is_valid follows the parse result in every case.
        EXPECT_EQ(p.pkt.is_valid(), c.rc != 0) << c.what;
        EXPECT_EQ(p.pkt.b_has_event, c.has_event) << c.what;
        EXPECT_EQ(p.pkt.u8src, c.src) << c.what;
        EXPECT_EQ(p.pkt.u8id, c.id) << c.what;
        // Without an event, src and id stay 0xFF and the value stays 0.
        EXPECT_EQ(p.pkt.u32val, c.value) << c.what;
    }
}

// A data-information record of four bytes is accepted without error, but it yields no event: info0
// reads 0 and info1 and info2 read 0xFF.
TEST(PodPacket, DataInformationOfOtherLength) {
    Parsed p(board(POD_MAG).record(3, 0x34, 0x00, {0x85, 1, 2, 3}).payload());
    EXPECT_EQ(p.rc, PKT_POD);
    EXPECT_FALSE(p.pkt.b_has_event);
    EXPECT_EQ(p.pkt.u8info0, 0);
    EXPECT_EQ(p.pkt.u8info1, 0xFF);
    EXPECT_EQ(p.pkt.u8info2, 0xFF);
}

TEST(PodPacket, QueryMatching) {
    Parsed p(board(POD_AMB)
                 .data_info(false)
                 .u32(0x01, 0x00, 2500) // temperature as 32-bit: refused by a 16-bit query
                 .u16(0x50, 0x9A, {0x1234})
                 .u16(0x50, 0x9A, {0x5678}) // later match overwrites
                 .u16(0x60, 0x00, {1, 2, 3})
                 .payload());
    ASSERT_EQ(p.rc, PKT_POD);
    // The destination sizes and counts in each query must agree with the record's element size and
    // number of values, or the record is refused.
    uint16_t t16 = 0, v = 0, masked = 0, three[3] = {}, two[2] = {};
    uint32_t t32 = 0;
    struct Q {
        void* dst;
        uint8_t size, count, id;
        uint16_t ext;
        bool found;
    };
    const Q qs[] = {
        {&t16, 2, 1, 0x01, 0x00, false},                                        // 32-bit record, 16-bit query
        {&t32, 4, 1, 0x01, 0x00, true},      {&v, 2, 1, 0x50, 0x9B, false},     // extension differs
        {&masked, 2, 1, 0x50, 0x0F0A, true}, {&two, 2, 2, 0x60, 0xFFFF, false}, // 3 values do not fit in 2
        {&three, 2, 3, 0x60, 0xFFFF, true},
    };
    for (const auto& q : qs) {
        uint8_t ext = 0, len = 0;
        void* const values[] = {q.dst};
        // Queries run one at a time. The two trailing outputs receive the matched record's
        // extension and length, and a nonzero return means a value was stored.
        const uint32_t m = p.pkt.store_data(1, values, &q.size, &q.count, &q.id, &q.ext, &ext, &len);
        EXPECT_EQ(m != 0, q.found) << int(q.id) << " " << q.ext;
    }
    // Both 0x50 records match the 0x0F0A query, and the second value is the one kept.
    EXPECT_EQ(masked, 0x5678);
    // The three-element destination receives all three values, which the two-element query
    // refused.
    EXPECT_EQ(three[2], 3);

    // Both temperature queries at once: the first names the record, refuses it, and gives it up.
    t32 = 0;
    void* const values[] = {&t16, &t32};
    const uint8_t sizes[] = {2, 4}, counts[] = {1, 1}, ids[] = {0x01, 0x01};
    const uint16_t exts[] = {0x00, 0x00};
    EXPECT_EQ(p.pkt.store_data(2, values, sizes, counts, ids, exts), 0u);
    EXPECT_EQ(t32, 0u);
}

// Checks the ambient struct's presence mask and its missing-value markers, including when the
// struct is reused.
TEST(PodPacket, AmbientResults) {
    Parsed full(board(POD_AMB)
                    .data_info(false)
                    .volt(2950)
                    .u16(0x01, 0x00, {uint16_t(2345)})
                    .u16(0x02, 0x00, {5120})
                    .u32(0x03, 0x00, 70000)
                    .payload());
    PodAmb a;
    full.pkt >> a;
    // Four bits, one each for voltage, temperature, humidity and illuminance.
    EXPECT_EQ(a.u32mask, 0b1111u);
    EXPECT_TRUE(a.complete());
    EXPECT_EQ(a.u16volt, 2950);
    EXPECT_EQ(a.i16temp, 2345);
    EXPECT_EQ(a.u16hum, 5120);
    EXPECT_EQ(a.u32lux, 70000u);

    // Reused for a packet without humidity and illuminance: those are marked missing again.
    Parsed part(board(POD_AMB).data_info(false).volt(2950).u16(0x01, 0x00, {uint16_t(-100)}).payload());
    // Extracting again resets what this packet lacks, so stale humidity and illuminance do not
    // carry over.
    part.pkt >> a;
    EXPECT_EQ(a.u32mask, PodAmb::MASK_VOLT | PodAmb::MASK_TEMP);
    EXPECT_FALSE(a.complete());
    EXPECT_EQ(a.i16temp, -100);
    EXPECT_EQ(a.u16hum, 0xFFFF);
    EXPECT_EQ(a.u32lux, 0xFFFFFFFFu);

    PodMag m;
    m.u32mask = 0xDEAD;
    // A packet of another board type leaves every field at its constructed value: volt 0, magnet
    // 0x7F.
    full.pkt >> m; // wrong board: only the mask is cleared
    EXPECT_EQ(m.u32mask, 0u);
    EXPECT_EQ(m.u16volt, 0);
    EXPECT_EQ(m.u8mag, 0x7F);
}

TEST(PodPacket, MagnetResults) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t mask;
        uint8_t state;
        bool flag;
    };
    // 0x81 gives state 0x01 with the flag set, and 0x02 gives state 0x02 with it clear. Without a
    // magnet record, the mask has only the voltage bit, the state is 0x7F and the flag reads true.
    const Case cases[] = {
        {board(POD_MAG).data_info(false).volt(3100).u8(0x00, 0x00, 0x81).payload(), 3, 0x01, true},
        {board(POD_MAG).data_info(false).volt(3100).u8(0x00, 0x00, 0x02).payload(), 3, 0x02, false},
        {board(POD_MAG).data_info(false).volt(3100).payload(), 1, 0x7F, true},
    };
    for (const auto& c : cases) {
        Parsed p(c.bytes);
        PodMag m;
        p.pkt >> m;
        EXPECT_EQ(m.u32mask, c.mask);
        EXPECT_EQ(m.u16volt, 3100);
        EXPECT_EQ(m.u8mag, c.state);
        EXPECT_EQ(m.b_mag_flag, c.flag);
    }
}

TEST(PodPacket, MotionSamples) {
    auto all = board(POD_MOT).data_info(false).volt(3000);
    for (int i = 0; i < 16; ++i) {
        // The extension packs the rate in its high nibble and the sample index in its low one.
        // Only the last sample differs in rate, yet the reported rate is 0x5.
        const uint8_t rate = i == 15 ? 0x5 : 0x3;
        all.u16(0x04, uint8_t(rate << 4 | i), {uint16_t(i), uint16_t(-i), uint16_t(1000 + i)});
    }
    Parsed p(all.payload());
    ASSERT_EQ(p.rc, PKT_POD);
    PodMot m;
    p.pkt >> m;
    EXPECT_EQ(m.u8samples, 16);
    EXPECT_EQ(m.u8rate, 0x5);
    EXPECT_EQ(m.u32mask, 0x1FFFFu);
    EXPECT_EQ(m.u32mask, PodMot::MASK_VOLT | (PodMot::mask_sample(16) - PodMot::mask_sample(0)));
    EXPECT_EQ(m.x[15], 15);
    EXPECT_EQ(m.y[15], -15);
    EXPECT_EQ(m.z[0], 1000);

    auto gap = board(POD_MOT).data_info(false).volt(3000);
    for (int i : {0, 1, 3})
        gap.u16(0x04, uint8_t(0x20 | i), {1, 2, 3});
    Parsed g(gap.payload());
    g.pkt >> m;
    EXPECT_EQ(m.u8samples, 2);
    EXPECT_EQ(m.u8rate, 0x2);
}

TEST(PodPacket, KipAndLumoResults) {
    auto kip = board(POD_KIP).data_info(false).volt(3000).u16(0x30, 0x01, {1500}).u8(0x00, 0x00, 0x03);
    for (int i = 0; i < 12; ++i)
        kip.u16(0x04, uint8_t(0x10 | (i & 0xF)), {uint16_t(i), 0, 0});
    Parsed k(kip.payload());
    OrbKIP r;
    k.pkt >> r;
    EXPECT_EQ(r.u16volt, 3000);
    EXPECT_EQ(r.u16adc1, 1500);
    EXPECT_EQ(r.u8mag, 3);
    EXPECT_FALSE(r.b_mag_flag);
    EXPECT_EQ(r.u8samples, 10); // at most ten
    EXPECT_EQ(r.x[9], 9);
    EXPECT_EQ(r.u32mask, OrbKIP::MASK_VOLT | OrbKIP::MASK_ADC1 | OrbKIP::MASK_MAG |
                             (OrbKIP::mask_sample(10) - OrbKIP::mask_sample(0)));

    Parsed l(board(POD_LUMO)
                 .data_info(false)
                 .volt(3000)
                 .u16(0x30, 0x01, {1200})
                 .u16(0x01, 0x00, {2100})
                 .u16(0x02, 0x00, {4000})
                 .payload());
    OrbLUMO lu;
    l.pkt >> lu;
    EXPECT_EQ(lu.u32mask, OrbLUMO::MASK_VOLT | OrbLUMO::MASK_ADC1 | OrbLUMO::MASK_TEMP | OrbLUMO::MASK_HUM);
    EXPECT_FALSE(lu.complete());
    EXPECT_EQ(lu.u16adc1, 1200);
    EXPECT_EQ(lu.u8mag, 0x7F);
    EXPECT_EQ(lu.i16temp, 2100);
    EXPECT_EQ(lu.u16hum, 4000);
    // A packet of another board type clears the LUMO mask.
    k.pkt >> lu;
    EXPECT_EQ(lu.u32mask, 0u);
}
