// Splitting and number parsing of short strings for the procedural settings code.
#pragma once
#include <cstdint>

extern "C" {
// Splits buf in place at every ',' and '.'; returns the number of tokens (at most max).
uint8_t ORBSTR_u8SplitTokens(uint8_t* buf, uint8_t len, uint8_t** tokens, uint8_t max);
// At most len hexadecimal digits, stopping at a 0 byte.
uint32_t ORBSTR_u32HexstrToNum(const uint8_t* str, uint8_t len);
// Optional '-' and decimal digits, at most len characters in all, stopping at a 0 byte.
int32_t ORBSTR_i32DecstrToNum(const uint8_t* str, uint8_t len);
}
