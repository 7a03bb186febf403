#include "term/console.h"

#include "util/printf.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <type_traits>

namespace ORBTERM {

namespace {
constexpr uint32_t ESC = 0x1B;
bool printable(uint32_t c) { return (c >= 0x20 && c <= 0x7E) || c >= 0xA0; }
int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

ITerm::ITerm(int cols, int rows) {
    cols = clampi(cols, 1, MAX_COLS);
    rows = clampi(rows, 1, MAX_ROWS);
    cols_built = uint16_t(cols);
    rows_built = uint8_t(rows);
    cell_count = uint16_t(cols * rows);
    cells_store = std::make_unique<GChar[]>(cell_count);
    cells = cells_store.get();
    lines_cap = uint16_t(rows);
    lines_store = std::make_unique<GCharLine[]>(lines_cap);
    lines = lines_store.get();
    max_col = uint8_t(cols - 1);
    max_row = uint8_t(rows - 1);
    bottom = max_row;
    all_rows = rows == 64 ? ~uint64_t(0) : (uint64_t(1) << rows) - 1;
    _init_buff();
    clear_dirty();
}

ITerm::~ITerm() = default;

void ITerm::_init_buff() {
    GChar* c = cells;
    static_assert(std::is_trivially_copyable_v<GChar>);
    std::memset(static_cast<void*>(c), 0, sizeof(GChar) * cell_count);
    lines_size = uint16_t(max_row + 1);
    for (int r = 0; r < lines_size; ++r)
        lines[r] = GCharLine{c + r * (max_col + 1), 0, uint16_t(max_col + 1)};
    attr = 0;
    clear_attr = 0;
    col_hint_ok = false;
}

// ---------------------------------------------------------------- input

ITerm& ITerm::operator()(char ch) {
    const int32_t c = u8.feed(uint8_t(ch));
    return c == ORBUTILS::Utf8Decoder::NONE ? *this : write(wchar_t(c));
}

ITerm& ITerm::write(wchar_t wc) {
    const uint32_t u = uint32_t(wc);
    const uint16_t c = uint16_t(u);
    // Cells keep 16 bits; a wider code whose low half is a control code is not stored.
    const bool is_print = printable(u) && printable(c);

    if (is_print && pending_char < 0 && !esc.in_progress()) {
        put_printable(c); // the common case: plain text
        return *this;
    }
    col_hint_ok = false;
    if (pending_char >= 0 && is_print) {
        wrap_pending(c);
        return *this;
    }
    pending_char = -1;

    bool consumed = false;
    if (esc.in_progress()) {
        const int prev_y = cursor_y;
        if (esc.feed(uint8_t(u))) {
            execute(esc.cmd);
            esc.end();
        }
        // set_dirty checks the row: a font change may have shrunk the grid meanwhile.
        if (dirty_rows) set_dirty(prev_y);
        consumed = true;
    }

    switch (u) {
    case '\r':
        cursor_x = 0;
        mark_cursor(cursor_y);
        return *this;
    case '\b':
        if (cursor_x > 0) --cursor_x;
        mark_cursor(cursor_y);
        return *this;
    case ESC:
        esc.start();
        return *this;
    case '\n':
        line_feed();
        return *this;
    default:
        break;
    }
    if (is_print && !consumed) put_printable(c);
    return *this;
}

// x < l.len. Display columns after x stay in place when the width changes.
void ITerm::store_cell(GCharLine& l, int x, uint16_t c) {
    GChar* p = l.cells;
    const int w = char_width(c);
    if (w != char_width(p[x].chr)) {
        if (w == 2) {
            // Wide over narrow: the next character gives up its column.
            if (x + 1 < l.len) {
                std::copy(p + x + 2, p + l.len, p + x + 1);
                --l.len;
            }
        } else if (x + 1 < l.cap) {
            // Narrow over wide: a blank keeps the wide character's second column.
            const int end = std::min<int>(l.len, l.cap - 1);
            std::copy_backward(p + x + 1, p + end, p + end + 1);
            p[x + 1] = GChar{' ', 0};
            if (l.len < l.cap) ++l.len;
        }
    }
    p[x] = GChar{c, attr};
}

void ITerm::wrap_pending(uint16_t c) {
    if (!auto_wrap) return; // the rest of the row is dropped until a control character
    GCharLine& l = cur_line();
    const int i = std::min<int>(cursor_x, max_col);
    while (l.len < i)
        l.cells[l.len++] = GChar{' ', 0};
    l.cells[i] = GChar{CONT_MARK_CHR, CONT_MARK_ATTR};
    if (l.len <= i) l.len = uint16_t(i + 1);
    mark(cursor_y);
    if (max_row >= 2) {
        line_feed();
        // The row may already hold cells (erased or drawn before): the carried characters
        // take its first two places as if typed there.
        GCharLine& n = cur_line();
        const uint16_t carried[2] = {uint16_t(pending_char), c};
        for (int i = 0; i < 2; ++i) {
            while (n.len <= i && n.len < n.cap)
                n.cells[n.len++] = GChar{' ', 0};
            if (i < n.len) store_cell(n, i, carried[i]);
        }
        // Index 2 follows the two carried characters; rows narrower than that keep the
        // cursor on their last cell.
        cursor_x = uint16_t(std::min(2, int(max_col)));
    }
    // Both rows are marked; drawing classes that cannot move rows repaint all.
    mark(cursor_y);
    dirty_rows = all_rows;
    pending_char = -1;
}

void ITerm::put_printable(uint16_t c) {
    GCharLine& l = cur_line();
    int x = cursor_x;
    if (l.len <= x) {
        while (l.len <= x && l.len < l.cap)
            l.cells[l.len++] = GChar{' ', 0};
    }
    int col;
    if (col_hint_ok && col_hint_y == cursor_y && col_hint_x == x) {
        col = col_hint;
        assert(col == column_of(l, std::min(x, max_col + 1)) && "stale column hint");
    } else {
        col = column_of(l, std::min(x, max_col + 1));
    }
    const int w = char_width(c);
    if (w == 2 && col >= max_col) {
        pending_char = c;
        col_hint_ok = false;
        return;
    }
    if (x > max_col) {
        // Only reachable on very narrow terminals; never let the index go below 0.
        cursor_x = uint16_t(std::max(max_col - 1, 0));
        col_hint_ok = false;
        return;
    }
    store_cell(l, x, c);
    mark(cursor_y);
    if (col + w > max_col) {
        // Reached the last column: shown there, carried on by the next printable.
        pending_char = c;
        col_hint_ok = false;
        return;
    }
    cursor_x = uint16_t(x + 1);
    col_hint_ok = true;
    col_hint_y = cursor_y;
    col_hint_x = cursor_x;
    col_hint = uint16_t(col + w);
}

void ITerm::line_feed() {
    mark_cursor(cursor_y);
    cursor_x = 0;
    if (cursor_y >= max_row) {
        bottom = bottom >= max_row ? 0 : uint16_t(bottom + 1);
        lines[bottom].len = 0;
        cursor_y = max_row;
        dirty_rows = all_rows;
        // Each row's mark follows its text up; the uncovered bottom row is new.
        moved_dirty = (moved_dirty >> 1) | (uint64_t(1) << max_row);
        if (scrolled <= max_row) ++scrolled;
    } else {
        ++cursor_y;
        mark_cursor(cursor_y);
    }
    col_hint_ok = false;
}

// ---------------------------------------------------------------- escape commands

void ITerm::execute(uint8_t cmd) {
    const int p1 = esc.param(0);
    const int p2 = esc.param(1);
    const int n = p1 == 0 ? 1 : p1;
    switch (cmd) {
    case ESC_CMD_CUP:
        move_cursor((p2 == 0 ? 1 : p2) - 1, n - 1);
        break;
    case ESC_CMD_CUU:
        move_vertical(std::max(cursor_y - n, 0));
        break;
    case ESC_CMD_CUD:
        move_vertical(std::min(cursor_y + n, int(max_row)));
        break;
    case ESC_CMD_CUF:
        mark(cursor_y);
        cursor_x = uint16_t(std::min(cursor_x + n, int(max_col)));
        changes |= CHG_CURSOR;
        break;
    case ESC_CMD_CUB:
        mark(cursor_y);
        cursor_x = uint16_t(std::max(cursor_x - n, 0));
        changes |= CHG_CURSOR;
        break;
    case ESC_CMD_ED:
        if (p1 == 2) clear_screen();
        break;
    case ESC_CMD_EL:
        erase_in_line(p1);
        break;
    case ESC_CMD_CHA:
        mark(cursor_y);
        cursor_x = uint16_t(index_at_column(cur_line(), std::min(std::max(p1 - 1, 0), int(max_col))));
        changes |= CHG_CURSOR;
        break;
    case ESC_CMD_SGR:
        set_graphics();
        break;
    case ESC_CMD_FONT:
        req_font = uint8_t(p1);
        changes = CHG_REPAINT | CHG_CURSOR | CHG_FONT;
        set_dirty_all();
        refresh();
        break;
    default:
        break;
    }
    col_hint_ok = false;
}

void ITerm::move_vertical(int new_y) {
    const int col = column_of(cur_line(), cursor_x);
    mark(cursor_y);
    cursor_y = uint16_t(new_y);
    cursor_x = uint16_t(index_at_column(cur_line(), std::min(col, int(max_col))));
    mark(cursor_y);
    changes |= CHG_CURSOR;
}

void ITerm::erase_in_line(int n) {
    GCharLine& l = cur_line();
    const int x = std::min<int>(cursor_x, max_col);
    switch (n) {
    case 0:
        while (l.len < l.cap)
            l.cells[l.len++] = GChar{};
        for (int i = cursor_x; i <= max_col; ++i)
            l.cells[i] = GChar{' ', attr};
        break;
    case 1:
        // Cells beyond the length are written too but stay outside the row's text.
        for (int i = 0; i <= x; ++i)
            l.cells[i] = GChar{' ', attr};
        break;
    case 2:
        for (int i = 0; i <= x; ++i)
            l.cells[i] = GChar{' ', attr};
        l.len = uint16_t(x + 1);
        break;
    default:
        return;
    }
    mark(cursor_y);
}

void ITerm::set_graphics() {
    if (esc.param(0) == 0) {
        attr = 0;
        return;
    }
    for (int i = 0; i < esc.param_count; ++i) {
        const int p = esc.params[i];
        if (p == 1)
            attr |= ATTR_BOLD;
        else if (p == 4)
            attr |= ATTR_UNDERLINE;
        else if (p == 7)
            attr |= ATTR_REVERSE;
        else if (p >= 30 && p <= 37)
            attr = uint16_t((attr & ~0x000F) | (p - 22));
        else if (p >= 40 && p <= 47)
            attr = uint16_t((attr & ~0x00F0) | ((p - 32) << 4));
        else if (p == 101)
            attr &= ~ATTR_BOLD;
        else if (p == 104)
            attr &= ~ATTR_UNDERLINE;
        else if (p == 107)
            attr &= ~ATTR_REVERSE;
        else if (p == 130)
            attr &= ~0x000F;
        else if (p == 140)
            attr &= ~0x00F0;
    }
}

// ---------------------------------------------------------------- cursor and columns

int ITerm::column_of(const GCharLine& l, int x) const {
    int col = 0;
    const int n = std::min<int>(x, l.len);
    for (int i = 0; i < n; ++i)
        col += char_width(l.cells[i].chr);
    return col + (x - n);
}

int ITerm::index_at_column(const GCharLine& l, int col) const {
    int acc = 0;
    int i = 0;
    for (; i < l.len; ++i) {
        acc += char_width(l.cells[i].chr);
        if (acc > col) return i;
    }
    return i + (col - acc); // beyond the text every position is one column
}

int ITerm::get_cursor_column() const { return column_of(line(cursor_y), cursor_x); }

void ITerm::move_cursor(int col, int row) {
    col_hint_ok = false;
    pending_char = -1; // a character waiting at the last column stays where it was shown
    cursor_y = uint16_t(clampi(row, 0, max_row));
    cursor_x = uint16_t(index_at_column(cur_line(), clampi(col, 0, max_col)));
    mark(cursor_y);
    changes |= CHG_CURSOR;
}

// ---------------------------------------------------------------- whole screen

void ITerm::clear() {
    for (int r = 0; r <= max_row; ++r)
        lines[r].len = 0;
    bottom = max_row;
    clear_attr = attr;
    pending_char = -1;
    set_dirty_all();
    col_hint_ok = false;
}

void ITerm::clear_screen() {
    clear();
    cursor_x = 0;
    cursor_y = 0;
}

void ITerm::resize_screen(int cols, int rows) {
    cols = clampi(cols, 1, cols_built);
    rows = std::max(rows, 1);
    if (cols * rows > cell_count) rows = cell_count / cols;
    rows = std::min({rows, int(lines_cap), int(rows_built)});
    max_col = uint8_t(cols - 1);
    max_row = uint8_t(rows - 1);
    bottom = max_row;
    all_rows = rows == 64 ? ~uint64_t(0) : (uint64_t(1) << rows) - 1;
    // The content is gone; a cursor left outside the new grid would index past it.
    cursor_x = 0;
    cursor_y = 0;
    pending_char = -1;
    _init_buff();
    set_dirty_all();
}

void ITerm::get_screen_buf(GChar* out) const {
    for (int r = 0; r <= max_row; ++r) {
        const GCharLine& l = line(r);
        for (int i = 0; i <= max_col; ++i)
            *out++ = i < l.len ? l.cells[i] : GChar{};
    }
}

void ITerm::set_screen_buf(const GChar* in, int cols, int rows) {
    clear();
    const int nr = std::min(rows, max_row + 1);
    const int nc = std::min(cols, max_col + 1);
    for (int r = 0; r < nr; ++r) {
        GCharLine& l = lines[line_index(r)];
        const GChar* src = in + size_t(r) * size_t(cols);
        for (int i = 0; i < nc; ++i)
            if (src[i].chr != 0) l.cells[l.len++] = src[i];
    }
}

ORB::IStreamOut& ITerm::operator>>(ORB::IStreamOut& out) const {
    for (int r = 0; r <= max_row; ++r) {
        if (r) {
            if (!ORB::Endl.lf_only()) out('\r');
            out('\n');
        }
        const GCharLine& l = line(r);
        // Code 0 (left by erasing) shows blank; a NUL would cut the copied text short.
        for (int i = 0; i < l.len; ++i)
            out.write_w(wchar_t(l.cells[i].chr ? l.cells[i].chr : ' '));
    }
    return out;
}

ITerm& operator<<(ITerm& t, int n) {
    ORB::fPrintf(t, "%d", n);
    return t;
}

} // namespace ORBTERM
