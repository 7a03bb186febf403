/*
 * A character grid is drawn cell by cell into a rectangle of an emulated device's LCD. set_font
 * turns a font into a cell size, fits the grid into the rectangle and centres it with off_x and
 * off_y; set_rect runs that fit again. Each refresh first handles a requested font change, else
 * tries to shift scrolled rows with a pixel move, else does a full draw, and then redraws the
 * dirty rows through draw_row. cur_row_drawn and cur_col_drawn remember where the cursor was last
 * drawn, so the next refresh can wipe it there. Colours come from an eight-entry RGB565 palette
 * selected by attribute bits.
 */
#include "term/m5_console.h"

#include <algorithm>

#include "term/font.h"
#include "util/systime.h"

namespace ORBARD {

// Foreground takes the three low bits of an attribute as its index and background takes bits 4..6;
// set_palette falls back to this table when given null.
const uint16_t TERM_PALETTE[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x001F, 0xF81F, 0x07FF, 0xFFDF};

using namespace ORBTERM;

// The cols and rows given to ITerm are the ceiling for every later fit. view_w and view_h copy the
// rectangle's size so that set_virtual_size can enlarge rect without changing the visible area.
ORBTerm_M5_Console::ORBTerm_M5_Console(int cols, int rows, Rect r, M5Stack* dev)
    : ITerm(cols, rows), device(dev), rect(r), view_w(r.w), view_h(r.h), palette(TERM_PALETTE) {
    set_cursor_mode(0);
    set_font(1, 0, 0);
}

void ORBTerm_M5_Console::set_font(uint8_t id, int cols, int rows) {
    const ORBFONT::FontDef& f = ORBFONT::queryFont(id);
    font_id = id;
    // A cell includes the font's gaps and is doubled per the font options; for example, width 5
    // with char_gap 1 gives 6, or 12 when double width.
    int h = f.line_gap + f.height, w = f.char_gap + f.width;
    if (f.options & ORBFONT::FONT_DOUBLE_HEIGHT) h *= 2;
    if (f.options & ORBFONT::FONT_DOUBLE_WIDTH) w *= 2;
    // The 6 × 8 fallback keeps the divisions below away from zero and keeps the size inside the
    // uint8_t cell fields.
    if (w == 0 || h == 0 || w > 255 || h > 255) {
        w = 6;
        h = 8;
    }
    cell_w = uint8_t(w);
    cell_h = uint8_t(h);
    // At least one column and one row are kept even when a cell is larger than the rectangle; a
    // rectangle 320 wide with 6-pixel cells fits 53 columns.
    const int fit_cols = std::max(rect.w / w, 1), fit_rows = std::max(rect.h / h, 1);
    // A requested count is used only when it is positive and fits; otherwise the grid takes as
    // many cells as fit.
    resize_screen(cols > 0 && cols <= fit_cols ? cols : fit_cols,
                  rows > 0 && rows <= fit_rows ? rows : fit_rows);
    // The grid the terminal really got (never more than it was built with) is centred.
    off_x = uint16_t(std::max(0, (rect.w - w * get_cols() + 1) / 2));
    // With 53 columns of 6 pixels in 320 pixels, off_x = (320 − 318 + 1) / 2 = 1; the offset is
    // clamped at 0 when the grid is wider than the rectangle.
    off_y = uint16_t(std::max(0, (rect.h - h * get_rows() + 1) / 2));
}

void ORBTerm_M5_Console::set_rect(Rect r) {
    rect = r;
    view_w = r.w;
    view_h = r.h;
    // Scroll is reset because the old offset referred to the previous rectangle's drawing area.
    scroll_x = scroll_y = 0;
    set_font(font_id, 0, 0);
    set_dirty_all();
    set_changes(CHG_REPAINT);
}

ORBTERM::TermCoord ORBTerm_M5_Console::get_term_coord_from_screen(int x, int y) {
    // Rect origin and centring offset are removed and the scroll is added before dividing by the
    // cell size; with rect.x 0, off_x 1 and cell_w 6, x = 13 maps to column 2.
    const int col = (x + scroll_x - rect.x - off_x) / cell_w;
    const int row = (y + scroll_y - rect.y - off_y) / cell_h;
    // The test for inside uses the visible view size, not rect.w and rect.h, and includes the
    // right and bottom edges.
    const bool inside = x >= rect.x && x <= rect.x + view_w && y >= rect.y && y <= rect.y + view_h;
    return {col, row, inside};
}

// Moves the visible rows up by the scroll count and leaves the rows changed since (and
// those uncovered) dirty; false when everything must be drawn anyway.
bool ORBTerm_M5_Console::move_scrolled_rows() {
    const int k = movable_scroll();
    const uint64_t changed = get_moved_dirty();
    // Without rows to move, or with a full repaint already pending, the caller draws everything
    // anyway.
    if (k == 0 || (get_changes() & CHG_REPAINT)) return false;
    // A full redraw takes the colours of colourless cells from the current attribute: when
    // those would differ, every row must be drawn again.
    const uint16_t a = get_attr();
    // This is the same colour choice refresh makes for a full draw, compared with the colours last
    // used.
    if (((a & ATTR_BG) ? palette[(a >> 4) & 7] : bg_default) != bg ||
        ((a & ATTR_FG) ? palette[a & 7] : fg_default) != fg)
        return false;
    // The rows and columns drawn are those wholly inside the view.
    int r0 = 0, r1 = get_max_row();
    // r0 becomes the first row whose top is inside the view and r1 the last row whose bottom fits.
    while (r0 <= r1 && row_y(r0) < rect.y)
        ++r0;
    while (r1 >= r0 && row_y(r1) + cell_h > rect.y + view_h)
        --r1;
    uint64_t rows = changed;
    if (r0 <= r1) {
        // gx is the screen x of column 0.
        const int gx = off_x + rect.x - scroll_x;
        int c0 = 0, c1 = get_max_col();
        while (c0 <= c1 && cell_w * c0 + gx < rect.x)
            ++c0;
        while (c1 >= c0 && cell_w * (c1 + 1) + gx > rect.x + view_w)
            --c1;
        // Pixels are moved only when more than k rows are visible; otherwise every visible row is
        // new and gets drawn.
        if (r1 - r0 + 1 > k && c0 <= c1)
            device->Lcd.scroll_up(cell_w * c0 + gx, row_y(r0), cell_w * (c1 - c0 + 1), (r1 - r0 + 1) * cell_h,
                                  k * cell_h);
        // The bottom k visible rows are uncovered by the move; with r0 0, r1 9 and k 2, rows 8 and
        // 9 are added.
        for (int r = std::max(r0, r1 - k + 1); r <= r1; ++r)
            rows |= uint64_t(1) << r;
    }
    clear_dirty();
    for (int r = 0; r <= get_max_row(); ++r)
        if ((rows >> r) & 1) set_dirty(r);
    // The cursor drawn went up with its row.
    cur_row_drawn = uint8_t(cur_row_drawn >= k ? cur_row_drawn - k : 0xFF);
    // A non-zero rows_moved makes refresh draw the dirty rows across their full width.
    rows_moved = k;
    return true;
}

void ORBTerm_M5_Console::refresh() {
    if (!is_visible() || !device) return;
    bool full = false, repaint = false;
    rows_moved = 0;
    // A font change clears the terminal, so everything is painted again from the background up.
    if (get_changes() & CHG_FONT) {
        clear_screen();
        set_font(get_req_font(), 0, 0);
        set_dirty_all();
        set_changes(CHG_REPAINT);
        full = repaint = true;
    } else if (scroll_moves && move_scrolled_rows()) {
        // drawn below: the changed rows, across their whole width
    } else if (is_all_dirty()) {
        full = true;
        repaint = (get_changes() & CHG_REPAINT) != 0;
    }
    const ORBFONT::FontDef& font = ORBFONT::queryFont(font_id);
    LcdScreen& lcd = device->Lcd;
    if (full) {
        const uint16_t a = get_attr();
        // bg and fg change only on full draws; move_scrolled_rows compares against them to decide
        // whether moved pixels still match.
        bg = (a & ATTR_BG) ? palette[(a >> 4) & 7] : bg_default;
        fg = (a & ATTR_FG) ? palette[a & 7] : fg_default;
        if (repaint) lcd.fillRect(rect.x, rect.y, view_w, view_h, RGBA::from565(bg_default));
    }

    // A cursor that moved must also vanish from where it was drawn.
    const bool cursor_moved = get_cursor_y() != cur_row_drawn || get_cursor_x() != cur_col_drawn;
    // Mode 0 draws no cursor. Otherwise both the old and the new cursor rows are marked, and
    // CHG_CURSOR makes them draw full width.
    if (get_cursor_mode() != 0 && cursor_moved) {
        set_dirty(cur_row_drawn);
        set_dirty(get_cursor_y());
        set_changes(get_changes() | CHG_CURSOR);
    }

    bool blink_changed = false;
    if (get_cursor_mode() == 1) {
        blink_on = 1;
    } else if (get_cursor_mode() == 2) {
        // A 16-bit tick is enough because the unsigned difference survives wrap-around; blink_tick
        // 65500 and now 465 give 501.
        const uint16_t now = uint16_t(ORBSYS::u32GetTick_ms());
        if (uint16_t(now - blink_tick) >= BLINK_MS) {
            blink_on = !blink_on;
            blink_tick = now;
            blink_changed = true;
        }
    }
    // With nothing to draw, the pending change flags are still cleared.
    if (get_dirty_rows() == 0 && !blink_changed) {
        set_changes(0);
        return;
    }

    // Otherwise only the text plus trailing blanks is drawn, which wipes the cells freed when a
    // line got shorter.
    const bool whole_rows = rows_moved > 0 || is_all_dirty() || (get_changes() & CHG_CURSOR);
    for (int r = 0; r <= get_max_row(); ++r) {
        if (is_dirty(r)) {
            draw_row(font, r, 0, whole_rows ? get_max_col() + 1 : line(r).len + 1);
        } else if (blink_changed && r == get_cursor_y()) {
            draw_row(font, r, get_cursor_x(), get_cursor_x() + 1);
        }
    }
    // This records where the cursor now stands, so the next refresh can tell whether it moved.
    cur_row_drawn = uint8_t(get_cursor_y());
    cur_col_drawn = uint8_t(get_cursor_x());
    clear_dirty();
    set_changes(0);
}

// Draws the characters at indices from..to (inclusive) of one row.
void ORBTerm_M5_Console::draw_row(const ORBFONT::FontDef& font, int row, int from, int to) {
    const GCharLine& l = line(row);
    const int max_col = get_max_col();
    const bool cursor_row = get_cursor_mode() != 0 && blink_on && row == get_cursor_y();
    const int y = cell_h * row + off_y + rect.y - scroll_y;
    // A row not wholly inside the view is skipped rather than clipped.
    if (y < rect.y || y + cell_h > rect.y + view_h) return;
    int col = 0;
    // Indices differ from columns once wide characters take two cells; with cells 'a', a wide
    // character and 'b', index 2 starts at column 3.
    for (int i = 0; i < from && col <= max_col; ++i)
        col += i < l.len ? char_width(l.cells[i].chr) : 1;
    for (int i = from; i <= to && col <= max_col; ++i) {
        // Indices past the line's length draw as spaces with the clear attribute.
        const GChar c = i < l.len ? l.cells[i] : GChar{' ', get_clear_attr()};
        const int w = char_width(c.chr);
        const int start = col;
        col += w;
        // A wide character that would cross the last column is not drawn, but the column still
        // advances.
        if (start + w - 1 > max_col) continue;
        const int x = cell_w * start + off_x + rect.x - scroll_x;
        if (x < rect.x || x + cell_w * w > rect.x + view_w) continue;
        // A colour set in the attribute is taken from the palette; otherwise the current fg or bg
        // is used, and reverse swaps the two afterwards.
        uint16_t f = (c.attr & ATTR_FG) ? palette[c.attr & 7] : fg;
        uint16_t b = (c.attr & ATTR_BG) ? palette[(c.attr >> 4) & 7] : bg;
        if (c.attr & ATTR_REVERSE) std::swap(f, b);
        uint8_t flags = 0;
        if (c.attr & ATTR_BOLD) flags |= DRAW_BOLD;
        if (c.attr & ATTR_UNDERLINE) flags |= DRAW_UNDERLINE;
        if (cursor_row && i == get_cursor_x()) flags |= DRAW_CURSOR;
        drawChar(font, x, y, c.chr, f, b, flags, *device);
    }
}

} // namespace ORBARD
