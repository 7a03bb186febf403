// UTF-8 in both directions, shared by every place that turns wide text into bytes or bytes
// into characters: the terminal, wide buffers, drawing, the shell mirror and the clipboard.
#pragma once
#include <cstdint>

namespace ORBUTILS {

// Writes 1 to 4 bytes into out and returns how many.
inline int utf8_encode(uint32_t c, char out[4]) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | ((c >> 18) & 0x07));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// Bytes of the character a lead byte starts; 1 for any byte that is not a lead.
inline int utf8_length(uint8_t lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 1;
}

inline bool utf8_is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Bytes in, characters out, one byte at a time, so a character may arrive split across writes.
// Lenient on purpose (received text is shown, never rejected): a byte below 0x80 ends any
// sequence; inside a sequence every byte counts as a continuation without its top bits being
// checked; a four-byte lead (F0..F7) stands for itself and what follows it is dropped as stray,
// because cells and fonts stop at U+FFFF; stray continuation bytes and F8..FF are dropped.
class Utf8Decoder {
  public:
    static constexpr int32_t NONE = -1;

    // The finished code point, or NONE while a character is incomplete or the byte is dropped.
    int32_t feed(uint8_t b) {
        if (b < 0x80) {
            state_ = 0;
            return b;
        }
        switch (state_) {
        case 0:
            if (b >= 0xC0 && b <= 0xDF) {
                code_ = uint32_t(b & 0x1F) << 6;
                state_ = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                code_ = uint32_t(b & 0x0F) << 12;
                state_ = 2;
            } else if (b >= 0xF0 && b <= 0xF7) {
                return b;
            }
            return NONE;
        case 2:
            code_ |= uint32_t(b & 0x3F) << 6;
            state_ = 1;
            return NONE;
        default:
            state_ = 0;
            return int32_t(code_ | (b & 0x3F));
        }
    }

  private:
    uint8_t state_ = 0;
    uint32_t code_ = 0;
};

} // namespace ORBUTILS
