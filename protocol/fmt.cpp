/*
 * Decodes raw payloads into packet objects. identify_packet_type picks the kind from the length
 * and marker bytes, and newOrbPacket creates the matching class and calls its parse. Every parse
 * clears the shared base fields first and calls _set_base only when it succeeds. A nonzero tick
 * therefore marks a packet whose last parse succeeded. After a failure the data fields may still
 * hold what was read before the failing check.
 */
#include "protocol/fmt.h"

#include "protocol/fmt_pod.h"
#include "util/systime.h"

#include <cstring>

namespace ORBFMT {

using detail::be16;
using detail::be32;

// The header that standard-application and digital-port messages share: source id, link
// quality, source address, destination id, time stamp with its flag, relay count.
namespace {
// Bytes 1-3 (command, packet id, version) are not read here: the callers check the command, and
// only identify_packet_type looks at the version.
template <typename D> void read_app_head(D& d, const uint8_t* p) {
    d.u8lid_src = p[0];
    d.u8lqi = p[4];
    d.u32addr_src = be32(p + 5);
    d.u8lid_dst = p[9];
    const uint16_t ts = be16(p + 10);
    d.u16timestamp = ts & 0x7FFF;
    d.b_ts_flag = (ts & 0x8000) != 0;
    d.u8relay = p[12];
}
} // namespace

void OrbPacket::_clear_base() {
    _tick = 0;
    _u32addr = 0;
    _u8lid = 0;
    _u8lqi = 0;
    _u16volt = 0;
}

void OrbPacket::_set_base(uint32_t addr, uint8_t lid, uint8_t lqi, uint16_t volt) {
    // Tick 0 means "not parsed", so the very first millisecond counts as 1.
    const uint32_t now = ORBSYS::u32GetTick_ms();
    _tick = now ? now : 1;
    _u32addr = addr;
    _u8lid = lid;
    _u8lqi = lqi;
    _u16volt = volt;
}

int OrbPacketOrbwave::parse(const uint8_t* p, uint16_t len) {
    _clear_base();
    // Only the command and the length are checked here; a kind passed directly to newOrbPacket
    // skips the version test.
    if (!p || len != 23 || p[1] != 0x81) return 0;

    read_app_head(*this, p);
    u16volt = be16(p + 13);
    u8DI_state = p[16];
    u8DI_changed = p[17];
    for (int i = 0; i < 4; ++i) {
        DI[i].on = (u8DI_state >> i) & 1;
        DI[i].changed = (u8DI_changed >> i) & 1;
    }
    u8adc_mask = 0;
    for (int i = 0; i < 4; ++i) {
        // An input's byte is shifted left 2, its two low bits are added from byte 22 (bits 2i and
        // 2i+1), and the sum is multiplied by 4. Raw 100 with low bits 2 gives (400 + 2) * 4 =
        // 1608 mV.
        const uint8_t raw = p[18 + i];
        if (raw == 0xFF) {
            u16adc[i] = 0xFFFF;
        } else {
            const uint8_t low = (p[22] >> (2 * i)) & 0x03;
            u16adc[i] = uint16_t(((raw * 4) + low) * 4);
            u8adc_mask |= uint8_t(1 << i);
        }
    }
    _set_base(u32addr_src, u8lid_src, u8lqi, u16volt);
    return KIND;
}

int OrbPacketAppPorts::parse(const uint8_t* p, uint16_t len) {
    _clear_base();
    if (!p || len != 20 || p[1] != 0x81) return 0;

    read_app_head(*this, p);
    u16ports = be16(p + 13);
    u16mask = be16(p + 15);
    u16irq = be16(p + 17);
    _set_base(u32addr_src, u8lid_src, u8lqi);
    return KIND;
}

static void copy_into(ORBUTILS::SimpleBuffer<uint8_t>& buf, const uint8_t* p, uint32_t n) {
    buf.clear();
    if (n == 0) return;
    buf.reserve(n);
    if (!buf.redim(n)) return; // attached storage too small: keep nothing rather than a part
    std::memcpy(buf.data(), p, n);
}

int OrbPacketAppWIRE::parse(const uint8_t* p, uint16_t len) {
    _clear_base();
    data.clear();
    if (!p || len < 14 || (p[1] != 0xA0 && p[1] != 0xAA)) return 0;
    // n is the data length; the whole payload must be exactly 14 + n bytes.
    const uint16_t n = be16(p + 12);
    if (uint32_t(n) + 14 != len) return 0;

    u8lid_src = p[0];
    u8cmd = p[1];
    u8resp_id = p[2];
    u32addr_src = be32(p + 3);
    u32addr_dst = be32(p + 7);
    u8lqi = p[11];
    u16len = n;
    copy_into(data, p + 14, n);
    _set_base(u32addr_src, u8lid_src, u8lqi);
    // Returning _type rather than KIND lets the sketch-standard subclass, which shares this
    // parser, report its own kind.
    return _type;
}

uint16_t probe_volt_mv(uint8_t code) {
    // Two linear pieces meet at code 170: 0 gives 1950 mV, 170 gives 2800 mV, and 200 gives 2800 +
    // 300 = 3100 mV.
    if (code <= 170) return uint16_t(1950 + 5 * code);
    return uint16_t(2800 + 10 * (code - 170));
}

int OrbPacketAppPROBE::parse(const uint8_t* p, uint16_t len) {
    _clear_base();
    data.clear();
    // The voltage code sits at offset 13, so 14 bytes are the least that can be read.
    if (!p || len < 14) return 0;

    u32addr_rcv = be32(p);
    u8lqi = p[4];
    u16seq = be16(p + 5);
    u32addr_src = be32(p + 7);
    u8lid_src = p[11];
    u8sns_type = p[12];
    u8volt_code = p[13];
    u16volt = probe_volt_mv(u8volt_code);
    copy_into(data, p + 14, uint32_t(len - 14));
    _set_base(u32addr_src, u8lid_src, u8lqi, u16volt);
    return KIND;
}

E_PKT identify_packet_type(const uint8_t* p, uint16_t len) {
    if (!p) return PKT_ERROR;
    const auto top = [&](uint16_t i) { return (p[i] & 0x80) != 0; };

    // Sensor-board packets are tried first: bit 7 set in the first byte of both addresses
    // (receiver at 0, source at 7), marker 0x80 at 12, and a frame whose record walk and CRC check
    // out.
    if (len > 14 && top(0) && top(7) && p[12] == 0x80 && pod_frame_check(p, len).valid) return PKT_POD;

    bool try_probe = false;
    if (len == 23 && p[1] == 0x81) {
        // A 0x81 payload of the right length that fails the version or address-bit test may still
        // be a sensor tag, so try_probe lets it reach the probe test despite the 15-byte minimum
        // below.
        if (p[3] == 0x01 && top(5)) return PKT_ORBWAVE;
        try_probe = true;
    } else if (len == 20 && p[1] == 0x81) {
        if (p[3] == 0x02 && top(5)) return PKT_APPPORTS;
        try_probe = true;
    } else if (len >= 14) {
        if ((p[1] == 0xA0 || p[1] == 0xAA) && top(3) && len == 14 + be16(p + 12))
            return p[1] == 0xA0 ? PKT_APPWIRE : PKT_OPUS_STD;
    }
    if (!try_probe && len < 15) return PKT_ERROR;
    // Sensor tags share the board header's address bits but not its 0x80 marker at offset 12.
    if (top(0) && top(7) && p[12] != 0x80) return PKT_APPPROBE;
    return PKT_ERROR;
}

std::shared_ptr<OrbPacket> newOrbPacket(const uint8_t* payload, uint16_t length, E_PKT kind) {
    // Any kind other than PKT_ERROR skips identification and goes straight to that parser. parse's
    // result is not returned, so callers test is_valid.
    if (kind == PKT_ERROR) kind = identify_packet_type(payload, length);
    std::shared_ptr<OrbPacket> pkt;
    switch (kind) {
    case PKT_ORBWAVE:
        pkt = std::make_shared<OrbPacketOrbwave>();
        break;
    case PKT_POD:
        pkt = std::make_shared<OrbPacketPod>();
        break;
    case PKT_APPPORTS:
        pkt = std::make_shared<OrbPacketAppPorts>();
        break;
    case PKT_APPWIRE:
        pkt = std::make_shared<OrbPacketAppWIRE>();
        break;
    case PKT_APPPROBE:
        pkt = std::make_shared<OrbPacketAppPROBE>();
        break;
    case PKT_OPUS_STD:
        pkt = std::make_shared<OrbPacketOpusStd>();
        break;
    default:
        return pkt;
    }
    pkt->parse(payload, length);
    return pkt;
}

} // namespace ORBFMT
