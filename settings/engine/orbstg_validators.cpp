// Validators: text typed in the menu becomes a datum (operation 1); some also format a
// datum back into text (operation 2). A failure never changes the datum.
#include "settings/engine/orbstg.h"

#include "util/printf.h"
#include "util/strings.h"

#include <cstring>

namespace {

// Holds a zero-terminated copy of the typed text, so at most 63 input bytes fit.
struct Text {
    char s[64];
    uint8_t len;
};

// Copies the buffer into t and terminates it. It fails on a null buffer, on a non-zero length with
// no data, and on 64 or more bytes, which would leave no room for the terminator. Empty input
// gives len 0, and most validators read that as "restore the table default".
bool take_input(const ORB_tsBuffer* b, Text& t) {
    if (!b || (b->u8bufflen && !b->pu8buff) || b->u8bufflen >= sizeof(t.s)) return false;
    t.len = b->u8bufflen;
    if (t.len) std::memcpy(t.s, b->pu8buff, t.len);
    t.s[t.len] = 0;
    return true;
}

bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Hexadecimal, at most 8 digits.
bool parse_hex(const char* s, uint32_t& v) {
    size_t n = std::strlen(s);
    // At most 8 digits, so the value always fits in 32 bits; empty text is rejected.
    if (n == 0 || n > 8) return false;
    for (size_t i = 0; i < n; ++i)
        if (!is_hex(s[i])) return false;
    v = ORBSTR_u32HexstrToNum(reinterpret_cast<const uint8_t*>(s), uint8_t(n));
    return true;
}

// Decimal with an optional leading minus; anything beyond 32 bits fails.
bool parse_dec(const char* s, int64_t& v) {
    // Up to 10 digits after an optional minus. "4294967295" passes, while "4294967296" exceeds
    // 0xFFFFFFFF and fails. A lone "-" fails because n becomes 0.
    bool neg = *s == '-';
    if (neg) ++s;
    size_t n = std::strlen(s);
    if (n == 0 || n > 10) return false;
    int64_t x = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!is_dec(s[i])) return false;
        x = x * 10 + (s[i] - '0');
    }
    if (x > 0xFFFFFFFFll) return false;
    v = neg ? -x : x;
    return true;
}

// Copies the element's table value into the datum using the datum's own type; the length and
// status bytes are left as they were.
void restore_table_default(const ORBSTG_tsElement* e, ORBSTG_tsDatum* d) {
    ORBSTG_vSetUDatumFrUDatum(d->u8Type, &d->uDatum, &e->sDatum.uDatum);
}

// A non-zero width marks a numeric type; text and unknown types give 0.
bool numeric(const ORBSTG_tsDatum* d) { return ORBSTG_u8TypeWidth(d->u8Type) != 0; }

// Writes the text and its terminator, so n + 1 must fit in u8bufflen_max; u8bufflen excludes the
// terminator.
ORB::APIRET format_out(ORB_tsBuffer* b, const char* s) {
    if (!b || !b->pu8buff) return ORB_APIRET_FAIL;
    size_t n = std::strlen(s);
    if (n + 1 > b->u8bufflen_max) return ORB_APIRET_FAIL;
    std::memcpy(b->pu8buff, s, n + 1);
    b->u8bufflen = uint8_t(n);
    return ORB_APIRET_SUCCESS;
}

} // namespace

// Input only. Only the low nibble of the format picks the parser, so a format with the validator
// bit 0x80 set still parses by its base kind; text format fails.
ORB::APIRET ORBSTGS_VLD_u32MinMax(const ORBSTG_tsElement* e, ORBSTG_tsDatum* d, uint16_t op,
                                  ORB_tsBuffer* b) {
    Text t;
    if (!e || !d || op != ORBSTG_VLD_OP_INPUT || !numeric(d) || !take_input(b, t)) return ORB_APIRET_FAIL;
    if (t.len == 0) {
        restore_table_default(e, d);
        return ORB_APIRET_SUCCESS;
    }
    uint32_t v;
    switch (e->sFormat.u8Format & 0x0F) {
    case ORBSTG_INPUT_HEX:
        if (!parse_hex(t.s, v)) return ORB_APIRET_FAIL;
        break;
    case ORBSTG_INPUT_DEC:
    case ORBSTG_INPUT_DEC1:
    case ORBSTG_INPUT_DEC2: {
        int64_t x;
        if (!parse_dec(t.s, x)) return ORB_APIRET_FAIL;
        // A negative entry wraps here: "-5" becomes 0xFFFFFFFB, which the signed check below reads
        // back as -5.
        v = uint32_t(x);
        break;
    }
    default:
        return ORB_APIRET_FAIL;
    }
    bool in_range;
    // Odd type codes (1, 3, 5) are unsigned and compared as such; even codes compare as int32. For
    // an INT8 element with min 0xFFFFFF80 (-128) and max 127, "-5" is in range.
    if (d->u8Type & 1)
        in_range = v >= e->sValidate.u32Min && v <= e->sValidate.u32Max;
    else
        in_range = int32_t(v) >= int32_t(e->sValidate.u32Min) && int32_t(v) <= int32_t(e->sValidate.u32Max);
    if (!in_range) return ORB_APIRET_FAIL;
    ORBSTG_vSetUDatumFrU32(d->u8Type, &d->uDatum, v);
    return ORB_APIRET_SUCCESS;
}

// Copies into the record's text area behind d->uDatum.pu8. Empty input stores empty text rather
// than the default. Text of exactly u8MaxLen bytes gets no terminator, so u8Len is what bounds it.
ORB::APIRET ORBSTGS_VLD_u32String(const ORBSTG_tsElement* e, ORBSTG_tsDatum* d, uint16_t op,
                                  ORB_tsBuffer* b) {
    Text t;
    if (!e || !d || op != ORBSTG_VLD_OP_INPUT || d->u8Type != ORBSTG_DATATYPE_STRING || !d->uDatum.pu8 ||
        !take_input(b, t))
        return ORB_APIRET_FAIL;
    const uint8_t max = e->sDatum.u8MaxLen;
    if (t.len > max) return ORB_APIRET_FAIL;
    if (t.len) std::memcpy(d->uDatum.pu8, t.s, t.len);
    if (t.len < max) d->uDatum.pu8[t.len] = 0;
    d->u8Len = t.len;
    return ORB_APIRET_SUCCESS;
}

// Hex only. Each 16-bit half must lie in 0x0001..0xFFFE: "12340001" passes, while "0000FFFF" fails
// on its zero upper half.
ORB::APIRET ORBSTGS_VLD_u32AppId(const ORBSTG_tsElement* e, ORBSTG_tsDatum* d, uint16_t op, ORB_tsBuffer* b) {
    Text t;
    if (!e || !d || op != ORBSTG_VLD_OP_INPUT || d->u8Type != ORBSTG_DATATYPE_UINT32 || !take_input(b, t))
        return ORB_APIRET_FAIL;
    if (t.len == 0) {
        restore_table_default(e, d);
        return ORB_APIRET_SUCCESS;
    }
    uint32_t v;
    if (!parse_hex(t.s, v)) return ORB_APIRET_FAIL;
    const uint32_t hi = v >> 16, lo = v & 0xFFFF;
    if (hi < 0x0001 || hi > 0xFFFE || lo < 0x0001 || lo > 0xFFFE) return ORB_APIRET_FAIL;
    d->uDatum.u32 = v;
    return ORB_APIRET_SUCCESS;
}

// Bit i of the low 16 bits stands for channel 11 + i, covering channels 11 to 26. Formatting mask
// 0x0005 gives "11,13"; an empty mask fails in both directions.
ORB::APIRET ORBSTGS_VLD_u32ChList(const ORBSTG_tsElement* e, ORBSTG_tsDatum* d, uint16_t op,
                                  ORB_tsBuffer* b) {
    if (!e || !d || !numeric(d)) return ORB_APIRET_FAIL;
    if (op == ORBSTG_VLD_OP_FORMAT) {
        const uint32_t mask = ORBSTG_u32GetU32FrUDatum(d->u8Type, &d->uDatum) & 0xFFFF;
        if (mask == 0) return ORB_APIRET_FAIL;
        char out[64];
        int n = 0;
        for (int ch = 11; ch <= 26; ++ch)
            if (mask & (1u << (ch - 11)))
                n += snprintf_(out + n, sizeof(out) - size_t(n), n ? ",%d" : "%d", ch);
        return format_out(b, out);
    }
    Text t;
    if (op != ORBSTG_VLD_OP_INPUT || !take_input(b, t)) return ORB_APIRET_FAIL;
    if (t.len == 0) {
        restore_table_default(e, d);
        return ORB_APIRET_SUCCESS;
    }
    uint8_t* tok[3];
    // Only the first three tokens are read; the length passed includes the terminator. Tokens that
    // are not decimal or lie outside 11..26 are skipped. With tokens 11, 15 and 30 the mask
    // becomes 0x11, and the call fails only if no channel is left.
    uint8_t n = ORBSTR_u8SplitTokens(reinterpret_cast<uint8_t*>(t.s), uint8_t(t.len + 1), tok, 3);
    uint32_t mask = 0;
    for (uint8_t i = 0; i < n; ++i) {
        int64_t ch;
        if (!parse_dec(reinterpret_cast<const char*>(tok[i]), ch)) continue;
        if (ch >= 11 && ch <= 26) mask |= 1u << (ch - 11);
    }
    if (mask == 0) return ORB_APIRET_FAIL;
    ORBSTG_vSetUDatumFrU32(d->u8Type, &d->uDatum, mask);
    return ORB_APIRET_SUCCESS;
}

// Bits 0-11 hold baud/100, bits 12-13 parity (1 odd, 2 even), bit 14 two stop bits, bit 15 seven
// data bits. Formatting 0x2060 gives "9600,8E1"; parity code 3 is also shown as E.
ORB::APIRET ORBSTGS_VLD_u32UartBaudOpt(const ORBSTG_tsElement* e, ORBSTG_tsDatum* d, uint16_t op,
                                       ORB_tsBuffer* b) {
    if (!e || !d || !numeric(d)) return ORB_APIRET_FAIL;
    if (op == ORBSTG_VLD_OP_FORMAT) {
        const uint32_t v = ORBSTG_u32GetU32FrUDatum(d->u8Type, &d->uDatum);
        static const char parity[] = {'N', 'O', 'E', 'E'};
        char out[32];
        snprintf_(out, sizeof(out), "%d00,%c%c%c", int(v & 0x0FFF), (v & 0x8000) ? '7' : '8',
                  parity[(v >> 12) & 3], (v & 0x4000) ? '2' : '1');
        return format_out(b, out);
    }
    Text t;
    if (op != ORBSTG_VLD_OP_INPUT || !take_input(b, t)) return ORB_APIRET_FAIL;
    if (t.len == 0) {
        restore_table_default(e, d);
        return ORB_APIRET_SUCCESS;
    }
    uint8_t* tok[2];
    uint8_t n = ORBSTR_u8SplitTokens(reinterpret_cast<uint8_t*>(t.s), uint8_t(t.len + 1), tok, 2);
    int64_t baud;
    if (n == 0 || !parse_dec(reinterpret_cast<const char*>(tok[0]), baud) || baud < 0) return ORB_APIRET_FAIL;
    // The rate is truncated to hundreds and must be 96..2499. For example, 115200 stores 1152, and
    // 9550 gives 95 and fails.
    const uint32_t rate = uint32_t(baud / 100);
    if (rate < 96 || rate > 2499) return ORB_APIRET_FAIL;
    uint32_t v = rate;
    // Without an option token the bits stay zero, meaning 8N1. With one, it must be three
    // characters holding exactly one data, one parity and one stop character in any order. "N81"
    // passes, and "77N" fails with two data characters.
    if (n == 2) {
        const char* opt = reinterpret_cast<const char*>(tok[1]);
        if (std::strlen(opt) != 3) return ORB_APIRET_FAIL;
        int data = 0, par = 0, stop = 0;
        for (int i = 0; i < 3; ++i) {
            switch (opt[i]) {
            case '7':
                v |= 0x8000;
                ++data;
                break;
            case '8':
                ++data;
                break;
            case 'N':
            case 'n':
                ++par;
                break;
            case 'O':
            case 'o':
                v |= 0x1000;
                ++par;
                break;
            case 'E':
            case 'e':
                v |= 0x2000;
                ++par;
                break;
            case '1':
                ++stop;
                break;
            case '2':
                v |= 0x4000;
                ++stop;
                break;
            default:
                return ORB_APIRET_FAIL;
            }
        }
        if (data != 1 || par != 1 || stop != 1) return ORB_APIRET_FAIL;
    }
    ORBSTG_vSetUDatumFrU32(d->u8Type, &d->uDatum, v);
    return ORB_APIRET_SUCCESS;
}
