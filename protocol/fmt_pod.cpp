/*
 * Parses sensor-board payloads and extracts typed values from their records. pod_frame_check walks
 * the records after the 15-byte header and checks their count and the CRC. parse reads the header,
 * keeps the record bytes, then looks up voltage, data information and event through store_data.
 * store_data gives each record to the first query in a table that names it and converts the value
 * to host order. The operator>> extractions build such tables per board and leave one u32mask bit
 * per answered query.
 */
#include "protocol/fmt_pod.h"

#include "util/checksum.h"

#include <cstring>

namespace ORBFMT {

using detail::be16;
using detail::be32;

namespace {
constexpr uint16_t HDR = 15; // records start here
constexpr uint8_t SNS_MAG = 0x00, SNS_TEMP = 0x01, SNS_HUM = 0x02, SNS_LUX = 0x03, SNS_ACCEL = 0x04,
                  SNS_EVENT = 0x05, SNS_VOLT = 0x30, SNS_DATAINFO = 0x34;
constexpr uint8_t EXT_VCC = 0x08, EXT_ADC1 = 0x01;
} // namespace

PodFrame pod_frame_check(const uint8_t* p, uint16_t len) {
    PodFrame f;
    // At least one byte past the header is needed, for the CRC.
    if (!p || len <= HDR) return f;
    const uint8_t announced = p[14];
    uint32_t pos = HDR;
    // Each record is four head bytes, the fourth being its data length, followed by the data; a
    // record that runs past the end stops the walk.
    while (f.records < announced) {
        if (pos + 4 > len) break;
        const uint32_t next = pos + 4 + p[pos + 3];
        if (next > len) break;
        pos = next;
        ++f.records;
    }
    f.rec_end = uint16_t(pos);
    // The modules compute the CRC with an 8-bit length.
    f.valid = f.records == announced && pos < len && p[pos] == ORBUTILS::CRC8_u8Calc(p, pos & 0xFF);
    return f;
}

DataPod& DataPod::operator=(const DataPod& o) {
    if (this == &o) return *this;
    u32addr_rcv = o.u32addr_rcv;
    u32addr_src = o.u32addr_src;
    u16seq = o.u16seq;
    u8lqi = o.u8lqi;
    u8lid = o.u8lid;
    u8pcb = o.u8pcb;
    b_no_datainfo = o.b_no_datainfo;
    u8rec_count = o.u8rec_count;
    // The records are copied through _store_records into this object's own storage.
    _store_records(o.rec_data(), o.u16rec_len);
    return *this;
}

void DataPod::_store_records(const uint8_t* p, uint16_t n) {
    u16rec_len = 0;
    // Up to INTERNAL bytes go to the inline array. Larger sets use the heap buffer, which is
    // reallocated only when too small and otherwise reused.
    if (n > INTERNAL && n > u16heap_cap) {
        pu8rec_heap.reset(new uint8_t[n]);
        u16heap_cap = n;
    }
    if (n) std::memcpy(n <= INTERNAL ? au8rec : pu8rec_heap.get(), p, n);
    u16rec_len = n;
}

int OrbPacketPod::_fail() {
    // A packet that failed carries no tick (nor any base field), whatever step failed.
    _clear_base();
    return 0;
}

int OrbPacketPod::parse(const uint8_t* p, uint16_t len) {
    _clear_base();
    // All three data bases are reset, so nothing from an earlier parse survives a failure.
    static_cast<DataPod&>(*this) = DataPod();
    static_cast<PodEvent&>(*this) = PodEvent();
    static_cast<PodDataInfo&>(*this) = PodDataInfo();
    if (!p || len <= 10) return 0;

    // Header fields are read only as far as the payload reaches.
    u32addr_rcv = be32(p);
    u8lqi = p[4];
    u16seq = be16(p + 5);
    u32addr_src = be32(p + 7);
    if (len < 12) return 0;
    u8lid = p[11];
    if (len < 13 || p[12] != 0x80) return 0;
    if (len < 14) return 0;
    u8pcb = p[13] & 0x1F;
    b_no_datainfo = (p[13] & 0x80) != 0;
    if (len < HDR) return 0;
    u8rec_count = p[14];

    // The announced count becomes the number of whole records found, and those records are kept
    // even when the frame is invalid.
    const PodFrame f = pod_frame_check(p, len);
    u8rec_count = f.records;
    _store_records(p + HDR, uint16_t(f.rec_end - HDR));
    if (!f.valid) return 0;

    // The tick is set before the record checks below, so each later failure goes through _fail to
    // clear it again.
    _set_base(u32addr_src, u8lid, u8lqi);
    if (auto [found, mv] = query_volt(); found) _u16volt = mv;

    // With the flag clear a data-information record is required, and when it announces no event
    // the packet is complete without one.
    if (!b_no_datainfo) {
        auto [found, info] = query_data_info();
        if (!found) return _fail();
        static_cast<PodDataInfo&>(*this) = info;
        if (!b_has_event) return KIND;
    }

    if (auto [found, ev] = query_event(); found) {
        static_cast<PodEvent&>(*this) = ev;
        b_has_event = true;
        return KIND;
    }
    if (b_no_datainfo) {
        b_has_event = false;
        return KIND;
    }
    return _fail(); // the data information announced an event that is not there
}

uint32_t OrbPacketPod::store_data(uint8_t n, void* const values[], const uint8_t sizes[],
                                  const uint8_t counts[], const uint8_t sensor_ids[],
                                  const uint16_t extensions[], uint8_t* out_extension,
                                  uint8_t* out_length) const {
    // The result holds one bit per query, so at most 32 queries take part.
    if (n > 32) n = 32;
    uint32_t found = 0;
    const uint8_t* r = rec_data();
    const uint32_t len = u16rec_len;
    uint32_t pos = 0;
    while (pos + 4 <= len) {
        const uint8_t head = r[pos], id = r[pos + 1], ext = r[pos + 2], d = r[pos + 3];
        const uint8_t* data = r + pos + 4;
        if (pos + 4 + d > len) break;
        pos += 4u + d;
        if (head & 0x80) continue; // error records hold no value

        for (uint8_t j = 0; j < n; ++j) {
            if (sensor_ids[j] != id) continue;
            const uint16_t want = extensions[j];
            // EXT_ANY takes any extension. A want above 0xFF holds a mask in its high byte and the
            // wanted bits in its low byte: 0x0F02 takes 0x32 and 0x52. Otherwise ext must equal
            // want.
            if (want == EXT_ANY) {
            } else if (want > 0xFF) {
                const uint8_t m = uint8_t(want >> 8);
                if ((ext & m) != (uint8_t(want) & m)) continue;
            } else if (ext != want) {
                continue;
            }

            // The first query that names this record decides: a misfit is not offered to later ones.
            const uint32_t room = uint32_t(sizes[j]) * counts[j];
            // The element size is 1 << type (1, 2 or 4 bytes) and must equal the query's size; raw
            // records (type 3) need only fit. Six bytes into size 2, count 3 fit exactly.
            const uint8_t type = head & 0x03;
            if (type != 3) {
                const uint8_t elem = uint8_t(1u << type);
                if (elem != sizes[j] || d > room) break;
            } else if (d > room) {
                break;
            }
            auto* dst = static_cast<uint8_t*>(values[j]);
            // 16- and 32-bit elements are read big-endian and copied in host order; memcpy permits
            // unaligned destinations.
            switch (type) {
            case 1:
                for (uint32_t k = 0; k < d / 2u; ++k) {
                    const uint16_t v = be16(data + 2 * k);
                    std::memcpy(dst + 2 * k, &v, 2);
                }
                break;
            case 2:
                for (uint32_t k = 0; k < d / 4u; ++k) {
                    const uint32_t v = be32(data + 4 * k);
                    std::memcpy(dst + 4 * k, &v, 4);
                }
                break;
            default: // 8-bit elements and raw bytes
                if (d) std::memcpy(dst, data, d);
                break;
            }
            if (out_length) out_length[j] = d;
            if (out_extension) out_extension[j] = ext;
            // A later record matching the same query overwrites its value; the bit is set either
            // way.
            found |= 1u << j;
            break;
        }
    }
    return found;
}

std::pair<bool, uint16_t> OrbPacketPod::query_volt() const {
    uint16_t mv = 0;
    void* const v[] = {&mv};
    const uint8_t sz[] = {2}, cnt[] = {1}, id[] = {SNS_VOLT};
    const uint16_t ext[] = {EXT_VCC};
    const bool found = store_data(1, v, sz, cnt, id, ext) != 0;
    return {found, mv};
}

std::pair<bool, PodDataInfo> OrbPacketPod::query_data_info() const {
    uint8_t b[8] = {};
    uint8_t n = 0;
    void* const v[] = {b};
    const uint8_t sz[] = {1}, cnt[] = {8}, id[] = {SNS_DATAINFO};
    const uint16_t ext[] = {0x00};
    PodDataInfo info;
    if (!store_data(1, v, sz, cnt, id, ext, nullptr, &n)) return {false, info};
    info.b_has_event = false;
    info.u8info0 = 0;
    info.u8info1 = 0xFF;
    info.u8info2 = 0xFF;
    // Any other length still counts as found, with no event, info0 0 and info1 and info2 0xFF.
    if (n == 3) {
        info.b_has_event = (b[0] & 0x80) != 0;
        info.u8info0 = b[0] & 0x7F;
        info.u8info1 = b[1];
        info.u8info2 = b[2];
    }
    return {true, info};
}

std::pair<bool, PodEvent> OrbPacketPod::query_event() const {
    uint32_t raw = 0;
    uint8_t src = 0;
    void* const v[] = {&raw};
    const uint8_t sz[] = {4}, cnt[] = {1}, id[] = {SNS_EVENT};
    const uint16_t ext[] = {EXT_ANY};
    PodEvent ev;
    // The matched extension comes back as the event source. The 32-bit value splits into an id
    // (top byte) and a 24-bit value: 0x02000010 gives id 2 and value 16.
    if (!store_data(1, v, sz, cnt, id, ext, &src, nullptr)) return {false, ev};
    ev.u8src = src;
    ev.u8id = uint8_t(raw >> 24);
    ev.u32val = raw & 0xFFFFFF;
    return {true, ev};
}

namespace {
// Query table of up to 32 entries, built in the order the result record wants them.
struct Queries {
    void* values[32];
    uint8_t sizes[32], counts[32], ids[32], ext_out[32];
    uint16_t exts[32];
    uint8_t n = 0;

    void add(void* dst, uint8_t size, uint8_t count, uint8_t id, uint16_t ext) {
        values[n] = dst;
        sizes[n] = size;
        counts[n] = count;
        ids[n] = id;
        exts[n] = ext;
        ext_out[n] = 0;
        ++n;
    }
    uint32_t run(const OrbPacketPod& pkt, uint8_t limit = 32) {
        // limit lets an extraction run only its first queries; ext_out receives the extension of
        // each matched record.
        return pkt.store_data(n < limit ? n : limit, values, sizes, counts, ids, exts, ext_out, nullptr);
    }
};

void split_magnet(uint8_t raw, uint8_t& state, bool& flag) {
    state = raw & 0x7F;
    flag = (raw & 0x80) != 0;
}

// Acceleration samples, index i asked by query first + i; stops at the first missing index.
template <int N>
void take_samples(uint32_t mask, uint8_t first, const Queries& q, const int16_t (&s)[N][3], uint8_t& count,
                  uint8_t& rate, int16_t* x, int16_t* y, int16_t* z) {
    count = 0;
    // Counts consecutive answered sample queries from bit first. With first and first+1 set and
    // first+2 clear, count is 2. The rate is the high nibble of the last counted sample's
    // extension.
    for (int i = 0; i < N && (mask >> (first + i)) & 1; ++i) {
        count = uint8_t(i + 1);
        rate = q.ext_out[first + i] >> 4;
        x[i] = s[i][0];
        y[i] = s[i][1];
        z[i] = s[i][2];
    }
}
} // namespace

const OrbPacketPod& OrbPacketPod::operator>>(PodMag& r) const {
    r.u32mask = 0;
    // A board of another kind leaves the mask 0 and every other field unchanged.
    if (u8pcb != POD_MAG) return *this;
    uint16_t mv = 0;
    uint8_t mag = 0xFF;
    Queries q;
    q.add(&mv, 2, 1, SNS_VOLT, EXT_VCC);
    q.add(&mag, 1, 1, SNS_MAG, 0x00);
    r.u32mask = q.run(*this, r.u8queries);
    r.u16volt = mv;
    split_magnet(mag, r.u8mag, r.b_mag_flag);
    return *this;
}

const OrbPacketPod& OrbPacketPod::operator>>(PodAmb& r) const {
    r.u32mask = 0;
    if (u8pcb != POD_AMB) return *this;
    // Missing readings keep all-ones sentinels (0x7FFF for temperature) and clear bits: 0 voltage,
    // 1 temperature, 2 humidity, 3 illuminance.
    uint16_t mv = 0xFFFF, hum = 0xFFFF;
    int16_t temp = 0x7FFF;
    uint32_t lux = 0xFFFFFFFF;
    Queries q;
    q.add(&mv, 2, 1, SNS_VOLT, EXT_VCC);
    q.add(&temp, 2, 1, SNS_TEMP, 0x00);
    q.add(&hum, 2, 1, SNS_HUM, 0x00);
    q.add(&lux, 4, 1, SNS_LUX, 0x00);
    r.u32mask = q.run(*this, r.u8queries);
    r.u16volt = mv;
    r.i16temp = temp;
    r.u16hum = hum;
    r.u32lux = lux;
    return *this;
}

const OrbPacketPod& OrbPacketPod::operator>>(PodMot& r) const {
    r.u32mask = 0;
    if (u8pcb != POD_MOT) return *this;
    uint16_t mv = 0xFFFF;
    int16_t s[PodMot::MAX_SAMPLES][3] = {};
    Queries q;
    q.add(&mv, 2, 1, SNS_VOLT, EXT_VCC);
    // Each sample query takes three 16-bit values. add does not check its count, so 1 +
    // MAX_SAMPLES must stay within 32.
    for (int i = 0; i < PodMot::MAX_SAMPLES; ++i)
        q.add(s[i], 2, 3, SNS_ACCEL, ext_masked(0x0F, uint8_t(i)));
    r.u32mask = q.run(*this);
    r.u16volt = mv;
    r.u8rate = 0;
    take_samples(r.u32mask, PodMot::SAMPLE_BIT0, q, s, r.u8samples, r.u8rate, r.x, r.y, r.z);
    return *this;
}

const OrbPacketPod& OrbPacketPod::operator>>(OrbKIP& r) const {
    r.u32mask = 0;
    if (u8pcb != POD_KIP) return *this;
    uint16_t mv = 0xFFFF, adc1 = 0xFFFF;
    uint8_t mag = 0xFF;
    int16_t s[OrbKIP::MAX_SAMPLES][3] = {};
    Queries q;
    q.add(&mv, 2, 1, SNS_VOLT, EXT_VCC);
    q.add(&adc1, 2, 1, SNS_VOLT, EXT_ADC1);
    q.add(&mag, 1, 1, SNS_MAG, 0x00);
    // After voltage, ADC1 and magnet, the samples start at mask bit 3, so 3 + MAX_SAMPLES must
    // stay within 32.
    for (int i = 0; i < OrbKIP::MAX_SAMPLES; ++i)
        q.add(s[i], 2, 3, SNS_ACCEL, ext_masked(0x0F, uint8_t(i)));
    r.u32mask = q.run(*this);
    r.u16volt = mv;
    r.u16adc1 = adc1;
    split_magnet(mag, r.u8mag, r.b_mag_flag);
    r.u8rate = 0;
    take_samples(r.u32mask, OrbKIP::SAMPLE_BIT0, q, s, r.u8samples, r.u8rate, r.x, r.y, r.z);
    return *this;
}

const OrbPacketPod& OrbPacketPod::operator>>(OrbLUMO& r) const {
    r.u32mask = 0;
    if (u8pcb != POD_LUMO) return *this;
    uint16_t mv = 0xFFFF, adc1 = 0xFFFF, hum = 0xFFFF;
    uint8_t mag = 0xFF;
    int16_t temp = 0x7FFF;
    Queries q;
    q.add(&mv, 2, 1, SNS_VOLT, EXT_VCC);
    q.add(&adc1, 2, 1, SNS_VOLT, EXT_ADC1);
    q.add(&mag, 1, 1, SNS_MAG, 0x00);
    q.add(&temp, 2, 1, SNS_TEMP, 0x00);
    q.add(&hum, 2, 1, SNS_HUM, 0x00);
    r.u32mask = q.run(*this, r.u8queries);
    r.u16volt = mv;
    r.u16adc1 = adc1;
    split_magnet(mag, r.u8mag, r.b_mag_flag);
    r.i16temp = temp;
    r.u16hum = hum;
    return *this;
}

std::shared_ptr<OrbPacketPod> newOrbPacketPod(const uint8_t* payload, uint16_t length) {
    // A packet is returned even when parsing fails; is_valid tells whether it parsed.
    auto pkt = std::make_shared<OrbPacketPod>();
    pkt->parse(payload, length);
    return pkt;
}

} // namespace ORBFMT
