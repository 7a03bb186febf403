/*
 * Finds a character's bitmap in a FontDef and paints it row by row into the LcdScreen of the
 * device. find_glyph chooses among the ASCII, Latin-1, half-width kana and sorted wide tables
 * according to the character's terminal width. drawChar pads the glyph into a cell of char_gap and
 * line_gap, widens it for bold and colours cursor and underline rows. It also scales the glyph by
 * the font's double-width and double-height options. The string overloads draw the characters in
 * turn and add up the same advances that char_advance computes.
 */
#include "term/font.h"

#include <algorithm>

#include "term/console.h"
#include "util/utf8.h"

namespace ORBFONT {

const uint8_t* find_glyph(const FontDef& f, uint32_t c, bool& full_width) {
    full_width = ORBTERM::char_width(c) == 2;
    if (!full_width) {
        const uint8_t* g = nullptr;
        // A glyph starts at its offset from the table's first code times bmp_rows bytes: 'A'
        // (0x41) with 8 rows starts at byte 520.
        if (c < 0x80)
            g = f.ascii ? f.ascii + c * f.bmp_rows : nullptr;
        else if (c >= 0xA0 && c <= 0xFF && f.latin1)
            g = f.latin1 + (c - 0xA0) * f.bmp_rows;
        else if (c >= 0xFF60 && c <= 0xFF9F && f.kana)
            g = f.kana + (c - 0xFF60) * f.bmp_rows;
        // Half-width codes outside the three ranges, such as 0x100, also get this glyph.
        return g ? g : f.ascii; // C1 controls and missing tables: the glyph of code 0
    }
    // The binary search needs wide_codes sorted ascending, and codes above 0xFFFF never match.
    // Each wide glyph has two bytes per row, so entry i starts at byte i * 2 * bmp_rows.
    if (f.wide_codes && f.wide && c <= 0xFFFF) {
        const uint16_t* end = f.wide_codes + f.wide_count;
        const uint16_t* it = std::lower_bound(f.wide_codes, end, uint16_t(c));
        if (it != end && *it == c) return f.wide + size_t(it - f.wide_codes) * 2 * f.bmp_rows;
    }
    // This may be null; drawChar then paints the cell with the clear colour only.
    return f.wide_missing;
}

} // namespace ORBFONT

namespace ORBARD {
namespace {

constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kRed = 0xF800;

// Two colours of a row: for set and for clear bits (padding counts as clear).
struct RowInk {
    uint16_t on, off;
};

} // namespace

// Gives the same width that drawChar returns: with width 8 and gap 1, a full-width character in a
// double-width font advances (1 + 8) * 2 * 2 = 36 pixels.
int char_advance(const ORBFONT::FontDef& f, uint32_t ch) {
    if (f.no_glyphs) return 0;
    const int w = (f.char_gap + f.width) * (ORBTERM::char_width(ch) == 2 ? 2 : 1);
    return (f.options & ORBFONT::FONT_DOUBLE_WIDTH) ? 2 * w : w;
}

int drawChar(const ORBFONT::FontDef& f, int x, int y, uint32_t ch, uint16_t fg, uint16_t bg, uint8_t flags,
             M5Stack& dev) {
    if (f.no_glyphs) return 0;
    bool full = false;
    const uint8_t* glyph = ORBFONT::find_glyph(f, ch, full);
    const int glyph_w = full ? 2 * f.width : f.width;
    // A full-width cell spans two half-width cells, gaps included, so that it fills the
    // two columns it takes in a terminal.
    const int cell_w = full ? 2 * (f.char_gap + f.width) : f.char_gap + f.width;
    const int cell_h = f.line_gap + f.height;
    const int pad_top = f.line_gap / 2, pad_left = f.char_gap / 2;
    const int xs = (f.options & ORBFONT::FONT_DOUBLE_WIDTH) ? 2 : 1;
    const int ys = (f.options & ORBFONT::FONT_DOUBLE_HEIGHT) ? 2 : 1;
    const int out_w = cell_w * xs;
    LcdScreen& lcd = dev.Lcd;

    // Rows above pad_top and below the glyph's bmp_rows stay all clear and form the line gap.
    for (int r = 0; r < cell_h; ++r) {
        // The glyph row as 32 bits, leftmost glyph pixel in bit 31.
        uint32_t bits = 0;
        const int gr = r - pad_top;
        if (glyph && gr >= 0 && gr < f.bmp_rows) {
            bits = full ? uint32_t(glyph[2 * gr]) << 24 | uint32_t(glyph[2 * gr + 1]) << 16
                        : uint32_t(glyph[gr]) << 24;
            // Bold also sets each set pixel's right neighbour, which makes strokes one pixel
            // wider.
            if (flags & DRAW_BOLD) bits |= bits >> 1;
            bits &= ~uint32_t(0) << (32 - std::min(glyph_w, 32)); // nothing beyond the glyph width
        }
        RowInk ink{fg, bg};
        // With height 16 the cursor covers rows 8 to the cell's last row, drawing set bits black
        // on red. It takes precedence over the underline.
        if ((flags & DRAW_CURSOR) && r > f.height / 2 - 1)
            ink = {kBlack, kRed};
        else if ((flags & DRAW_UNDERLINE) && r == cell_h - 1)
            ink = {kBlack, fg};
        const RGBA on = RGBA::from565(ink.on), off = RGBA::from565(ink.off);
        const bool draw_on = ink.on != COLOR_TRANSPARENT, draw_off = ink.off != COLOR_TRANSPARENT;
        // A row whose two colours are both transparent is left untouched, including its
        // double-height copy.
        if (!draw_on && !draw_off) continue;
        // Column c of the cell is set when the glyph's bit (c - pad_left) is.
        auto is_set = [&](int c) {
            const int gc = c - pad_left;
            return gc >= 0 && gc < 32 && ((bits >> (31 - gc)) & 1);
        };
        for (int rep = 0; rep < ys; ++rep) {
            const int py = y + r * ys + rep;
            RGBA* dst = lcd.row_span(x, py, out_w);
            // This path needs the whole row inside the picture, single width, both colours opaque
            // and the cell inside the 64-bit mask.
            if (dst && xs == 1 && draw_on && draw_off && pad_left < 32 && cell_w <= 64) {
                // The common case, kept branch-free: the row's mask in cell columns.
                uint64_t m = (uint64_t(bits) << 32) >> pad_left;
                for (int c = 0; c < cell_w; ++c, m <<= 1)
                    dst[c] = (m >> 63) ? on : off;
                // Writes through row_span bypass LcdScreen's change flags, so the row is marked
                // here.
                lcd.mark_rows(py, py);
            } else if (dst) {
                for (int c = 0; c < cell_w; ++c) {
                    const bool set = is_set(c);
                    // A transparent colour skips its pixels and leaves what was drawn before.
                    if (set ? !draw_on : !draw_off) continue;
                    const RGBA v = set ? on : off;
                    dst[c * xs] = v;
                    if (xs == 2) dst[c * xs + 1] = v;
                }
                lcd.mark_rows(py, py);
            } else {
                // Rows partly off the picture go through the window, which clips each pixel, and
                // push_color skips transparent ones.
                lcd.set_window(x, py, out_w, 1);
                for (int c = 0; c < cell_w; ++c) {
                    const uint16_t v = is_set(c) ? ink.on : ink.off;
                    for (int k = 0; k < xs; ++k)
                        lcd.push_color(v);
                }
            }
        }
    }
    return out_w;
}

int drawChar(const ORBFONT::FontDef& f, int x, int y, std::wstring_view s, uint16_t fg, uint16_t bg,
             uint8_t flags, M5Stack& dev) {
    int total = 0;
    // Each wchar_t element is drawn as one code, at the running advance.
    for (wchar_t c : s)
        total += drawChar(f, x + total, y, uint32_t(c), fg, bg, flags, dev);
    return total;
}

int drawChar(const ORBFONT::FontDef& f, int x, int y, std::string_view utf8, uint16_t fg, uint16_t bg,
             uint8_t flags, M5Stack& dev) {
    int total = 0;
    ORBUTILS::Utf8Decoder dec;
    for (char ch : utf8) {
        const int32_t c = dec.feed(uint8_t(ch));
        // Bytes for which the decoder gives NONE draw nothing and add no advance.
        if (c != ORBUTILS::Utf8Decoder::NONE)
            total += drawChar(f, x + total, y, uint32_t(c), fg, bg, flags, dev);
    }
    return total;
}

} // namespace ORBARD
