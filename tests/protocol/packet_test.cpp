/*
 * Checks packet recognition and parsing. identify_packet_type picks a kind from raw bytes,
 * newOrbPacket builds the matching object, and refOrbPacketGen views it as a concrete class, or as
 * one shared empty object on a kind mismatch or a null pointer. A ManualClock set in a test
 * becomes the tick a packet records when parsed. wire and probe build byte layouts for two kinds,
 * PodComposer builds pod payloads, and the compose_* functions build payloads that are parsed back
 * and compared field by field.
 */
#include "hex.h"
#include "protocol/fmt.h"
#include "protocol/fmt_compose.h"
#include "protocol/fmt_pod.h"
#include "util/systime.h"

#include <gtest/gtest.h>

using namespace ORBFMT;

namespace {
const char* const kStatus = "7881150175810000380026C9000C04220000FFFFFFFFFF";

// declared is written big-endian into the last two header bytes, followed by data_len bytes
// counting up from 0; identification needs the two lengths to agree. cmd 0xA0 is identified as
// PKT_APPWIRE and 0xAA as PKT_OPUS_STD.
std::vector<uint8_t> wire(uint8_t cmd, uint16_t declared, size_t data_len) {
    std::vector<uint8_t> p = {0x05,
                              cmd,
                              0x33,
                              0x81,
                              0x02,
                              0x03,
                              0x04,
                              0x00,
                              0x00,
                              0x00,
                              0x00,
                              0x99,
                              uint8_t(declared >> 8),
                              uint8_t(declared)};
    for (size_t i = 0; i < data_len; ++i)
        p.push_back(uint8_t(i));
    return p;
}

// volt_code sits at index 13, and the last two bytes become the packet's data.
std::vector<uint8_t> probe(uint8_t volt_code) {
    return {0x81, 0x00, 0x00, 0x01, 0xC0, 0x00,      0x07, 0x82,
            0x11, 0x22, 0x33, 0x01, 0x10, volt_code, 0xAB, 0xCD};
}
} // namespace

TEST(Packet, StandardStatusFields) {
    // The clock value 4321 must appear as the packet's tick.
    ORBSYS::ManualClock clock(4321);
    auto p = hex(kStatus);
    ASSERT_EQ(identify_packet_type(p.data(), uint16_t(p.size())), PKT_ORBWAVE);
    auto pkt = newOrbPacket(p.data(), uint16_t(p.size()));
    ASSERT_TRUE(pkt);
    auto& o = refOrbPacketGen<OrbPacketOrbwave>(pkt);
    // On a matching kind, refOrbPacketGen returns the object itself.
    EXPECT_EQ(&o, pkt.get());
    EXPECT_EQ(o.get_tick(), 4321u);
    EXPECT_EQ(o.u8lid_src, 0x78);
    EXPECT_EQ(o.u8lqi, 117);
    EXPECT_EQ(o.u32addr_src, 0x81000038u);
    EXPECT_EQ(o.u8lid_dst, 0x00);
    EXPECT_EQ(o.u16timestamp, 0x26C9);
    EXPECT_FALSE(o.b_ts_flag);
    EXPECT_EQ(o.u8relay, 0);
    EXPECT_EQ(o.u16volt, 3076);
    EXPECT_EQ(o.u8DI_state, 0);
    EXPECT_EQ(o.u8DI_changed, 0);
    // An ADC not used in the packet reads 0xFFFF and leaves its bit clear in u8adc_mask.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(o.DI[i].on);
        EXPECT_EQ(o.u16adc[i], 0xFFFF);
    }
    EXPECT_EQ(o.u8adc_mask, 0);
    EXPECT_EQ(o.get_addr(), 0x81000038u);
    EXPECT_EQ(o.get_lid(), 0x78);
    EXPECT_EQ(o.get_lqi(), 117);
    EXPECT_EQ(o.get_volt(), 3076);
}

TEST(Packet, StandardStatusInputsAndAnalogue) {
    auto p = hex(kStatus);
    p[10] |= 0x80;         // time stamp flag
    p[16] = 0x05;          // inputs 1 and 3 on
    p[17] = 0x0C;          // 3 and 4 changed
    p[18] = 0x10;          // AD1 used
    p[20] = 0x00;          // AD3 used
    p[22] = 0b00'11'00'10; // AD1 low bits 2, AD3 low bits 3
    OrbPacketOrbwave o;
    ASSERT_NE(o.parse(p.data(), uint16_t(p.size())), 0);
    EXPECT_TRUE(o.b_ts_flag);
    EXPECT_EQ(o.u16timestamp, 0x26C9);
    EXPECT_TRUE(o.DI[0].on && !o.DI[1].on && o.DI[2].on && !o.DI[3].on);
    EXPECT_TRUE(!o.DI[0].changed && !o.DI[1].changed && o.DI[2].changed && o.DI[3].changed);
    // AD1 gives (0x10 * 4 + 2) * 4 = 264 and AD3 gives (0 + 3) * 4 = 12; the mask gets bits 0 and
    // 2 for the two used inputs.
    EXPECT_EQ(o.u16adc[0], (0x10 * 4 + 2) * 4);
    EXPECT_EQ(o.u16adc[1], 0xFFFF);
    EXPECT_EQ(o.u16adc[2], (0 + 3) * 4);
    EXPECT_EQ(o.u8adc_mask, 0b0101);
}

struct IdCase {
    const char* what;
    std::vector<uint8_t> payload;
    E_PKT kind;
};

TEST(Packet, Identification) {
    auto v2 = hex(kStatus);
    // Changing the byte at index 3 to 2 makes the status packet unrecognised.
    v2[3] = 0x02;
    auto ports = hex("0181150275810000380026C9000003000F000100");
    auto pod = PodComposer(0x81000001, 90, 7, 0x82000002, 1, POD_AMB).data_info(false).volt(3000).payload();
    auto bad_crc = pod;
    // Flipping the lowest bit of the last byte breaks the pod CRC.
    bad_crc.back() ^= 1;
    const IdCase cases[] = {
        {"status", hex(kStatus), PKT_ORBWAVE},
        {"status with version 2", v2, PKT_ERROR},
        {"ports", ports, PKT_APPPORTS},
        {"wire", wire(0xA0, 3, 3), PKT_APPWIRE},
        {"wire, empty data", wire(0xA0, 0, 0), PKT_APPWIRE},
        {"sketch", wire(0xAA, 2, 2), PKT_OPUS_STD},
        {"wire, wrong length", wire(0xA0, 4, 3), PKT_ERROR},
        {"probe", probe(100), PKT_APPPROBE},
        {"pod", pod, PKT_POD},
        {"pod, bad crc", bad_crc, PKT_ERROR},
        {"short", {0x81, 0x81}, PKT_ERROR},
        {"empty", {}, PKT_ERROR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identify_packet_type(c.payload.data(), uint16_t(c.payload.size())), c.kind) << c.what;
}

TEST(Packet, UnrecognisedGivesNoObject) {
    auto v2 = hex(kStatus);
    v2[3] = 0x02;
    // An unrecognised payload yields an empty pointer rather than an error object.
    EXPECT_FALSE(newOrbPacket(v2.data(), uint16_t(v2.size())));
}

TEST(Packet, ForcedKindOnMismatchedWireHasNoTick) {
    ORBSYS::ManualClock clock;
    auto p = wire(0xA0, 4, 3);
    // A forced kind makes newOrbPacket build the object even though the lengths disagree; the
    // failed parse leaves tick and address at 0.
    auto pkt = newOrbPacket(p.data(), uint16_t(p.size()), PKT_APPWIRE);
    ASSERT_TRUE(pkt);
    EXPECT_EQ(pkt->get_type(), PKT_APPWIRE);
    EXPECT_EQ(pkt->get_tick(), 0u);
    EXPECT_EQ(pkt->get_addr(), 0u);
}

TEST(Packet, WireFieldsAndData) {
    ORBSYS::ManualClock clock;
    auto p = wire(0xAA, 3, 3);
    auto pkt = newOrbPacket(p.data(), uint16_t(p.size()));
    ASSERT_EQ(pkt->get_type(), PKT_OPUS_STD);
    auto& w = refOrbPacketGen<OrbPacketOpusStd>(pkt);
    EXPECT_TRUE(w.is_valid());
    EXPECT_EQ(w.u8cmd, 0xAA);
    EXPECT_EQ(w.u8resp_id, 0x33);
    EXPECT_EQ(w.u32addr_src, 0x81020304u);
    EXPECT_EQ(w.u8lqi, 0x99);
    EXPECT_EQ(w.u16len, 3);
    ASSERT_EQ(w.data.size(), 3u);
    EXPECT_EQ(w.data[2], 2);
    // A sketch packet is not served as a serial-bridge one.
    EXPECT_EQ(refOrbPacketGen<OrbPacketAppWIRE>(pkt).get_type(), PKT_APPWIRE);
    EXPECT_FALSE(refOrbPacketGen<OrbPacketAppWIRE>(pkt).is_valid());
}

TEST(Packet, PortsFields) {
    ORBSYS::ManualClock clock;
    auto p = hex("0181150275810000380026C9000003000F000100");
    auto pkt = newOrbPacket(p.data(), uint16_t(p.size()));
    auto& a = refOrbPacketGen<OrbPacketAppPorts>(pkt);
    ASSERT_TRUE(a.is_valid());
    EXPECT_EQ(a.u32addr_src, 0x81000038u);
    EXPECT_EQ(a.u16ports, 0x0003);
    EXPECT_EQ(a.u16mask, 0x000F);
    EXPECT_EQ(a.u16irq, 0x0001);
    // get_volt gives 0 for this kind.
    EXPECT_EQ(a.get_volt(), 0);
}

TEST(Packet, ProbeVoltageCodes) {
    ORBSYS::ManualClock clock;
    // The pairs fit 1950 mV plus 5 mV per code up to 170, then 10 mV per code above it: 170 gives
    // 2800, 171 gives 2810 and 255 gives 3650.
    const std::pair<uint8_t, uint16_t> codes[] = {{0, 1950}, {170, 2800}, {171, 2810}, {255, 3650}};
    for (auto [code, mv] : codes) {
        auto p = probe(code);
        auto pkt = newOrbPacket(p.data(), uint16_t(p.size()));
        auto& t = refOrbPacketGen<OrbPacketAppPROBE>(pkt);
        ASSERT_TRUE(t.is_valid());
        EXPECT_EQ(t.u16volt, mv) << int(code);
        EXPECT_EQ(t.get_volt(), mv);
        EXPECT_EQ(t.u32addr_src, 0x82112233u);
        EXPECT_EQ(t.u16seq, 0x0007);
        EXPECT_EQ(t.u8sns_type, 0x10);
        ASSERT_EQ(t.data.size(), 2u);
        EXPECT_EQ(t.data[1], 0xCD);
    }
}

TEST(Packet, ProbeTooShortToHoldItsVoltageIsRejected) {
    auto p = probe(1);
    OrbPacketAppPROBE t;
    // 13 bytes stop before the voltage code at index 13, so parse fails; 14 bytes parse but leave
    // no data.
    EXPECT_EQ(t.parse(p.data(), 13), 0);
    EXPECT_NE(t.parse(p.data(), 14), 0);
    EXPECT_EQ(t.data.size(), 0u);
}

TEST(Packet, RefGenOnOtherKindGivesSharedEmptyObject) {
    auto pod = PodComposer(0x81000001, 90, 7, 0x82000002, 1, POD_AMB).data_info(false).payload();
    auto pkt = newOrbPacket(pod.data(), uint16_t(pod.size()));
    ASSERT_EQ(pkt->get_type(), PKT_POD);
    // A pod viewed as a status packet and a null pointer both give the same empty object, which
    // reports kind PKT_ORBWAVE and tick 0.
    auto& a = refOrbPacketGen<OrbPacketOrbwave>(pkt);
    std::shared_ptr<OrbPacket> none;
    auto& b = refOrbPacketGen<OrbPacketOrbwave>(none);
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.get_type(), PKT_ORBWAVE);
    EXPECT_EQ(a.get_tick(), 0u);
}

TEST(Compose, ApplicationPacketsRoundTrip) {
    ORBSYS::ManualClock clock;
    DataOrbwave st;
    st.u8lid_src = 0x05;
    st.u8lqi = 200;
    st.u32addr_src = 0x8100ABCD;
    st.u8lid_dst = 0x00;
    st.u16timestamp = 0x1234;
    st.b_ts_flag = true;
    st.u8relay = 2;
    st.u16volt = 3300;
    // 0x09 turns on inputs 1 and 4, and 0x01 marks only input 1 as changed.
    st.u8DI_state = 0x09;
    st.u8DI_changed = 0x01;
    // The ADC values are multiples of 4, matching the ×4 scaling in
    // StandardStatusInputsAndAnalogue; 0xFFFF marks AD2 unused, so the mask is 0b1101.
    st.u16adc[0] = 1000;
    st.u16adc[1] = 0xFFFF;
    st.u16adc[2] = 4;
    st.u16adc[3] = 2468;
    auto p = compose_orbwave(st);
    auto pkt = newOrbPacket(p.data(), uint16_t(p.size()));
    auto& o = refOrbPacketGen<OrbPacketOrbwave>(pkt);
    ASSERT_TRUE(o.is_valid());
    EXPECT_EQ(o.u32addr_src, st.u32addr_src);
    EXPECT_EQ(o.u16timestamp, 0x1234);
    EXPECT_TRUE(o.b_ts_flag);
    EXPECT_EQ(o.u8relay, 2);
    EXPECT_EQ(o.u16volt, 3300);
    EXPECT_TRUE(o.DI[0].on && o.DI[3].on && o.DI[0].changed && !o.DI[3].changed);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(o.u16adc[i], st.u16adc[i]) << i;
    EXPECT_EQ(o.u8adc_mask, 0b1101);

    DataAppPorts po;
    po.u32addr_src = 0x81000002;
    po.u16ports = 0x0A0B;
    po.u16mask = 0xFFFF;
    po.u16irq = 0x8000;
    p = compose_ports(po);
    pkt = newOrbPacket(p.data(), uint16_t(p.size()));
    auto& a = refOrbPacketGen<OrbPacketAppPorts>(pkt);
    ASSERT_TRUE(a.is_valid());
    EXPECT_EQ(a.u16ports, 0x0A0B);
    EXPECT_EQ(a.u16irq, 0x8000);

    DataAppWIRE w;
    w.u8cmd = 0xA0;
    w.u32addr_src = 0x81000003;
    for (uint8_t c : {1, 2, 3, 4, 5})
        w.data.push_back(c);
    p = compose_wire(w);
    pkt = newOrbPacket(p.data(), uint16_t(p.size()));
    auto& wr = refOrbPacketGen<OrbPacketAppWIRE>(pkt);
    ASSERT_TRUE(wr.is_valid());
    EXPECT_EQ(wr.u16len, 5);
    EXPECT_EQ(wr.data[4], 5);

    DataAppPROBE t;
    t.u32addr_rcv = 0x81000000;
    t.u32addr_src = 0x82000004;
    t.u8lid_src = 3;
    t.u8sns_type = 0x31;
    // Code 171 must parse back as 2810 mV, as in ProbeVoltageCodes.
    t.u8volt_code = 171;
    t.data.push_back(0x42);
    p = compose_probe(t);
    pkt = newOrbPacket(p.data(), uint16_t(p.size()));
    auto& pr = refOrbPacketGen<OrbPacketAppPROBE>(pkt);
    ASSERT_TRUE(pr.is_valid());
    EXPECT_EQ(pr.u16volt, 2810);
    EXPECT_EQ(pr.u8sns_type, 0x31);
    ASSERT_EQ(pr.data.size(), 1u);
}
