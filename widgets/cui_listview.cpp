/*
 * Keeps item labels with a parallel data buffer per item, shows one page of rows at a time and
 * maps keys, hot keys, mouse codes and the page and action buttons onto a selection. top is the
 * first item on the page, cur_row the highlighted row within it, and sel is top + cur_row.
 * update_selection moves within and between pages and calls update_view to redraw either
 * everything or just the old and new rows. Choosing sets entered, shows the row bold and makes
 * key_event report 1 once, more than CHOOSE_MS later; input to the list itself is then ignored
 * until reset_choice or clear.
 */
#include "widgets/cui_listview.h"

#include "util/printf.h"
#include "util/systime.h"

#include <utility>

namespace ORBCUI {

using namespace widget_io;

// A negative limit becomes 0. The page buttons start their press on mouse down.
ORB_ListView::ORB_ListView(short max_items_, unsigned short label_capacity_)
    : label_capacity(label_capacity_), max_items(max_items_ < 0 ? 0 : max_items_) {
    labels.reserve(size_t(max_items));
    item_data.reserve(size_t(max_items));
    btn_next.start_on_down = true;
    btn_prev.start_on_down = true;
}

// item_data gets an empty buffer beside each label so indices into both vectors stay equal. A full
// list returns size() - 1, which is -1 for a zero limit.
int ORB_ListView::push_back(const wchar_t* text) {
    if (size() >= max_items) return size() - 1;
    text_type label(label_capacity);
    label = text;
    labels.push_back(std::move(label));
    item_data.emplace_back();
    return size() - 1;
}

// The full check comes first: otherwise the inner push_back would return the last existing index
// and the value would be appended to that item's data.
int ORB_ListView::push_back(const wchar_t* text, unsigned short value) {
    if (size() >= max_items) return size() - 1;
    int i = push_back(text);
    item_data[size_t(i)].push_back(wchar_t(value));
    return i;
}

int ORB_ListView::get_value(int i) const {
    if (i < 0 || i >= size() || item_data[size_t(i)].empty()) return -1;
    return int(item_data[size_t(i)][0]);
}

// With nav the last of n_rows becomes the navigation row at row0 + rows. E.g. 80 columns give
// centre_col 39: the previous button at 34, the page counter from 37 to 41 and the next button at
// 43.
void ORB_ListView::attach_term(ORBTERM::ITerm& t, short first_row, short n_rows, bool nav) {
    term = &t;
    row0 = first_row;
    rows = n_rows;
    with_nav = nav;
    centre_col = short(term_columns(t) / 2 - 1);
    if (!with_nav) {
        btn_next.term = btn_prev.term = nullptr; // page buttons of an earlier placement
        return;
    }
    rows = short(rows - 1);
    blank_row(t, nav_row());
    btn_next.col = uint8_t(centre_col + 4);
    btn_prev.col = uint8_t(centre_col - 5);
    btn_next.row = btn_prev.row = uint8_t(nav_row());
    btn_next.attach_term(t);
    btn_prev.attach_term(t);
}

// Right-aligns the buttons whose bits are set in action_flags on the given row. E.g. with 80
// columns and labels of widths 2 and 3, button 1 takes columns 77 and 78 and button 2 takes 73 to
// 75, leaving 76 blank.
void ORB_ListView::place_action_buttons(short term_row) {
    const int last_col = term_columns(*term) - 1;
    int right_edge = last_col; // the next button ends one blank column left of this
    for (int k = 0; k < 2; ++k) {
        if (!(action_flags & (1 << k))) continue;
        const int w = ORB_Button::label_width(action_text[k].c_str());
        // Button 1 ends at the column before the last; button 2 keeps a blank column to its left.
        const int start = k == 0 ? last_col - w : right_edge - 1 - w;
        auto& b = btn_action[k];
        // An existing button is moved rather than rebuilt; a new one is only attached here, not
        // drawn.
        if (b) {
            b->relocate(uint8_t(start), uint8_t(term_row));
        } else {
            b = std::make_unique<ORB_Button>(uint8_t(start), uint8_t(term_row), action_text[k].c_str());
            b->start_on_down = true;
            b->attach_term(*term);
        }
        right_edge = start;
    }
    // All are drawn again once both are placed, so the erase made by moving one cannot leave the
    // other blank.
    for (int k = 0; k < 2; ++k)
        if ((action_flags & (1 << k)) && btn_action[k]) btn_action[k]->update_view();
}

// i is 0-based within the page while the escape takes a 1-based row. Rows past the 30 hot keys
// show a blank key cell.
void ORB_ListView::draw_row(short i) {
    auto& out = static_cast<ORB::IStreamOut&>(*term);
    const char key = i < HOT_KEY_COUNT ? HOT_KEYS[i] : ' ';
    ORB::fPrintf(out, "\033[%d;1H\033[K\033[7m%c\033[0m: ", row0 + i + 1, key);
    const bool highlighted = i == cur_row;
    // A chosen item is reverse and bold, a highlighted one reverse only; only the highlighted row
    // needs the reset, and it carries the action buttons.
    if (highlighted) out << (entered ? "\033[7;1m" : "\033[7m");
    const auto& label = labels[size_t(top + i)];
    for (wchar_t c : label)
        out.write_w(c);
    if (!highlighted) return;
    out << "\033[0m";
    if (action_flags) place_action_buttons(short(row0 + i));
}

// row_a and row_b name rows to redraw in a partial update, -1 for none. shown is recounted on
// every call as the number of items on the current page, which the key and mouse handlers rely on.
void ORB_ListView::update_view(bool full, short row_a, short row_b) {
    if (!enabled || !term) return;
    auto& out = static_cast<ORB::IStreamOut&>(*term);
    if (full) {
        for (short r = 0; r < rows; ++r)
            blank_row(*term, row0 + r);
        if (with_nav) {
            blank_row(*term, nav_row());
            btn_next.update_view();
            btn_prev.update_view();
        }
        for (auto& b : btn_action)
            if (b) b->update_view();
    }
    shown = 0;
    for (short i = 0; i < rows && top + i < size(); ++i) {
        if (full || i == row_a || i == row_b) draw_row(i);
        ++shown;
    }
    // The counter is redrawn on a full redraw or when the highlight moved; e.g. 25 items in 10
    // rows with sel 12 shows page 2 of 3.
    if (with_nav && (full || row_a != row_b)) {
        blank_row(*term, nav_row());
        if (size() > 0) {
            term->move_cursor(centre_col - 2, nav_row());
            const int page = (sel < 0 ? 0 : sel) / rows + 1;
            const int pages = (size() - 1) / rows + 1;
            ORB::fPrintf(out, "%2d/%-2d", page, pages);
            btn_next.update_view();
            btn_prev.update_view();
        }
    }
}

// r is a row within the page; values outside it turn pages and wrap at both ends, while a list
// that fits one page clamps instead. Returns the new sel, or -1 when disabled, empty or without
// rows.
short ORB_ListView::update_selection(short r) {
    const int n = size();
    const int R = rows;
    if (!enabled || n == 0 || R <= 0) return -1;
    bool full = false;
    // A list refilled after clear() may still point at a page that no longer exists.
    if (top >= n) {
        top = 0;
        full = true;
    }
    const bool one_page = R >= n;
    int row;
    if (r < 0) {
        if (one_page) {
            row = 0;
        } else {
            // E.g. 25 items, 10 rows, top 0: top becomes -10, so the last page is taken with top
            // 20 and row 4, item 24.
            top = short(top - R);
            if (top < 0) {
                top = short(R * ((n - 1) / R));
                row = (n - 1) % R;
            } else {
                row = R - 1;
            }
            full = true;
        }
    } else if (r >= R) {
        if (one_page) {
            row = n - 1;
        } else {
            // Past the last page wraps to the first, e.g. top 20 of 25 items goes to 30 and so to
            // 0.
            top = short(top + R);
            if (top >= n) top = 0;
            row = 0;
            full = true;
        }
    } else if (top + r < n) {
        row = r;
    } else if (one_page) {
        row = n - 1;
    } else {
        // A row below the end of a short last page wraps to the first item, e.g. KEY_DOWN from
        // item 24 of 25.
        top = 0;
        row = 0;
        full = true;
    }
    const short old_row = cur_row;
    sel = short(top + row);
    cur_row = short(row);
    // A page change redraws everything, otherwise only the old and the new row.
    update_view(full, old_row, cur_row);
    return sel;
}

short ORB_ListView::update_selection_absolute(short index) {
    if (rows <= 0 || index < 0 || index >= size()) return -1;
    // E.g. 10 rows and index 23 give top 20 and cur_row 3.
    top = short(rows * (index / rows));
    cur_row = short(index % rows);
    sel = index;
    update_view(true, -1, cur_row);
    return sel;
}

int ORB_ListView::choose() {
    // Without a valid selection nothing is confirmed: the list falls back to update_selection(-1)
    // and returns its result. Otherwise the full redraw shows the row bold and t_enter starts the
    // CHOOSE_MS wait.
    if (sel < 0 || sel >= size()) {
        sel = cur_row = -1;
        return update_selection(-1);
    }
    entered = true;
    t_enter = ORBSYS::u32GetTick_ms();
    update_view(true, -1, cur_row);
    return 1;
}

int ORB_ListView::key_event(int code) {
    if (!enabled) return 0;

    // The page and action buttons come first; a press under way keeps their codes.
    auto take = [code](ORB_Button& b, int& result) { return (result = b.key_event(code)) != 0; };
    int result = 0;
    // A code a button takes without firing means its press is still running, so 1 is returned and
    // nothing moves yet.
    if (take(btn_next, result)) {
        if (!std::exchange(btn_next.fired, false)) return 1;
        update_selection(short(shown + 1));
        return result;
    }
    if (take(btn_prev, result)) {
        if (std::exchange(btn_prev.fired, false)) update_selection(-1);
        return 1;
    }
    for (int k = 0; k < 2; ++k) {
        if (!btn_action[k] || !take(*btn_action[k], result)) continue;
        if (!std::exchange(btn_action[k]->fired, false)) return 1;
        // action is 1 for the first action button and 2 for the second, left set for the owner to
        // read.
        action = uint8_t(k + 1);
        return result;
    }

    if (entered) {
        // The choice is reported once, on the first call after the highlight has shown bold.
        if (completed) return 0;
        // The unsigned difference keeps the wait right across tick wrap-around; codes during the
        // wait and after the report are not taken.
        if (ORBSYS::u32GetTick_ms() - t_enter <= CHOOSE_MS) return 0;
        completed = true;
        return 1;
    }
    if (!term) return 0;

    // A hot key selects the row at its position in HOT_KEYS, e.g. 'q' is row 10, and confirms it
    // at once; a key beyond the rows shown is not taken.
    if (code > 0 && code < 0x80) {
        for (int p = 0; p < HOT_KEY_COUNT; ++p) {
            if (HOT_KEYS[p] != code) continue;
            if (p >= shown) return 0;
            update_selection(short(p));
            return choose();
        }
    }

    switch (code) {
    case KEY_CR:
        // Enter on an empty list or with nothing highlighted is swallowed; update_selection
        // rechecks top against the current size before the choice.
        if (size() == 0 || cur_row < 0) return 1;
        update_selection(cur_row);
        return choose();
    case KEY_PAGE_UP:
        update_selection(-1);
        return 1;
    case KEY_PAGE_DOWN:
        // shown + 1 is past a full page, which turns to the next one, and past the items of a
        // short last page, which wraps to the first; a single page clamps to its last item.
        update_selection(short(shown + 1));
        return 1;
    case KEY_UP:
        update_selection(short(cur_row - 1));
        return 1;
    case KEY_DOWN:
        update_selection(short(cur_row + 1));
        return 1;
    default:
        break;
    }

    if (!is_mouse(code)) return 0;
    const uint32_t kind = mouse_kind(code);
    const bool right = is_right(code);
    int c = 0, r = 0;
    switch (kind) {
    case MOUSE_MOVE: {
        // Moving over a shown item row highlights it; the code counts as taken only when the
        // highlight changed.
        if (!mouse_cell(*term, code, c, r)) return 0;
        if (r < row0 || r >= row0 + shown) return 0;
        const short before = cur_row;
        update_selection(short(r - row0));
        return cur_row != before ? 1 : 0;
    }
    case MOUSE_DOWN:
        // A press remembers the highlighted row; the release chooses only if the same row is still
        // highlighted.
        if (!right && mouse_cell(*term, code, c, r)) down_row = cur_row;
        return 0;
    case MOUSE_UP:
        if (right || !mouse_cell(*term, code, c, r)) return 0;
        // Not on the navigation row, nor on the first row after a short last page.
        if (with_nav && (r == row0 + shown || r == nav_row())) return 0;
        if (cur_row != -1 && cur_row == down_row) {
            choose();
            return 1;
        }
        return 0;
    case MOUSE_WHEEL: {
        // A positive amount moves up a row. down_row follows the highlight, so a release after
        // scrolling chooses the row the wheel reached.
        const int w = wheel_amount(code);
        if (w == 0) return 0;
        update_selection(short(w > 0 ? cur_row - 1 : cur_row + 1));
        down_row = cur_row;
        return 1;
    }
    default:
        return 0;
    }
}

// Labels and data swap together to keep the vectors parallel; sel, top and cur_row are not changed
// and nothing is redrawn.
void ORB_ListView::sort_items(bool ignore_case) {
    if (size() < 2) return;
    auto key = [ignore_case](wchar_t c) -> uint32_t {
        uint32_t u = uint32_t(c);
        if (ignore_case && u >= 'a' && u <= 'z') u -= 'a' - 'A';
        return u;
    };
    auto less = [&](const text_type& a, const text_type& b) {
        return ORBUTILS::_SmplBuf_SCompare(a, b, key) < 0;
    };
    // Adjacent swaps only: items that compare equal keep their order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 0; i + 1 < labels.size(); ++i) {
            if (!less(labels[i + 1], labels[i])) continue;
            std::swap(labels[i], labels[i + 1]);
            std::swap(item_data[i], item_data[i + 1]);
            swapped = true;
        }
    }
}

// Only the highlighted row is redrawn, without its bold.
void ORB_ListView::reset_choice() {
    entered = completed = false;
    if (cur_row >= 0) update_view(false, cur_row, cur_row);
}

// The action buttons are destroyed and rebuilt on the next draw of a highlighted row; top is left
// for update_selection to reset, and nothing is redrawn.
void ORB_ListView::clear() {
    labels.clear();
    item_data.clear();
    entered = completed = false;
    sel = cur_row = -1;
    btn_action[0].reset();
    btn_action[1].reset();
}

} // namespace ORBCUI
