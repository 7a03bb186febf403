/*
 * Feeds bytes through the ASCII parser one at a time; each completed frame is decoded once, and
 * the same packet feeds the database row, the JSON line and the published message.
 */
#include "tools/record/recorder.h"

#include "graph/wsnsdb_packet.h"
#include "tools/record/message_json.h"

#include <cstdio>

namespace ORBREC {

// E.g. prefix "orbbench" and sid 0x1A2B give "orbbench/00001A2B/" plus the kind; twelve chars fit
// eight hex digits and the terminator.
std::string Recorder::topic(const std::string& prefix, uint32_t sid, const char* kind) {
    char id[12];
    std::snprintf(id, sizeof id, "%08X", unsigned(sid));
    return prefix + "/" + id + "/" + kind;
}

void Recorder::feed(const uint8_t* bytes, size_t n, const struct timespec& rx) {
    for (size_t i = 0; i < n; ++i) {
        // Every frame finished within this call gets the same rx time.
        const uint8_t st = parser(bytes[i]);
        if (st == ORBSERCMD::E_ORBSERCMD_COMPLETE)
            frame_done(rx);
        else if (st == ORBSERCMD::E_ORBSERCMD_ERROR || st == ORBSERCMD::E_ORBSERCMD_CHKSUM_ERROR)
            ++_counts.malformed;
    }
}

void Recorder::frame_done(const struct timespec& rx) {
    ++_counts.received;
    auto pkt = ORBFMT::newOrbPacket(parser.get_buf());
    if (!pkt || !pkt->is_valid()) {
        ++_counts.malformed;
        return;
    }
    WSnsDb::SENSOR_DATA rec;
    const bool has_rec = WSnsPacket::to_record(*pkt, rec);
    if (sinks.db && has_rec) {
        rec.ts = int64_t(rx.tv_sec);
        // E.g. tv_nsec 123456789 gives ts_msec 123.
        rec.ts_msec = int16_t(rx.tv_nsec / 1000000);
        if (sinks.db->sensor_data_add(rec) == 0) ++_counts.stored;
    }
    // The JSON is built only when a sink wants it; the topic's sid is read back from it, 0 when
    // absent.
    if (!sinks.json && !sinks.mqtt) return;
    const nlohmann::json j = message_json(*pkt, rx, has_rec ? &rec : nullptr);
    const std::string line = j.dump();
    if (sinks.json) *sinks.json << line << '\n' << std::flush;
    if (sinks.mqtt) sinks.mqtt->publish(topic(sinks.topic_prefix, j.value("sid", 0u), kind_name(*pkt)), line);
}

void Recorder::tick(uint32_t ms) {
    if (sinks.db && cadence.due(ms)) sinks.db->db_commit();
}

void Recorder::finish() {
    if (sinks.db) sinks.db->db_finish();
}

} // namespace ORBREC
