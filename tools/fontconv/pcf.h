// Reader for X11 PCF bitmap font files (optionally gzip-compressed).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ORBFONTCONV {

// One glyph as its ink box: w × h pixels, row by row, 1 = set.
struct PcfGlyph {
    int lsb = 0;     // left edge relative to the origin
    int advance = 0; // character width
    int ascent = 0;  // rows above the baseline
    int w = 0, h = 0;
    std::vector<uint8_t> px;

    bool pixel(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && px[size_t(y * w + x)]; }
};

struct PcfFont {
    int ascent = 0, descent = 0;
    std::string registry;                // CHARSET_REGISTRY, e.g. "JISX0208.1983"
    std::map<uint32_t, PcfGlyph> glyphs; // by encoding: byte1 << 8 | byte2
};

// Parses a PCF image already in memory. Returns "" on success, else the reason.
std::string parse_pcf(const std::vector<uint8_t>& data, PcfFont& out);

// Reads a file (gzip or plain) and parses it.
std::string load_pcf(const std::string& path, PcfFont& out);

} // namespace ORBFONTCONV
