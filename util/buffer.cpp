#include "util/buffer.h"

#include <cwctype>

namespace ORBUTILS {

// Lenient UTF-8: continuation bytes are merged without checking their top bits; a 4-byte
// lead is kept as its own byte value and its continuations dropped (fonts stop at U+FFFF).
SimpleBuffer<wchar_t>& operator<<(SimpleBuffer<wchar_t>& buf, const char* utf8) {
    int state = 0;
    uint32_t code = 0;
    bool dropping = false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); p && *p; ++p) {
        unsigned char b = *p;
        if (b < 0x80) {
            state = 0;
            dropping = false;
            buf.push_back(wchar_t(b));
        } else if ((b & 0xE0) == 0xC0) {
            code = uint32_t(b & 0x1F) << 6;
            state = 1;
            dropping = false;
        } else if ((b & 0xF0) == 0xE0) {
            code = uint32_t(b & 0x0F) << 12;
            state = 2;
            dropping = false;
        } else if ((b & 0xF8) == 0xF0) {
            buf.push_back(wchar_t(b));
            state = 0;
            dropping = true;
        } else if ((b & 0xC0) == 0x80) {
            if (dropping || state == 0) continue;
            if (state == 2) {
                code |= uint32_t(b & 0x3F) << 6;
                state = 1;
            } else {
                code |= uint32_t(b & 0x3F);
                state = 0;
                if (code) buf.push_back(wchar_t(code & 0xFFFF));
            }
        }
        // 0xF8..0xFF are dropped
    }
    return buf;
}

bool beginsWith_NoCase(const SimpleBuffer<wchar_t>& buf, const wchar_t* prefix, uint32_t len) {
    if (len < 1 || buf.size() <= len || !prefix) return false;
    for (uint32_t i = 0; i < len; ++i) {
        if (prefix[i] == 0) return false;
        if (std::towupper(wint_t(buf[i])) != std::towupper(wint_t(prefix[i]))) return false;
    }
    return true;
}

} // namespace ORBUTILS
