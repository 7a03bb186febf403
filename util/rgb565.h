// Colours from the settings (RRGGBB) to the picture's RGB565.
#pragma once
#include <cstdint>

namespace ORBUTILS {

// White becomes 0xFFDF because the picture treats 0xFFFF as transparent.
constexpr uint16_t rgb565(uint32_t rrggbb) {
    if ((rrggbb & 0xFFFFFF) == 0xFFFFFF) return 0xFFDF;
    const uint32_t r = (rrggbb >> 16) & 0xFF, g = (rrggbb >> 8) & 0xFF, b = rrggbb & 0xFF;
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

} // namespace ORBUTILS
