/*
 * Builds the byte payloads that the parsers in fmt.cpp and fmt_pod.cpp read, for simulated modules
 * and tests. The application composers append the fields big-endian at the offsets the parsers
 * read them from. PodComposer builds a fixed header at construction and collects record bytes
 * through chained calls. payload() then joins header, record count, records and CRC.
 */
#include "protocol/fmt_compose.h"

#include "util/checksum.h"

namespace ORBFMT {

namespace {
// Most significant byte first, as be32 and be16 read them back.
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(uint8_t(x >> s));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
// Thirteen bytes: id, command 0x81, packet id, version, link quality, source address, destination,
// time stamp with its flag in bit 15, relay count; these are the offsets read_app_head takes.
void put_head81(std::vector<uint8_t>& p, uint8_t lid, uint8_t id, uint8_t ver, uint8_t lqi, uint32_t addr,
                uint8_t dst, uint16_t ts, bool flag, uint8_t relay) {
    p.push_back(lid);
    p.push_back(0x81);
    p.push_back(id);
    p.push_back(ver);
    p.push_back(lqi);
    put32(p, addr);
    p.push_back(dst);
    put16(p, uint16_t((ts & 0x7FFF) | (flag ? 0x8000 : 0)));
    p.push_back(relay);
}
} // namespace

std::vector<uint8_t> compose_orbwave(const DataOrbwave& d, uint8_t packet_id) {
    std::vector<uint8_t> p;
    put_head81(p, d.u8lid_src, packet_id, 0x01, d.u8lqi, d.u32addr_src, d.u8lid_dst, d.u16timestamp,
               d.b_ts_flag, d.u8relay);
    put16(p, d.u16volt);
    // Byte 15 is not read by the parser and goes out as zero.
    p.push_back(0);
    p.push_back(d.u8DI_state);
    p.push_back(d.u8DI_changed);
    uint8_t low = 0;
    for (int i = 0; i < 4; ++i) {
        // mV = (raw * 4 + low bits) * 4; 0xFF marks an unused input.
        if (d.u16adc[i] == 0xFFFF) {
            p.push_back(0xFF);
            continue;
        }
        // Inverse of the parser's decode: 1608 mV gives q = 402, byte 100 and low bits 2. Values
        // that are not a multiple of 4 lose the remainder. The byte is capped at 0xFE, so a large
        // reading never turns into the unused marker 0xFF.
        const uint16_t q = uint16_t(d.u16adc[i] / 4);
        p.push_back(uint8_t(q >> 2 > 0xFE ? 0xFE : q >> 2));
        low = uint8_t(low | ((q & 3) << (2 * i)));
    }
    p.push_back(low);
    return p;
}

std::vector<uint8_t> compose_ports(const DataAppPorts& d, uint8_t packet_id) {
    std::vector<uint8_t> p;
    put_head81(p, d.u8lid_src, packet_id, 0x02, d.u8lqi, d.u32addr_src, d.u8lid_dst, d.u16timestamp,
               d.b_ts_flag, d.u8relay);
    put16(p, d.u16ports);
    put16(p, d.u16mask);
    put16(p, d.u16irq);
    // The trailing zero brings the payload to the 20 bytes the parser requires.
    p.push_back(0);
    return p;
}

std::vector<uint8_t> compose_wire(const DataAppWIRE& d) {
    std::vector<uint8_t> p = {d.u8lid_src, d.u8cmd, d.u8resp_id};
    put32(p, d.u32addr_src);
    put32(p, d.u32addr_dst);
    p.push_back(d.u8lqi);
    // Capped so that 14 + n still fits the 16-bit length the parser receives; data past the cap is
    // left out.
    const uint16_t n = uint16_t(d.data.size() > 0xFFFF - 14 ? 0xFFFF - 14 : d.data.size());
    put16(p, n);
    p.insert(p.end(), d.data.begin(), d.data.begin() + n);
    return p;
}

std::vector<uint8_t> compose_probe(const DataAppPROBE& d) {
    std::vector<uint8_t> p;
    put32(p, d.u32addr_rcv);
    p.push_back(d.u8lqi);
    put16(p, d.u16seq);
    put32(p, d.u32addr_src);
    p.push_back(d.u8lid_src);
    p.push_back(d.u8sns_type);
    p.push_back(d.u8volt_code);
    p.insert(p.end(), d.data.begin(), d.data.end());
    return p;
}

PodComposer::PodComposer(uint32_t addr_rcv, uint8_t lqi, uint16_t seq, uint32_t addr_src, uint8_t lid,
                         uint8_t pcb, bool no_datainfo) {
    // Fourteen bytes: receiver address, link quality, sequence, source address, id, marker 0x80,
    // and the board kind in bits 0-4 with the no-data-information flag in bit 7. payload() puts
    // the count at offset 14, so records start at 15.
    put32(_head, addr_rcv);
    _head.push_back(lqi);
    _head.push_back(uint8_t(seq >> 8));
    _head.push_back(uint8_t(seq));
    put32(_head, addr_src);
    _head.push_back(lid);
    _head.push_back(0x80);
    _head.push_back(uint8_t((pcb & 0x1F) | (no_datainfo ? 0x80 : 0)));
}

PodComposer& PodComposer::record(uint8_t type, uint8_t sensor, uint8_t ext,
                                 std::initializer_list<uint8_t> data, bool error) {
    return record(type, sensor, ext, std::vector<uint8_t>(data), error);
}

PodComposer& PodComposer::record(uint8_t type, uint8_t sensor, uint8_t ext, const std::vector<uint8_t>& data,
                                 bool error) {
    // Record head: element type in bits 0-1 and the error flag in bit 7, then sensor, extension,
    // and a length byte that keeps only the low 8 bits of the size.
    _recs.push_back(uint8_t((type & 3) | (error ? 0x80 : 0)));
    _recs.push_back(sensor);
    _recs.push_back(ext);
    _recs.push_back(uint8_t(data.size()));
    _recs.insert(_recs.end(), data.begin(), data.end());
    ++_count;
    return *this;
}

PodComposer& PodComposer::u8(uint8_t sensor, uint8_t ext, uint8_t v) {
    return record(T_U8, sensor, ext, {v});
}

PodComposer& PodComposer::u16(uint8_t sensor, uint8_t ext, std::initializer_list<uint16_t> v) {
    _recs.push_back(T_U16);
    _recs.push_back(sensor);
    _recs.push_back(ext);
    // The length counts bytes, two per value, each value big-endian.
    _recs.push_back(uint8_t(v.size() * 2));
    for (uint16_t x : v) {
        _recs.push_back(uint8_t(x >> 8));
        _recs.push_back(uint8_t(x));
    }
    ++_count;
    return *this;
}

PodComposer& PodComposer::u32(uint8_t sensor, uint8_t ext, uint32_t v) {
    return record(T_U32, sensor, ext, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

PodComposer& PodComposer::data_info(bool has_event, uint8_t b0, uint8_t b1, uint8_t b2) {
    // Sensor 0x34, extension 0 and exactly three raw bytes is the form query_data_info decodes
    // into its fields.
    return record(T_RAW, 0x34, 0x00, {uint8_t((has_event ? 0x80 : 0) | (b0 & 0x7F)), b1, b2});
}

std::vector<uint8_t> PodComposer::payload() const {
    std::vector<uint8_t> p = _head;
    p.push_back(_has_override ? _count_override : _count);
    p.insert(p.end(), _recs.begin(), _recs.end());
    // The CRC covers every byte before it, with the length cut to 8 bits, as pod_frame_check
    // computes it.
    p.push_back(ORBUTILS::CRC8_u8Calc(p.data(), p.size() & 0xFF));
    return p;
}

} // namespace ORBFMT
