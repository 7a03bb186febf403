/*
 * Converts UTF-8 text into wide buffers and compares the start of a wide buffer with a prefix,
 * ignoring case.
 */
#include "util/buffer.h"

#include <cwctype>

namespace ORBUTILS {

// The shared lenient decoder (util/utf8.h); a decoded 0 is not appended.
SimpleBuffer<wchar_t>& operator<<(SimpleBuffer<wchar_t>& buf, const char* utf8) {
    Utf8Decoder dec;
    for (const char* p = utf8; p && *p; ++p)
        if (const int32_t c = dec.feed(uint8_t(*p)); c > 0) buf.push_back(wchar_t(c));
    return buf;
}

// False when len is 0, prefix is null, buf is not longer than len, or prefix ends before len
// characters; case is folded with towupper.
bool beginsWith_NoCase(const SimpleBuffer<wchar_t>& buf, const wchar_t* prefix, uint32_t len) {
    if (len < 1 || buf.size() <= len || !prefix) return false;
    for (uint32_t i = 0; i < len; ++i) {
        if (prefix[i] == 0) return false;
        if (std::towupper(wint_t(buf[i])) != std::towupper(wint_t(prefix[i]))) return false;
    }
    return true;
}

} // namespace ORBUTILS
