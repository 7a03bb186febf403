// Code maps of the kanji and half-width font encodings to Unicode.
#pragma once
#include <cstdint>
#include <vector>

namespace ORBFONTCONV {

// JIS X 0208 (two bytes 0x21..0x7E each) to Unicode, built once from the C library's
// EUC-JP converter. Row 13 (NEC special characters, which some fonts carry) comes from
// EUC-JP-MS. Where that converter maps a character differently (the Windows code page
// forms such as U+FF5E for the wave dash), the other code is kept as an alias.
class JisMap {
  public:
    JisMap();
    bool ok() const { return _ok; }
    // Unicode code points for a JIS code, the standard one first; empty when unmapped.
    const std::vector<uint32_t>& to_unicode(uint16_t jis) const;

  private:
    bool _ok = false;
    std::vector<std::vector<uint32_t>> _map; // 94 × 94
};

// JIS X 0201: 0xA1..0xDF are the half-width katakana U+FF61..U+FF9F; 0 for other codes.
uint32_t jis0201_kana_to_unicode(uint32_t code);

inline int jis_row(uint16_t jis) { return (jis >> 8) - 0x20; }
inline bool jis_is_kanji(uint16_t jis) { return jis_row(jis) >= 16; }

} // namespace ORBFONTCONV
