#include "protocol/fmt_compose.h"

#include "util/checksum.h"

namespace ORBFMT {

namespace {
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
} // namespace

PodComposer::PodComposer(uint32_t addr_rcv, uint8_t lqi, uint16_t seq, uint32_t addr_src, uint8_t lid,
                         uint8_t pcb, bool no_datainfo) {
    put32(_head, addr_rcv);
    _head.push_back(lqi);
    _head.push_back(uint8_t(seq >> 8));
    _head.push_back(uint8_t(seq));
    put32(_head, addr_src);
    _head.push_back(lid);
    _head.push_back(0x80);
    _head.push_back(uint8_t((pcb & 0x1F) | (no_datainfo ? 0x80 : 0)));
}

PodComposer& PodComposer::record(uint8_t type, uint8_t sensor, uint8_t ext, std::initializer_list<uint8_t> data,
                                 bool error) {
    return record(type, sensor, ext, std::vector<uint8_t>(data), error);
}

PodComposer& PodComposer::record(uint8_t type, uint8_t sensor, uint8_t ext, const std::vector<uint8_t>& data,
                                 bool error) {
    _recs.push_back(uint8_t((type & 3) | (error ? 0x80 : 0)));
    _recs.push_back(sensor);
    _recs.push_back(ext);
    _recs.push_back(uint8_t(data.size()));
    _recs.insert(_recs.end(), data.begin(), data.end());
    ++_count;
    return *this;
}

PodComposer& PodComposer::u8(uint8_t sensor, uint8_t ext, uint8_t v) { return record(T_U8, sensor, ext, {v}); }

PodComposer& PodComposer::u16(uint8_t sensor, uint8_t ext, std::initializer_list<uint16_t> v) {
    _recs.push_back(T_U16);
    _recs.push_back(sensor);
    _recs.push_back(ext);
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
    return record(T_RAW, 0x34, 0x00, {uint8_t((has_event ? 0x80 : 0) | (b0 & 0x7F)), b1, b2});
}

std::vector<uint8_t> PodComposer::payload() const {
    std::vector<uint8_t> p = _head;
    p.push_back(_has_override ? _count_override : _count);
    p.insert(p.end(), _recs.begin(), _recs.end());
    p.push_back(ORBUTILS::CRC8_u8Calc(p.data(), p.size() & 0xFF));
    return p;
}

} // namespace ORBFMT
