// Bitmap font tables and the font registry.
#pragma once
#include <cstdint>

namespace ORBFONT {

// One registered font. Half-width glyphs are `bmp_rows` bytes, one per row, most
// significant bit leftmost; full-width glyphs are 2 bytes a row (first byte = left half).
struct FontDef {
    uint8_t id = 0;                // 0 = the default font
    uint8_t no_glyphs = 0;         // 1: metrics only, nothing is drawn
    uint8_t width = 0, height = 0; // half-width cell
    uint8_t char_gap = 0;          // extra columns right of each half-width cell
    uint8_t line_gap = 0;          // extra rows per text row, half above and half below
    uint8_t bmp_width = 0;
    uint8_t bmp_rows = 0;
    uint32_t options = 0; // FONT_DOUBLE_HEIGHT, FONT_DOUBLE_WIDTH
    const char* name = "";
    const uint8_t* ascii = nullptr;  // 0x00..0x7F
    const uint8_t* latin1 = nullptr; // 0xA0..0xFF or null
    const uint8_t* kana = nullptr;   // 0xFF60..0xFF9F or null
    const uint8_t* wide = nullptr;
    const uint8_t* wide_missing = nullptr;
    const uint16_t* wide_codes = nullptr; // sorted, same order as `wide`
    uint16_t wide_count = 0;
};

constexpr uint32_t FONT_DOUBLE_HEIGHT = 0x100;
constexpr uint32_t FONT_DOUBLE_WIDTH = 0x200;
constexpr int FONT_SLOTS = 32;

extern FontDef defaultFont;

// id 0 or an unregistered id gives the default font.
FontDef& queryFont(uint8_t id);
// The slot holding `id`, else the first free slot, else null.
FontDef* _queryFont(uint8_t id);
// Fills the slot for `id` from `f` with the caller's gaps and options; the default font
// when the registry is full. Used by every createFont… function.
FontDef& register_font(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options, const FontDef& f);
// Empties every slot (tests).
void clear_fonts();

// Glyph sets, each (id, line_gap, char_gap, options) → the filled slot.
FontDef& createFontShinonome12_mini(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontShinonome12_std(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontShinonome12_full(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontShinonome14_mini(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontShinonome14_std(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontShinonome14_full(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontShinonome16_mini(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontShinonome16_std(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontShinonome16_full(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontMP10_mini(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontMP10_std(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontMP10_full(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontMP12_mini(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontMP12_std(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontMP12_full(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);
FontDef& createFontLcd8x6(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options);

} // namespace ORBFONT
