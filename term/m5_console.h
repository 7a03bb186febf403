// A terminal drawn with a registered font into a rectangle of a device's picture.
#pragma once
#include <cstdint>

#include "fonts/fontdef.h"
#include "term/console.h"
#include "term/m5stack.h"

namespace ORBARD {

// Colour index 0..7 (ANSI order) to RGB565.
extern const uint16_t TERM_PALETTE[8];

class ORBTerm_M5_Console : public ORBTERM::ITerm {
  public:
    static constexpr uint16_t DEFAULT_FG = 0xFFDF;
    static constexpr uint16_t DEFAULT_BG = 0x0000;
    static constexpr uint32_t BLINK_MS = 501;

    // cols × rows is the largest grid the terminal will ever have; font 1 is selected.
    ORBTerm_M5_Console(int cols, int rows, Rect rect, M5Stack* device);

    // Picks a font and as many columns and rows as fit (or fewer when cols / rows ask for
    // fewer); clears the terminal.
    void set_font(uint8_t id, int cols = 0, int rows = 0);
    void refresh() override;
    ORBTERM::TermCoord get_term_coord_from_screen(int x, int y) override;

    void set_color_default(uint16_t fg, uint16_t bg) {
        fg_default = fg;
        bg_default = bg;
    }
    // Colour indices 0..7 (eight RGB565 values, kept by the caller); null: TERM_PALETTE.
    void set_palette(const uint16_t* p) { palette = p ? p : TERM_PALETTE; }
    // Lays the grid out in a drawing area of w × h pixels of which the rectangle shows the
    // part at the scroll offset (a zoomed view); the rectangle's own size undoes it.
    void set_virtual_size(int w, int h) {
        rect.w = uint16_t(w);
        rect.h = uint16_t(h);
    }
    // Moves the terminal to another rectangle of the picture: the grid is fitted again (as
    // set_font does, so the terminal is cleared) and fully repainted at the next refresh. The
    // caller repaints or clears the area the terminal left.
    void set_rect(Rect r);
    void set_scroll(int x, int y) {
        scroll_x = uint16_t(x);
        scroll_y = uint16_t(y);
    }
    int get_scroll_x() const { return scroll_x; }
    int get_scroll_y() const { return scroll_y; }
    const uint16_t* get_palette() const { return palette; }
    uint8_t get_font_id() const { return font_id; }
    int get_cell_w() const { return cell_w; }
    int get_cell_h() const { return cell_h; }
    int get_off_x() const { return off_x; }
    int get_off_y() const { return off_y; }
    const Rect& get_rect() const { return rect; }
    M5Stack* get_device() const { return device; }
    bool is_blink_on() const { return blink_on; }
    // A scroll moves the picture's rows up instead of drawing every row again; only for a
    // terminal whose area nothing else draws into (the moved pixels are taken as its own).
    void set_scroll_moves(bool on) { scroll_moves = on; }
    // Text rows the last refresh moved instead of drawing them (0: none moved).
    int get_rows_moved() const { return rows_moved; }

  private:
    void draw_row(const ORBFONT::FontDef& font, int row, int from, int to);
    bool move_scrolled_rows();
    int row_y(int row) const { return cell_h * row + off_y + rect.y - scroll_y; }

    M5Stack* device;
    uint8_t font_id = 0;
    uint8_t cell_w = 6, cell_h = 8;
    uint16_t off_x = 0, off_y = 0;
    uint8_t blink_on = 0;
    uint16_t blink_tick = 0;
    uint8_t cur_row_drawn = 0, cur_col_drawn = 0;
    uint16_t fg = DEFAULT_FG, bg = DEFAULT_BG;
    uint16_t fg_default = DEFAULT_FG, bg_default = DEFAULT_BG;
    Rect rect;
    uint16_t scroll_x = 0, scroll_y = 0;
    uint16_t view_w, view_h;
    const uint16_t* palette;
    bool scroll_moves = false;
    int rows_moved = 0;
};

} // namespace ORBARD
