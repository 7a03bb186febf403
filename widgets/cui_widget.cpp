#include "widgets/cui_widget.h"

namespace ORBCUI {

ORB_Widget* ORB_Widget::_ptr_focus_obj = nullptr;

ORB_Widget::~ORB_Widget() {
    // A later widget built at the same address must not inherit the focus.
    if (_ptr_focus_obj == this) _ptr_focus_obj = nullptr;
}

namespace widget_io {

int peek_key() {
    auto* q = ORB::the_keyboard().queue();
    if (!q || q->size() == 0) return -1;
    return q->front();
}

void drop_key() { ORB::the_keyboard().pop_front(); }

bool mouse_cell(ORBTERM::ITerm& term, int code, int& col, int& row) {
    const ORBTERM::TermCoord p = term.get_term_coord_from_screen(mouse_x(code), mouse_y(code));
    col = p.col;
    row = p.row;
    return p.valid;
}

void blank_row(ORBTERM::ITerm& term, int row) {
    // Erase-in-line from column 0 fills the whole row with spaces in the current attribute.
    term.move_cursor(0, row);
    static_cast<ORB::IStreamOut&>(term) << "\033[K";
}

int term_columns(ORBTERM::ITerm& term) { return term.get_cols(); }

void write_number(ORB::IStreamOut& out, int n) {
    char buf[12];
    int len = 0;
    unsigned u = n < 0 ? 0u - unsigned(n) : unsigned(n);
    do {
        buf[len++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (n < 0) out('-');
    while (len)
        out(buf[--len]);
}

} // namespace widget_io
} // namespace ORBCUI
