/*
 * Checksums over byte ranges: table-driven CRC-8, bitwise CRC-32, XOR and a negated sum, plus C
 * wrappers for the procedural code.
 */
#include "util/checksum.h"

#include <array>

namespace ORBUTILS {

// Entry i is i shifted through eight MSB-first steps with polynomial 0x31; entry 1 reaches 0x80
// after seven shifts and becomes 0x31 on the eighth.
static constexpr std::array<uint8_t, 256> make_crc8_table() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t c = uint8_t(i);
        for (int b = 0; b < 8; ++b)
            c = (c & 0x80) ? uint8_t((c << 1) ^ 0x31) : uint8_t(c << 1);
        t[size_t(i)] = c;
    }
    return t;
}
static constexpr auto kTable = make_crc8_table();
const uint8_t u8CRCTable[256] = {
#define X(i) kTable[i]
#define X8(i) X(i), X(i + 1), X(i + 2), X(i + 3), X(i + 4), X(i + 5), X(i + 6), X(i + 7)
#define X64(i) X8(i), X8(i + 8), X8(i + 16), X8(i + 24), X8(i + 32), X8(i + 40), X8(i + 48), X8(i + 56)
    X64(0), X64(64), X64(128), X64(192)
#undef X64
#undef X8
#undef X
};

// Starts at 0 with no final XOR, so an empty range gives 0.
uint8_t CRC8_u8Calc(const uint8_t* data, size_t len) {
    uint8_t crc = 0;
    for (size_t i = 0; i < len; ++i)
        crc = u8CRCTable[crc ^ data[i]];
    return crc;
}

uint8_t CRC8_u8CalcU32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return CRC8_u8Calc(b, 4);
}

// Reflected polynomial 0xEDB88320 with all-ones start and final XOR, the common CRC-32; an empty
// range gives 0 either way.
uint32_t CRC32_u32Calc(const uint8_t* data, size_t len) {
    if (len == 0) return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

uint8_t XOR_u8Calc(const uint8_t* data, size_t len) {
    uint8_t x = 0;
    for (size_t i = 0; i < len; ++i)
        x ^= data[i];
    return x;
}

// Negated sum, so the data plus the result add to 0 mod 256: 0x01, 0x02 give 0xFD.
uint8_t LRC_u8Calc(const uint8_t* data, size_t len) {
    uint8_t s = 0;
    for (size_t i = 0; i < len; ++i)
        s = uint8_t(s + data[i]);
    return uint8_t(-s);
}

} // namespace ORBUTILS

extern "C" {
// The uint8_t len limits these forms to 255 bytes.
uint8_t ORB_CRC8_u8Calc(const uint8_t* d, uint8_t len) { return ORBUTILS::CRC8_u8Calc(d, len); }
uint8_t ORB_CRC8_u8CalcU32(uint32_t v) { return ORBUTILS::CRC8_u8CalcU32(v); }
uint8_t ORB_XOR_u8Calc(const uint8_t* d, uint8_t len) { return ORBUTILS::XOR_u8Calc(d, len); }
}
