/*
 * Draws buttons as reverse-video labels at a fixed cell, turns pointer codes and Enter into timed
 * presses, and ORB_WidSet_Buttons owns a list of them and routes key codes to callbacks. A press
 * starts on the button's trigger (mouse down or up per start_on_down, or Enter while hovered) and
 * shows bold. Only a later key_event call at least PRESS_MS on, even one with code -1, turns it
 * into fired. check_events polls the key queue through peek_key and drop_key, clears each fired
 * flag and calls the sink with the button's index.
 */
#include "widgets/cui_button.h"

#include "util/systime.h"

namespace ORBCUI {

using namespace widget_io;

// Sums char_width over the label, so a wide character counts two; e.g. L"&Next" gives 5 - 1 = 4
// with the rule and 5 without, and a null label gives 0.
uint8_t ORB_Button::label_width(const wchar_t* s, bool amp_rule) {
    int w = 0;
    bool amp = false;
    for (; s && *s; ++s) {
        w += ORBUTILS::char_width(uint32_t(*s));
        amp = amp || *s == L'&';
    }
    if (amp_rule && amp) --w; // one "&" is never drawn, however many there are
    return uint8_t(w < 0 ? 0 : w);
}

// An explicit width is taken as counting the "&", so it drops by one when the label has one; e.g.
// width 5 for L"&Stop" becomes 4, the letters actually drawn.
ORB_Button::ORB_Button(uint8_t col_, uint8_t row_, const wchar_t* text, uint8_t width_)
    : col(col_), row(row_), width(width_) {
    label = text;
    if (width == 0) {
        width = label_width(text);
    } else {
        for (const wchar_t* s = text; s && *s; ++s)
            if (*s == L'&') {
                --width;
                break;
            }
    }
}

void ORB_Button::update_view() {
    if (!term || !visible) return;
    term->move_cursor(col, row);
    ORB::IStreamOut& t = *term; // the stream operators, not the terminal's decimal one
    // Reverse video is the base and colour parameters are appended to the same SGR sequence; 0xFF
    // means that colour is left unset.
    t << "\033[7";
    auto param = [&](int n) {
        t << ';';
        write_number(t, n);
    };
    if (!hover) {
        if (bg != 0xFF) param(40 + bg);
        if (fg != 0xFF) param(30 + fg);
    } else {
        // Under the pointer the background falls back to 41 without a hover colour and the
        // foreground falls back to the plain one; bold for a press is only added here, so a press
        // looks bold only while hovered.
        param(bg_hover != 0xFF ? 40 + bg_hover : 41);
        if (fg_hover != 0xFF)
            param(30 + fg_hover);
        else if (fg != 0xFF)
            param(30 + fg);
        if (pressed) t << ";1";
    }
    t << 'm';
    // The hot-key letter after "&" carries the underline bit on top of the button's look;
    // a trailing "&" marks nothing.
    for (uint32_t i = 0; i < label.size(); ++i) {
        wchar_t c = label[i];
        if (c == L'&') {
            if (++i >= label.size()) break;
            t << "\033[4m";
            t.write_w(label[i]);
            t << "\033[104m";
        } else {
            t.write_w(c);
        }
    }
    t << "\033[0m";
}

// Needs term set, so callers test it first; the spaces are drawn in default attributes over width
// cells.
void ORB_Button::erase() {
    term->move_cursor(col, row);
    ORB::IStreamOut& t = *term;
    t << "\033[0m";
    for (int i = 0; i < width; ++i)
        t << ' ';
}

// Erases with the old width before it is recomputed, so a shorter new label leaves nothing of the
// old one behind.
void ORB_Button::set_label(const wchar_t* text) {
    if (term && visible) erase();
    label = text;
    width = label_width(text);
    update_view();
}

void ORB_Button::relocate(uint8_t new_col, uint8_t new_row) {
    if (!term || !visible || (new_col == col && new_row == row)) return;
    // The old cells are erased before col and row change, since erase draws at the current
    // position.
    erase();
    col = new_col;
    row = new_row;
    update_view();
}

// Without a terminal the flag stays as it was. Showing sets visible before drawing because
// update_view draws nothing for a hidden button.
void ORB_Button::set_visible(bool v) {
    if (!term) return;
    if (!visible && v) {
        visible = true;
        update_view();
    } else if (visible && !v) {
        erase();
    }
    visible = v;
}

bool ORB_Button::hit(int code) const {
    int c = 0, r = 0;
    if (!term || !mouse_cell(*term, code, c, r)) return false;
    // The label row spans width cells from col; extra_area is a further rectangle that also
    // counts, and its default zero size matches no cell.
    if (r == row && c >= col && c < col + width) return true;
    const auto& a = extra_area;
    return c >= a.col && c < a.col + a.width && r >= a.row && r < a.row + a.height;
}

void ORB_Button::start_press() {
    pressed = true;
    t_press = ORBSYS::u32GetTick_ms();
    update_view();
}

// Returns nonzero when the code is taken. Hover is dropped when another object holds pointer
// focus, unless keep_hover pins it.
int ORB_Button::key_event(int code) {
    if (!visible || !term) return 0;
    if (hover && _ptr_focus_obj != this && !keep_hover) {
        hover = false;
        update_view();
    }
    uint32_t kind = mouse_kind(code);
    // The second press of a double click comes without a release of its own: on a button it
    // is one more click (a user stepping with "<<" twice), not a lost one.
    if (kind == MOUSE_DOUBLE) kind = start_on_down ? MOUSE_DOWN : MOUSE_UP;
    const bool pointer = kind == MOUSE_DOWN || kind == MOUSE_UP || kind == MOUSE_MOVE;
    if (pressed || fired) {
        int result = 0;
        // Completes on the first call at least PRESS_MS after start_press; the unsigned difference
        // stays right across tick wrap-around. Only that call returns 1 for the completion, and
        // fired stays set until the owner clears it.
        if (!fired && ORBSYS::u32GetTick_ms() - t_press >= PRESS_MS) {
            pressed = false;
            fired = true;
            update_view();
            result = 1;
        }
        // Pointer codes over a busy button are swallowed so nothing beneath reacts.
        if (pointer && hit(code)) return 1;
        return result;
    }
    if (code == KEY_CR) {
        if (!hover) return 0;
        start_press();
        return 1;
    }
    if (kind == MOUSE_MOVE) {
        if (!hit(code)) {
            if (hover && !keep_hover) {
                hover = false;
                update_view();
            }
            return 0;
        }
        if (!hover) {
            hover = true;
            update_view();
        }
        _ptr_focus_obj = this;
        return 1;
    }
    // Only a left down or up on the button goes on; the kind that is not the trigger is taken
    // without a press, so one click starts exactly one press.
    if ((kind != MOUSE_DOWN && kind != MOUSE_UP) || is_right(code) || !hit(code)) return 0;
    if (kind != (start_on_down ? MOUSE_DOWN : MOUSE_UP)) return 1;
    start_press();
    return 1;
}

void ORB_WidEv_Button::call_ev_btn_press(int index, int id, unsigned user_data) {
    // Nothing runs without an owner, for an index past the callbacks, or for an empty callback.
    if (!owner || index < 0 || size_t(index) >= callbacks.size()) return;
    if (callbacks[size_t(index)]) callbacks[size_t(index)](id, user_data);
}

ORB_WidSet_Buttons::ORB_WidSet_Buttons(ORBTERM::ITerm* t, bool with_sink) : term(t) {
    buttons.reserve(64);
    user_data.reserve(64);
    if (with_sink) ev = std::make_unique<ORB_WidEv_Button>(this);
}

int ORB_WidSet_Buttons::add(uint8_t col, uint8_t row, const wchar_t* label, ORB_WidEv_Button::callback cb,
                            unsigned user_datum) {
    // Only the standard sink stores cb; its slot matches the button's index as long as every add
    // went to that sink.
    if (auto* sink = dynamic_cast<ORB_WidEv_Button*>(ev.get())) sink->add(std::move(cb));
    auto b = std::make_unique<ORB_Button>(col, row, label);
    if (term) {
        b->attach_term(*term);
        b->update_view();
    }
    buttons.push_back(std::move(b));
    user_data.push_back(user_datum);
    return int(buttons.size()) - 1;
}

bool ORB_WidSet_Buttons::check_events() {
    bool ran = false;
    bool first = true;
    for (;;) {
        const int code = peek_key();
        bool taken = false;
        // Every button sees the code, even -1 from an empty queue, which is what lets a timed
        // press complete; fired is cleared before the callback, so each press calls back once,
        // with the index passed as both index and id.
        for (size_t i = 0; i < buttons.size(); ++i) {
            auto& b = *buttons[i];
            if (!b.key_event(code)) continue;
            taken = true;
            const bool was_fired = b.fired;
            b.fired = false;
            if (was_fired) {
                if (ev) ev->call_ev_btn_press(int(i), int(i), user_data[i]);
                ran = true;
            }
        }
        // The first code stays for the screen unless a button took it; once one was
        // taken, the rest of this burst belongs to the buttons too.
        if (code == -1 || (first && !taken)) break;
        drop_key();
        first = false;
        // Stopping on an empty queue means -1 reaches the buttons at most once per call.
        if (peek_key() == -1) break;
    }
    return ran;
}

void ORB_WidSet_Buttons::clear() {
    buttons.clear();
    user_data.clear();
    if (ev) ev->clear();
}

void ORB_WidSet_Buttons::update_view() {
    for (auto& b : buttons)
        b->update_view();
}

} // namespace ORBCUI
