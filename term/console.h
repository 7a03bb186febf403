// The terminal model: a grid of character cells fed with UTF-8 or wide characters and a
// small set of ANSI escape sequences. Drawing is left to derived classes (refresh()).
#pragma once
#include "term/escseq.h"
#include "util/char_width.h"
#include "util/stream.h"
#include "util/utf8.h"

#include <cstdint>
#include <memory>

namespace ORBTERM {

// Attribute bits of a cell.
enum : uint16_t {
    ATTR_FG_MASK = 0x0007,
    ATTR_FG = 0x0008, // foreground present
    ATTR_BG_MASK = 0x0070,
    ATTR_BG = 0x0080, // background present
    ATTR_BOLD = 0x0100,
    ATTR_REVERSE = 0x0200,
    ATTR_UNDERLINE = 0x0400,
};
// The red underscore that ends a row whose text continues on the next one.
constexpr uint16_t CONT_MARK_CHR = '_';
constexpr uint16_t CONT_MARK_ATTR = ATTR_FG | 1;

// Bits of ITerm::changes.
enum : uint8_t { CHG_REPAINT = 1, CHG_CURSOR = 2, CHG_FONT = 4 };

// One cell: a code of the basic multilingual plane and its attribute.
struct GChar {
    uint16_t chr = 0;
    uint16_t attr = 0;
    friend bool operator==(const GChar&, const GChar&) = default;
};
static_assert(sizeof(GChar) == 4);

// One row: a view into the terminal's cell array.
struct GCharLine {
    GChar* cells = nullptr;
    uint16_t len = 0; // characters written, <= cap
    uint16_t cap = 0; // = columns
};

using ORBUTILS::char_width;

struct TermCoord {
    int col;
    int row;
    bool valid;
};

class ITerm : public ORB::IStreamOut {
  public:
    static constexpr int MAX_COLS = 256; // max_col is a byte
    static constexpr int MAX_ROWS = 64;  // the dirty mask has 64 bits

    ITerm(int cols, int rows);
    ~ITerm() override;
    ITerm(const ITerm&) = delete;
    ITerm& operator=(const ITerm&) = delete;

    // Byte input: UTF-8 decoded into write(wchar_t).
    ITerm& operator()(char b) override;
    ITerm& write_w(wchar_t c) override { return write(c); }
    // Draw the rows marked dirty (and the cursor); does nothing while not visible.
    virtual void refresh() = 0;
    // Pixel position to column and row; the base has no pixels and passes them through.
    virtual TermCoord get_term_coord_from_screen(int x, int y) { return {x, y, true}; }

    ITerm& write(wchar_t c);
    ITerm& write(char b) { return (*this)(b); }

    void clear_screen();
    void clear(); // as clear_screen(), cursor stays
    void resize_screen(int cols, int rows);
    void move_cursor(int col, int row);
    // rows x columns cells, row by row; cells beyond a row's length are 0.
    void get_screen_buf(GChar* out) const;
    void set_screen_buf(const GChar* in, int cols, int rows);
    // Text of every row, a line end between rows (the copy command).
    ORB::IStreamOut& operator>>(ORB::IStreamOut& out) const;

    // ---- inspection, for drawing classes, widgets and tests
    int get_cols() const { return max_col + 1; }
    int get_rows() const { return max_row + 1; }
    int get_max_col() const { return max_col; }
    int get_max_row() const { return max_row; }
    int get_rows_built() const { return rows_built; }
    int get_cols_built() const { return cols_built; }
    int get_cursor_x() const { return cursor_x; } // character index in the row
    int get_cursor_y() const { return cursor_y; }
    // Display column of the cursor (positions beyond the row's text count 1 each).
    int get_cursor_column() const;
    // Screen row r (0 = top).
    const GCharLine& line(int r) const { return lines[line_index(r)]; }
    int get_pending_char() const { return pending_char; }

    uint64_t get_dirty_rows() const { return dirty_rows; }
    uint64_t get_all_rows() const { return all_rows; }
    bool is_dirty(int r) const { return (dirty_rows >> r) & 1; }
    bool is_all_dirty() const { return dirty_rows == all_rows; }
    void set_dirty(int r) {
        if (r >= 0 && r <= max_row) {
            dirty_rows |= uint64_t(1) << r;
            moved_dirty |= uint64_t(1) << r;
        }
    }
    void set_dirty_all() { dirty_rows = moved_dirty = all_rows; }
    void clear_dirty() {
        dirty_rows = moved_dirty = 0;
        scrolled = 0;
    }
    // A scroll makes every row dirty. A drawing class that can move what it drew may
    // instead move its rows up by get_scrolled() and then draw only get_moved_dirty():
    // the rows whose text changed since, counted after the move (the uncovered bottom rows
    // among them), and the cursor on its own.
    // Anything else that touches every row makes both masks whole.
    int get_scrolled() const { return scrolled; }
    uint64_t get_moved_dirty() const { return moved_dirty; }
    // The scroll a drawing class may move (0 when everything must be drawn anyway).
    int movable_scroll() const {
        return scrolled > 0 && scrolled <= get_max_row() && moved_dirty != all_rows ? scrolled : 0;
    }

    // Blank, and drawn whole at the next refresh (a screen taking over its terminals).
    void clear_and_repaint() {
        clear_screen();
        set_dirty_all();
        changes = CHG_REPAINT;
    }
    uint8_t get_changes() const { return changes; }
    void set_changes(uint8_t c) { changes = c; }

    uint16_t get_attr() const { return attr; }
    void set_attr(uint16_t a) { attr = a; }
    uint16_t get_clear_attr() const { return clear_attr; }
    uint8_t get_req_font() const { return req_font; }
    bool get_auto_wrap() const { return auto_wrap; }
    void set_auto_wrap(bool b) { auto_wrap = b; }
    uint8_t get_cursor_mode() const { return cursor_mode; }
    void set_cursor_mode(uint8_t m) { cursor_mode = m; }
    bool is_visible() const { return visible; }
    void set_visible(bool v) { visible = v; }
    const EscSeq& get_esc() const { return esc; }

  protected:
    void _init_buff();

  private:
    int line_index(int r) const {
        int i = bottom + 1 + r;
        return i > max_row ? i - (max_row + 1) : i;
    }
    GCharLine& cur_line() { return lines[line_index(cursor_y)]; }
    void mark(int r) {
        dirty_rows |= uint64_t(1) << r;
        moved_dirty |= uint64_t(1) << r;
    }
    // Only the cursor left or reached the row; a drawing class that moves rows follows
    // its cursor itself.
    void mark_cursor(int r) { dirty_rows |= uint64_t(1) << r; }
    void put_printable(uint16_t c);
    void wrap_pending(uint16_t c);
    void store_cell(GCharLine& l, int x, uint16_t c);
    void line_feed();
    void execute(uint8_t cmd);
    void erase_in_line(int n);
    void set_graphics();
    // Display column of index x in row r, and the index covering column col.
    int column_of(const GCharLine& l, int x) const;
    int index_at_column(const GCharLine& l, int col) const;
    void move_vertical(int new_y);

    int pending_char = -1;
    EscSeq esc;
    uint8_t auto_wrap = 1;
    uint16_t cursor_y = 0;
    uint16_t cursor_x = 0;
    uint16_t bottom = 0;
    std::unique_ptr<GCharLine[]> lines_store; // owners; the raw views below are the
    std::unique_ptr<GChar[]> cells_store;     // ones used (cheap in unoptimised builds)
    GCharLine* lines = nullptr;
    uint16_t lines_size = 0;
    uint16_t lines_cap = 0;
    GChar* cells = nullptr;
    uint16_t cell_count = 0;
    uint8_t max_row = 0;
    uint8_t max_col = 0;
    uint8_t rows_built = 0;
    uint16_t cols_built = 0; // up to 256
    uint64_t all_rows = 0;   // exactly the existing rows
    uint64_t dirty_rows = 0;
    uint64_t moved_dirty = 0;
    uint8_t scrolled = 0; // scrolls since clear_dirty(), up to the row count
    uint8_t changes = 0;
    uint16_t attr = 0;
    uint16_t clear_attr = 0;
    uint8_t req_font = 0;
    uint8_t cursor_mode = 0;
    uint8_t visible = 1;
    ORBUTILS::Utf8Decoder u8;

    // Display column of the cursor after the last printable character, so that plain text
    // does not rescan its row; any other operation drops it.
    bool col_hint_ok = false;
    uint16_t col_hint_y = 0;
    uint16_t col_hint_x = 0;
    uint16_t col_hint = 0;
};

// Decimal number.
ITerm& operator<<(ITerm& t, int n);
// One byte, as for any stream; without it `term << 'x'` would be ambiguous with the number.
inline ITerm& operator<<(ITerm& t, char c) { return t(c); }

} // namespace ORBTERM
