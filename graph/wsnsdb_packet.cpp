/*
 * Turns a parsed packet into one sensor-database record. to_record clears the record, drops
 * packets whose last parse failed, and sends the packet by its kind to one of three converters:
 * standard status, digital ports or sensor board. The board converter first accepts or rejects
 * each board kind by its no-data-information flag. It then reads the board's values through the
 * packet's extraction operators and uses their presence masks to decide which columns get filled.
 * A return of false means the record is not stored.
 */
#include "graph/wsnsdb_packet.h"

#include "protocol/fmt_pod.h"

#include <algorithm>

namespace WSnsPacket {

namespace {

using ORBFMT::OrbPacketPod;
using SD = WSnsDb::SENSOR_DATA;

// Magnet state in the top byte, marked by 0x10 so that state 0 is told from "none".
int32_t mag_dio(uint8_t state) { return int32_t(uint32_t(0x10 + state) << 24); }

// Mean of the first count samples divided by 1000, e.g. {1000, 2000} with count 2 gives 3000 /
// 2000 = 1.5. Both callers return before this when count is zero, so the division never sees zero.
template <size_t N> double mean_g(const int16_t (&v)[N], uint8_t count) {
    double sum = 0;
    for (uint8_t i = 0; i < count; ++i)
        sum += v[i];
    return sum / (double(count) * 1000.0);
}

// Motion and KIP boards carry the same sample arrays: their means go to value, value1, value2.
template <typename R> void put_mean_xyz(SD& r, const R& m) {
    r.value = mean_g(m.x, m.u8samples);
    r.value1 = mean_g(m.y, m.u8samples);
    r.value2 = mean_g(m.z, m.u8samples);
}

bool from_status(const ORBFMT::OrbPacketOrbwave& p, SD& r) {
    r.sid = p.u32addr_src;
    r.lid = p.u8lid_src;
    r.lqi = p.u8lqi;
    r.pkt_seq = p.u16timestamp;
    r.pkt_type = WSnsDb::PKT_TYPE_STD_APP;
    // value takes inputs DI1-DI4 as 0-15; val_dio keeps those four bits and moves bit 7 of the
    // state byte to the sign bit.
    r.value = double(p.u8DI_state & 0x0F);
    r.val_vcc_mv = p.u16volt;
    r.val_dio = int32_t((p.u8DI_state & 0x0Fu) | ((p.u8DI_state & 0x80u) ? 0x80000000u : 0u));
    r.val_aux = p.u8DI_changed;
    // Bit n of the ADC mask marks AD(n+1) as used, and an unused input leaves its column empty;
    // volts turns mV into V, e.g. 1608 into 1.608.
    auto used = [&](int i) { return (p.u8adc_mask >> i) & 1; };
    auto volts = [&](int i) { return p.u16adc[i] / 1000.0; };
    if (used(0)) {
        r.value1 = volts(0);
        r.val_adc1_mv = p.u16adc[0];
    }
    if (used(1)) r.value2 = volts(1);
    if (used(2)) r.value3 = volts(2);
    if (used(3)) {
        r.value3 = volts(3);
        r.val_adc2_mv = p.u16adc[3];
    }
    return true;
}

bool from_ports(const ORBFMT::OrbPacketAppPorts& p, SD& r) {
    r.sid = p.u32addr_src;
    r.lid = p.u8lid_src;
    r.lqi = p.u8lqi;
    r.pkt_seq = p.u16timestamp;
    r.pkt_type = WSnsDb::PKT_TYPE_APP_PORTS;
    r.value = double(p.u16ports);
    r.val_dio = p.u16ports;
    r.val_aux = p.u16irq;
    return true;
}

bool from_pod(const OrbPacketPod& p, SD& r) {
    switch (p.u8pcb) {
    case ORBFMT::POD_MAG:
    case ORBFMT::POD_AMB:
    case ORBFMT::POD_MOT:
        if (!p.b_no_datainfo) return false;
        break;
    case ORBFMT::POD_KIP:
    case ORBFMT::POD_LUMO:
        if (p.b_no_datainfo) return false;
        break;
    default:
        return false;
    }
    r.sid = p.u32addr_src;
    r.lid = p.u8lid;
    r.lqi = p.u8lqi;
    r.pkt_seq = p.u16seq;
    // pkt_type stores the board kind itself, not an application constant.
    r.pkt_type = p.u8pcb;

    switch (p.u8pcb) {
    case ORBFMT::POD_MAG: {
        ORBFMT::PodMag m;
        p >> m;
        // Each extraction's u32mask has one bit per query in the order it adds them; here bit 0 is
        // voltage and bit 1 the magnet state. Without the main reading the packet is dropped,
        // since value may not be NULL.
        if (!(m.u32mask & 2)) return false;
        r.value = double(m.u8mag & 3);
        if (m.u32mask & 1) r.val_vcc_mv = m.u16volt;
        r.val_dio = mag_dio(m.u8mag);
        break;
    }
    case ORBFMT::POD_AMB: {
        ORBFMT::PodAmb a;
        p >> a;
        if (!(a.u32mask & 2)) return false;
        r.value = a.i16temp / 100.0;
        // Humidity in hundredths of a percent is capped at 10000, so 10230 gives 100.0;
        // temperature 2345 gives 23.45.
        if (a.u32mask & 4) r.value1 = std::min<uint16_t>(a.u16hum, 10000) / 100.0;
        if (a.u32mask & 8) r.value2 = double(a.u32lux);
        if (a.u32mask & 1) r.val_vcc_mv = a.u16volt;
        break;
    }
    case ORBFMT::POD_MOT: {
        ORBFMT::PodMot m;
        p >> m;
        // With no acceleration sample there is no mean for value, so the packet is dropped before
        // mean_g would divide by zero.
        if (m.u8samples == 0) return false;
        put_mean_xyz(r, m);
        if (m.u32mask & 1) r.val_vcc_mv = m.u16volt;
        break;
    }
    case ORBFMT::POD_KIP: {
        ORBFMT::OrbKIP k;
        p >> k;
        if (k.u8samples == 0) return false;
        put_mean_xyz(r, k);
        if (k.u32mask & 1) r.val_vcc_mv = k.u16volt;
        if (k.u32mask & 2) r.val_adc1_mv = k.u16adc1;
        if (k.u32mask & 4) r.val_dio = mag_dio(k.u8mag);
        break;
    }
    case ORBFMT::POD_LUMO: {
        ORBFMT::OrbLUMO l;
        p >> l;
        // The LUMO extraction asks voltage, ADC1, magnet, temperature and humidity in that order,
        // so temperature is bit 3 (8) and humidity bit 4 (16).
        if (!(l.u32mask & 8)) return false;
        r.value = l.i16temp / 100.0;
        if (l.u32mask & 16) r.value1 = std::min(l.u16hum / 100.0, 100.0);
        if (l.u32mask & 1) r.val_vcc_mv = l.u16volt;
        if (l.u32mask & 2) r.val_adc1_mv = l.u16adc1;
        if (l.u32mask & 4) r.val_dio = mag_dio(l.u8mag);
        break;
    }
    }
    if (p.b_has_event) {
        r.ev_src = p.u8src;
        r.ev_id = p.u8id;
        r.ev_param = int32_t(p.u32val);
    }
    return true;
}

} // namespace

bool to_record(const ORBFMT::OrbPacket& pkt, SD& rec) {
    // Reset first, so a packet that is not recorded leaves every reading empty rather than holding
    // an earlier packet's values.
    rec = SD{};
    if (!pkt.is_valid()) return false;
    switch (pkt.get_type()) {
    case ORBFMT::PKT_ORBWAVE:
        return from_status(static_cast<const ORBFMT::OrbPacketOrbwave&>(pkt), rec);
    case ORBFMT::PKT_APPPORTS:
        return from_ports(static_cast<const ORBFMT::OrbPacketAppPorts&>(pkt), rec);
    case ORBFMT::PKT_POD:
        return from_pod(static_cast<const OrbPacketPod&>(pkt), rec);
    default:
        return false;
    }
}

} // namespace WSnsPacket
