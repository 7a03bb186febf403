/*
 * Parses short settings strings for procedural callers: one function splits a buffer in place into
 * tokens, and two turn hexadecimal or decimal digit text into numbers. Each is bounded both by a
 * length and by a 0 byte.
 */
#include "util/strings.h"

extern "C" {

uint8_t ORBSTR_u8SplitTokens(uint8_t* buf, uint8_t len, uint8_t** tokens, uint8_t max) {
    if (!buf || !buf[0] || !tokens || max == 0) return 0;
    uint8_t n = 0;
    tokens[n++] = buf;
    // Splitting stops at a 0 byte, once max tokens exist, or before the last byte within len.
    // Example: "1,2" with len 3 yields the tokens "1" and "2"; after max tokens, the remaining
    // separators stay inside the last token.
    for (unsigned i = 0; buf[i] && i + 1 < len && n < max; ++i) {
        if (buf[i] == ',' || buf[i] == '.') {
            buf[i] = 0;
            tokens[n++] = buf + i + 1;
        }
    }
    return n;
}

// A character that is neither a digit nor the end counts as a zero digit; the settings
// validators check the text before they call these.
uint32_t ORBSTR_u32HexstrToNum(const uint8_t* str, uint8_t len) {
    if (!str) return 0;
    uint32_t v = 0;
    for (unsigned i = 0; i < len && str[i]; ++i) {
        uint8_t c = str[i];
        uint32_t d = 0;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        // The arithmetic is unsigned 32-bit, so with more than eight digits only the value of the
        // last eight remains.
        v = v * 16u + d;
    }
    return v;
}

int32_t ORBSTR_i32DecstrToNum(const uint8_t* str, uint8_t len) {
    if (!str || len == 0) return 0;
    unsigned i = 0;
    bool neg = false;
    if (str[0] == '-') {
        neg = true;
        i = 1;
    }
    // A lone '-' or a first character that is not a digit gives 0.
    if (i >= len || str[i] < '0' || str[i] > '9') return 0;
    uint32_t v = 0;
    for (; i < len && str[i]; ++i) {
        uint8_t c = str[i];
        v = v * 10u + ((c >= '0' && c <= '9') ? uint32_t(c - '0') : 0u);
    }
    // The value is negated in unsigned arithmetic before conversion, so "-2147483648" yields
    // INT32_MIN.
    return neg ? int32_t(0u - v) : int32_t(v);
}

} // extern "C"
