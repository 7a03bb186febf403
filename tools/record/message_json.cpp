/*
 * Turns a decoded packet into a JSON object: its kind name, its local reception time, the database
 * record's fields when one is made, and per-type fields read straight from the packet. The
 * two-argument form builds the record itself; the three-argument form takes one already made, and
 * a null record sets "stored" to false.
 */
#include "tools/record/message_json.h"

#include "graph/wsnsdb_packet.h"
#include "protocol/fmt_pod.h"

#include <cstdio>

namespace ORBREC {

using ORBFMT::OrbPacket;

// POD packets are named by their u8pcb subtype; an unlisted subtype gives "pod" and an unlisted
// packet type "unknown".
const char* kind_name(const OrbPacket& pkt) {
    switch (pkt.get_type()) {
    case ORBFMT::PKT_ORBWAVE:
        return "std";
    case ORBFMT::PKT_APPPORTS:
        return "dio";
    case ORBFMT::PKT_APPWIRE:
        return "bridge";
    case ORBFMT::PKT_OPUS_STD:
        return "opus";
    case ORBFMT::PKT_APPPROBE:
        return "tag";
    case ORBFMT::PKT_POD:
        // The downcast is valid only because get_type() reported PKT_POD.
        switch (static_cast<const ORBFMT::OrbPacketPod&>(pkt).u8pcb) {
        case ORBFMT::POD_MAG:
            return "mag";
        case ORBFMT::POD_AMB:
            return "amb";
        case ORBFMT::POD_MOT:
            return "mot";
        case ORBFMT::POD_KIP:
            return "kip";
        case ORBFMT::POD_LUMO:
            return "lumo";
        default:
            return "pod";
        }
    default:
        return "unknown";
    }
}

std::string iso8601(const struct timespec& t) {
    struct tm lt {};
    localtime_r(&t.tv_sec, &lt);
    char date[32], zone[8];
    // strftime gives "+hhmm"; the printf splits it, e.g. "+0100" becomes "%.3s" = "+01", then ":"
    // and "00", giving "+01:00". Milliseconds come from tv_nsec / 1000000, e.g. 250000000 ns
    // prints "250".
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &lt);
    strftime(zone, sizeof zone, "%z", &lt); // +hhmm
    char out[64];
    std::snprintf(out, sizeof out, "%s.%03ld%.3s:%.2s", date, long(t.tv_nsec / 1000000), zone, zone + 3);
    return out;
}

namespace {

// Upper-case hex, two digits per byte, high nibble first, e.g. bytes 0x3A 0x05 give "3A05"; an
// empty buffer gives "".
std::string hex(const ORBUTILS::SimpleBuffer<uint8_t>& b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(b.size() * 2);
    for (uint32_t i = 0; i < b.size(); ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

void put_record(nlohmann::json& j, const WSnsDb::SENSOR_DATA& r) {
    WSnsDb::SENSOR_DATA::for_each_field(r, [&](const char* name, const auto& f) {
        // Unset fields are left out of the object instead of being written as null.
        if (!f) return;
        const std::string n = name;
        // Calendar fields and ts are the store's reception time; rx_time says it once.
        if (n == "ts" || n == "ts_msec" || n == "year" || n == "month" || n == "day" || n == "hour") return;
        j[n] = *f;
    });
}

} // namespace

nlohmann::json message_json(const OrbPacket& pkt, const struct timespec& rx) {
    WSnsDb::SENSOR_DATA rec;
    // to_record fills rec only for packets the database keeps; otherwise the null record marks the
    // message as not stored.
    return message_json(pkt, rx, WSnsPacket::to_record(pkt, rec) ? &rec : nullptr);
}

nlohmann::json message_json(const OrbPacket& pkt, const struct timespec& rx,
                            const WSnsDb::SENSOR_DATA* record) {
    nlohmann::json j;
    j["kind"] = kind_name(pkt);
    j["rx_time"] = iso8601(rx);
    const bool stored = record != nullptr;
    if (stored) put_record(j, *record);
    j["stored"] = stored;

    switch (pkt.get_type()) {
    case ORBFMT::PKT_APPPORTS: {
        auto& p = static_cast<const ORBFMT::OrbPacketAppPorts&>(pkt);
        j["ports"] = p.u16ports;
        j["mask"] = p.u16mask;
        j["irq"] = p.u16irq;
        break;
    }
    case ORBFMT::PKT_APPWIRE:
    // Both types are read through the AppWIRE packet layout.
    case ORBFMT::PKT_OPUS_STD: {
        auto& p = static_cast<const ORBFMT::OrbPacketAppWIRE&>(pkt);
        j["sid"] = p.u32addr_src;
        j["lid"] = p.u8lid_src;
        j["lqi"] = p.u8lqi;
        j["cmd"] = p.u8cmd;
        j["resp_id"] = p.u8resp_id;
        j["addr_dst"] = p.u32addr_dst;
        j["data"] = hex(p.data);
        break;
    }
    case ORBFMT::PKT_APPPROBE: {
        auto& p = static_cast<const ORBFMT::OrbPacketAppPROBE&>(pkt);
        j["sid"] = p.u32addr_src;
        j["lid"] = p.u8lid_src;
        j["lqi"] = p.u8lqi;
        j["pkt_seq"] = p.u16seq;
        j["sns_type"] = p.u8sns_type;
        j["val_vcc_mv"] = p.u16volt;
        j["addr_rcv"] = p.u32addr_rcv;
        j["data"] = hex(p.data);
        break;
    }
    case ORBFMT::PKT_POD:
        // These fields are added only when no record was made; a stored message already carries
        // its record's columns.
        if (!stored) {
            auto& p = static_cast<const ORBFMT::OrbPacketPod&>(pkt);
            j["sid"] = p.u32addr_src;
            j["lid"] = p.u8lid;
            j["lqi"] = p.u8lqi;
            j["pkt_seq"] = p.u16seq;
            j["pkt_type"] = p.u8pcb;
            j["no_datainfo"] = p.b_no_datainfo;
            if (p.b_has_event) {
                j["ev_src"] = p.u8src;
                j["ev_id"] = p.u8id;
                // Cast to signed so a negative event parameter is written as a negative number.
                j["ev_param"] = int32_t(p.u32val);
            }
        }
        break;
    default:
        break;
    }
    return j;
}

} // namespace ORBREC
