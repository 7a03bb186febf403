/*
 * Checks the CRC-8, CRC-32, LRC and XOR helpers, and two CRC-8 table entries, against fixed
 * results.
 */
#include "util/checksum.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ORBUTILS;

TEST(Checksum, KnownValues) {
    const auto* s = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(CRC8_u8Calc(s, 9), 0xA2);
    EXPECT_EQ(CRC32_u32Calc(s, 9), 0xCBF43926u);
    const uint8_t one[] = {0x01};
    EXPECT_EQ(CRC8_u8Calc(one, 1), 0x31);
    EXPECT_EQ(CRC8_u8Calc(one, 0), 0x00);
    const uint8_t b4[] = {1, 2, 3, 4};
    // The word is fed most significant byte first, matching the bytes 1, 2, 3, 4.
    EXPECT_EQ(CRC8_u8CalcU32(0x01020304), CRC8_u8Calc(b4, 4));
    const uint8_t lrc[] = {1, 2};
    // The LRC of 1 and 2 is 256-3 = 0xFD, and 0x11^0x22^0x33 is 0.
    EXPECT_EQ(LRC_u8Calc(lrc, 2), 0xFD);
    const uint8_t x[] = {0x11, 0x22, 0x33};
    EXPECT_EQ(XOR_u8Calc(x, 3), 0x00);
    EXPECT_EQ(u8CRCTable[1], 0x31);
    EXPECT_EQ(u8CRCTable[7], 0x97);
}
