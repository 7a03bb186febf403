// Checksums of the serial formats and the settings records.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ORBUTILS {
extern const uint8_t u8CRCTable[256];
uint8_t CRC8_u8Calc(const uint8_t* data, size_t len);
uint8_t CRC8_u8CalcU32(uint32_t value); // most significant byte first
uint32_t CRC32_u32Calc(const uint8_t* data, size_t len);
uint8_t XOR_u8Calc(const uint8_t* data, size_t len);
uint8_t LRC_u8Calc(const uint8_t* data, size_t len);
} // namespace ORBUTILS

// C forms used by the procedural settings code.
extern "C" {
uint8_t ORB_CRC8_u8Calc(const uint8_t* data, uint8_t len);
uint8_t ORB_CRC8_u8CalcU32(uint32_t value);
uint8_t ORB_XOR_u8Calc(const uint8_t* data, uint8_t len);
}
