// Glyph lookup and drawing of characters into a device's picture.
#pragma once
#include <cstdint>
#include <string_view>

#include "fonts/fontdef.h"
#include "term/m5stack.h"

namespace ORBARD {

// drawChar flags.
enum : uint8_t { DRAW_BOLD = 0x01, DRAW_UNDERLINE = 0x02, DRAW_CURSOR = 0x80 };

// Draws one character with its top-left cell corner at (x, y); returns the advance in
// pixels (0 and nothing drawn for a font without glyphs). A colour of 0xFFFF leaves
// those pixels as they are.
int drawChar(const ORBFONT::FontDef& font, int x, int y, uint32_t ch, uint16_t fg, uint16_t bg, uint8_t flags,
             M5Stack& dev);
// Each character in turn; the total advance.
int drawChar(const ORBFONT::FontDef& font, int x, int y, std::wstring_view s, uint16_t fg, uint16_t bg,
             uint8_t flags, M5Stack& dev);
int drawChar(const ORBFONT::FontDef& font, int x, int y, std::string_view utf8, uint16_t fg, uint16_t bg,
             uint8_t flags, M5Stack& dev);

// Pixel advance of one character without drawing it.
int char_advance(const ORBFONT::FontDef& font, uint32_t ch);

} // namespace ORBARD

namespace ORBFONT {

// The glyph bitmap for a code: half-width ones have bmp_rows bytes, full-width ones
// twice that. Null only for a font with no tables.
const uint8_t* find_glyph(const FontDef& font, uint32_t c, bool& full_width);

} // namespace ORBFONT
