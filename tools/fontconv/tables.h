// Turns parsed PCF fonts into the glyph tables of the bench's font format and writes them
// as a C++ source file.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/fontconv/jis.h"
#include "tools/fontconv/pcf.h"

namespace ORBFONTCONV {

struct CellSize {
    int width = 0; // half-width cell
    int height = 0;
    int bmp_width = 0; // glyph bitmap (the cell unless the font is smaller)
    int bmp_rows = 0;
};

// The bitmap row of the font's baseline in a bitmap `rows` high.
int baseline_row(const PcfFont& font, int rows);

// A PCF glyph placed in a bitmap of `w` × `rows` pixels with its baseline at `baseline`;
// rows of `(w + 7) / 8` bytes, most significant bit leftmost.
std::vector<uint8_t> render_glyph(const PcfGlyph& g, int baseline, int w, int rows);

struct HalfTables {
    std::vector<uint8_t> ascii;  // 0x00..0x7F
    std::vector<uint8_t> latin1; // 0xA0..0xFF, empty when the font has none
    std::vector<uint8_t> kana;   // 0xFF60..0xFF9F, empty when no kana font
};

// Codes the source font lacks get the glyph of code 0 (blank if that is missing too).
HalfTables build_half(const CellSize& cell, const PcfFont& latin, const PcfFont* kana);

struct WideGlyph {
    uint16_t code; // Unicode
    uint16_t jis;
    std::vector<uint8_t> bits; // 2 bytes a row
};

// Every JIS X 0208 glyph of the font (rows 1..84) under each of its Unicode codes below
// 0x10000; codes below 0x100 are left out because those are drawn half-width. Sorted by code,
// one glyph per code (the first JIS code wins).
std::vector<WideGlyph> build_wide(const CellSize& cell, const PcfFont& font, const JisMap& map);

// The hollow box drawn for full-width codes that a set does not carry.
std::vector<uint8_t> missing_box(const CellSize& cell);

// Non-kanji plus the kanji in `kanji` (all kanji when `all_kanji`).
std::vector<WideGlyph> select(const std::vector<WideGlyph>& all, const std::set<uint32_t>& kanji,
                              bool all_kanji);

// Code points of a list file: UTF-8 text, lines starting with '#' ignored, everything
// at or above U+3400 kept.
std::string read_kanji_list(const std::string& path, std::set<uint32_t>& out);

struct Variant {
    std::string suffix; // "_full", "_std", "_mini" or "" for a single set
    std::vector<WideGlyph> glyphs;
};

struct FamilyOut {
    std::string family; // e.g. "Shinonome16": functions are createFont<family><suffix>
    std::string title;  // e.g. "Shinonome font 16dot"
    std::string source; // what it was made from, for the header comment
    CellSize cell;
    HalfTables half;
    std::vector<uint8_t> missing;
    std::vector<Variant> variants;
};

std::string emit_source(const FamilyOut& f);

} // namespace ORBFONTCONV
