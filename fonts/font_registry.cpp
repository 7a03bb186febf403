/*
 * Keeps FONT_SLOTS registered fonts plus a default, which has metrics and no glyphs to draw. Fonts
 * are found by id; free slots have id 0. register_font() fills the slot already holding an id,
 * else the first free one, and falls back to the default when the registry is full.
 */
#include "fonts/fontdef.h"

namespace ORBFONT {
namespace {

FontDef make_default() {
    FontDef f{};
    f.no_glyphs = 1;
    f.width = 6;
    f.height = 8;
    f.bmp_width = 6;
    f.bmp_rows = 8;
    f.name = "(default)";
    return f;
}

FontDef g_slots[FONT_SLOTS];

} // namespace

FontDef defaultFont = make_default();

FontDef& queryFont(uint8_t id) {
    // Id 0 never searches the slots, because free slots also carry id 0.
    if (id != 0)
        for (auto& f : g_slots)
            if (f.id == id) return f;
    // Someone may have scribbled on the default; drawing relies on its metrics.
    if (defaultFont.width == 0 || defaultFont.height == 0 || defaultFont.no_glyphs == 0)
        defaultFont = make_default();
    return defaultFont;
}

FontDef* _queryFont(uint8_t id) {
    if (id == 0) return nullptr;
    for (auto& f : g_slots)
        if (f.id == id) return &f;
    for (auto& f : g_slots)
        if (f.id == 0) return &f;
    return nullptr;
}

FontDef& register_font(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options, const FontDef& f) {
    FontDef* slot = _queryFont(id);
    if (!slot) return queryFont(0);
    *slot = f;
    slot->id = id;
    // Clearing no_glyphs marks a registered font as drawable, whatever the copied definition held.
    slot->no_glyphs = 0;
    slot->line_gap = line_gap;
    slot->char_gap = char_gap;
    slot->options = options;
    return *slot;
}

void clear_fonts() {
    for (auto& f : g_slots)
        f = FontDef{};
}

} // namespace ORBFONT
