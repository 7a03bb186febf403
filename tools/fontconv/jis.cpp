#include "tools/fontconv/jis.h"

#include <iconv.h>

#include <cstring>

namespace ORBFONTCONV {
namespace {

// Converts one EUC-JP sequence to a single code point; 0 when the converter refuses it.
uint32_t convert(iconv_t cd, uint8_t b1, uint8_t b2) {
    char in[2] = {char(b1), char(b2)};
    uint32_t outbuf[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(outbuf);
    size_t il = 2, ol = sizeof outbuf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return 0;
    if (sizeof outbuf - ol != 4) return 0; // decomposed or empty result
    return outbuf[0];
}

const std::vector<uint32_t> kNone;

} // namespace

JisMap::JisMap() : _map(94 * 94) {
    iconv_t std_cd = iconv_open("UTF-32LE", "EUC-JP");
    iconv_t ms_cd = iconv_open("UTF-32LE", "EUC-JP-MS");
    if (std_cd == iconv_t(-1)) {
        if (ms_cd != iconv_t(-1)) iconv_close(ms_cd);
        return;
    }
    for (int r = 0; r < 94; ++r) {
        for (int c = 0; c < 94; ++c) {
            const uint8_t b1 = uint8_t(0xA1 + r), b2 = uint8_t(0xA1 + c);
            auto& v = _map[size_t(r * 94 + c)];
            if (uint32_t u = convert(std_cd, b1, b2)) v.push_back(u);
            if (ms_cd != iconv_t(-1)) {
                uint32_t u = convert(ms_cd, b1, b2);
                if (u && (v.empty() ? r == 12 : v[0] != u)) v.push_back(u);
            }
        }
    }
    // The horizontal bar of 1-29 is the em dash in other mappings of this character set,
    // and texts use U+2014 far more often.
    auto& bar = _map[28];
    if (bar == std::vector<uint32_t>{0x2015}) bar.push_back(0x2014);
    iconv_close(std_cd);
    if (ms_cd != iconv_t(-1)) iconv_close(ms_cd);
    _ok = true;
}

const std::vector<uint32_t>& JisMap::to_unicode(uint16_t jis) const {
    const int r = (jis >> 8) - 0x21, c = (jis & 0xFF) - 0x21;
    if (!_ok || r < 0 || r >= 94 || c < 0 || c >= 94) return kNone;
    return _map[size_t(r * 94 + c)];
}

uint32_t jis0201_kana_to_unicode(uint32_t code) {
    return code >= 0xA1 && code <= 0xDF ? 0xFF61 + (code - 0xA1) : 0;
}

} // namespace ORBFONTCONV
