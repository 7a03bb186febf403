/*
 * Tests the byte-string helpers. The tokenizer splits a buffer in place at commas and dots and
 * writes a zero over each separator it uses, so every token reads as a C string. The hex and
 * decimal parsers read at most the given length. One case table checks both parsers on the same
 * input.
 */
#include "util/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Views a literal as the unsigned byte pointer the parsers take; no bytes are copied.
const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(Strings, SplitTokens) {
    uint8_t buf[] = "11,15.24";
    uint8_t* tok[4] = {};
    // sizeof buf counts the terminating zero, so 9 is passed for eight visible characters.
    ASSERT_EQ(ORBSTR_u8SplitTokens(buf, sizeof buf, tok, 4), 3);
    EXPECT_STREQ(reinterpret_cast<char*>(tok[0]), "11");
    EXPECT_STREQ(reinterpret_cast<char*>(tok[1]), "15");
    EXPECT_STREQ(reinterpret_cast<char*>(tok[2]), "24");

    uint8_t buf2[] = "a,b,c,d";
    ASSERT_EQ(ORBSTR_u8SplitTokens(buf2, sizeof buf2, tok, 2), 2);
    EXPECT_STREQ(reinterpret_cast<char*>(tok[1]), "b,c,d"); // stops at max: rest untouched

    uint8_t buf3[] = "1,2,3";
    // With len 3 only "1," is scanned, so the second token keeps the unscanned rest of the buffer.
    EXPECT_EQ(ORBSTR_u8SplitTokens(buf3, 3, tok, 4), 2); // only len - 1 characters are looked at
    EXPECT_STREQ(reinterpret_cast<char*>(tok[1]), "2,3");

    uint8_t empty[] = "";
    EXPECT_EQ(ORBSTR_u8SplitTokens(empty, 1, tok, 4), 0);
    // A null buffer yields no tokens.
    EXPECT_EQ(ORBSTR_u8SplitTokens(nullptr, 4, tok, 4), 0);
}

TEST(Strings, NumberParsers) {
    struct {
        const char* s;
        uint8_t len;
        uint32_t hex;
        int32_t dec;
    } cases[] = {
        {"1aF", 3, 0x1AF, 100}, // decimal: the two non-digits count as zero digits
        {"-42", 3, 0x042, -42},
        {"-", 1, 0, 0},
        {"x1", 2, 0x01, 0},
        {"123", 0, 0, 0},
        {"12345", 2, 0x12, 12},
        {"7\0"
         "99",
         4, 7, 7}, // stops at the 0 byte
        {"FFFFFFFF", 8, 0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) {
        // The input is streamed on failure to name the case; for the embedded-zero input it prints
        // only "7".
        EXPECT_EQ(ORBSTR_u32HexstrToNum(u(c.s), c.len), c.hex) << c.s;
        EXPECT_EQ(ORBSTR_i32DecstrToNum(u(c.s), c.len), c.dec) << c.s;
    }
}

} // namespace
