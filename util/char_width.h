// How many display columns a character takes, for every place that lays out text in cells.
#pragma once
#include <cstdint>

namespace ORBUTILS {

// Below 0x100 and half-width katakana (U+FF61..U+FF9F) take one column, anything else two.
constexpr int char_width(uint32_t c) { return (c < 0x100 || (c >= 0xFF61 && c <= 0xFF9F)) ? 1 : 2; }

} // namespace ORBUTILS
