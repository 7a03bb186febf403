/*
 * Shows a row of tab buttons on terminal row 0 and, when a tab other than the current one is
 * clicked, replaces the row with a yes/no prompt before switching. check_events feeds queued key
 * codes to the tabs or, in confirm mode, to confirm_step. confirm_step animates a spinner beside
 * the selected answer and turns the Y, N, Esc, Enter and arrow keys into button presses. Only a
 * confirmed Yes moves cur_tab to req_tab and calls the sink. The selected answer, the spinner
 * frame and its timer are static, so every tab set shares them.
 */
#include "widgets/cui_tabs.h"

#include "core/appdefs.h"
#include "util/systime.h"

namespace ORBCUI {

using namespace widget_io;

bool ORB_WidSet_Tabs::_b_sel_yes = true;
uint32_t ORB_WidSet_Tabs::tick_last = 0;
uint32_t ORB_WidSet_Tabs::spinner = 0;

namespace {
// [YES] spans columns 6 to 10 and [NO] 12 to 15; each spinner column is the cell just left of its
// button.
constexpr uint8_t COL_YES = 6, COL_NO = 12;
constexpr uint8_t SPIN_COL_YES = 5, SPIN_COL_NO = 11;
constexpr uint32_t SPIN_MS = 100;
} // namespace

// Index 0 of confirm_buttons is Yes and index 1 is No; confirm_step and update_view rely on that
// order.
ORB_WidSet_Tabs::ORB_WidSet_Tabs(ORBTERM::ITerm& t, std::unique_ptr<IORB_WidEv_Tab> sink)
    : term(&t), ev(std::move(sink)) {
    const wchar_t* texts[2] = {L"[YES]", L"[NO]"};
    const uint8_t cols[2] = {COL_YES, COL_NO};
    for (int i = 0; i < 2; ++i) {
        auto b = std::make_unique<ORB_Button>(cols[i], 0, texts[i]);
        b->start_on_down = true;
        b->attach_term(t);
        confirm_buttons.push_back(std::move(b));
    }
}

// The label is the name between "/" and "\". The next tab starts after this label's full width,
// counted without the "&" rule; e.g. "/Main\" at column 0 puts the next tab at 6.
int ORB_WidSet_Tabs::add_tab(const wchar_t* name) {
    ORBUTILS::SimpleBuffer<wchar_t> text;
    text.push_back(L'/');
    for (const wchar_t* s = name; s && *s; ++s)
        text.push_back(*s);
    text.push_back(L'\\');
    auto b = std::make_unique<ORB_Button>(next_col, 0, text.c_str());
    b->start_on_down = true;
    b->attach_term(*term);
    next_col = uint8_t(next_col + ORB_Button::label_width(text.c_str(), false));
    tabs.push_back(std::move(b));
    return int(tabs.size()) - 1;
}

void ORB_WidSet_Tabs::update_view() {
    blank_row(*term, 0);
    if (!confirm_mode) {
        for (size_t i = 0; i < tabs.size(); ++i) {
            auto& b = *tabs[i];
            // The current tab keeps the same colours under the pointer; the others use the
            // button's default hover colours.
            if (int(i) == cur_tab) {
                b.bg = 7, b.fg = 1, b.bg_hover = 7, b.fg_hover = 1;
            } else {
                b.bg = 7, b.fg = 0xFF, b.bg_hover = 0xFF, b.fg_hover = 0xFF;
            }
            b.update_view();
        }
        return;
    }
    ORB::IStreamOut& t = *term;
    term->move_cursor(0, 0);
    // \033[K clears the row in the colours just set, giving the prompt row its own background.
    t << "\033[37;40;1m\033[K";
    term->move_cursor(18, 0);
    const wchar_t* label = L"";
    if (req_tab >= 0 && size_t(req_tab) < tabs.size()) label = tabs[size_t(req_tab)]->label.c_str();
    // g_lang picks the prompt's language, 0 for Japanese; the label is the requested tab's,
    // slashes included, or empty for an invalid req_tab.
    if (ORB::g_lang != 0) {
        t << "\033[0m\033[40;32mStop current process and move to \033[37;41m" << label
          << "\033[40;32m.\033[0m";
    } else {
        t << "\033[0m\033[40;32m" << L"現画面の処理を停止し" << "\033[37;41m" << label << "\033[40;32m"
          << L"に移動します" << "\033[0m";
    }
    // The selected answer is drawn green on black, the other white on black.
    auto& sel = *confirm_buttons[_b_sel_yes ? 0 : 1];
    auto& other = *confirm_buttons[_b_sel_yes ? 1 : 0];
    sel.bg = 0, sel.fg = 2, sel.bg_hover = 7, sel.fg_hover = 2;
    sel.update_view();
    other.fg = 7, other.bg = 0;
    other.update_view();
}

// Only sets the state and blanks the row; the prompt appears on the update_view call that follows
// in check_events.
void ORB_WidSet_Tabs::open_confirm(int tab) {
    req_tab = int8_t(tab);
    confirm_mode = true;
    _b_sel_yes = true;
    blank_row(*term, 0);
}

// Runs on every confirm_step but draws only once more than SPIN_MS have passed, cycling four
// glyphs and blanking the column beside the unselected answer.
void ORB_WidSet_Tabs::step_spinner() {
    const uint32_t now = ORBSYS::u32GetTick_ms();
    if (now - tick_last <= SPIN_MS) return;
    ++spinner;
    ORB::IStreamOut& t = *term;
    term->move_cursor(_b_sel_yes ? SPIN_COL_YES : SPIN_COL_NO, 0);
    t << "\033[1;40;32m"
      << "-\\|/"[spinner & 3] << "\033[0m";
    term->move_cursor(_b_sel_yes ? SPIN_COL_NO : SPIN_COL_YES, 0);
    t << "\033[1;40;32m \033[0m";
    tick_last = now;
}

void ORB_WidSet_Tabs::confirm_step(int code, bool& taken, int& result) {
    step_spinner();

    // Both buttons see each code, -1 included, so a press started earlier completes here; its
    // fired flag is copied and cleared.
    bool fired[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        auto& b = *confirm_buttons[size_t(i)];
        if (!b.key_event(code)) continue;
        taken = true;
        fired[i] = b.fired;
        b.fired = false;
        b.update_view();
    }

    // keep_hover holds the hover the press needs against the button's own hover drop, so a key
    // press looks like a pointer press; the answer arrives on a later call, PRESS_MS on.
    auto press = [](ORB_Button& b) {
        b.hover = b.keep_hover = true;
        b.start_press();
    };
    switch (code) {
    case 'Y':
    case 'y':
        press(*confirm_buttons[0]);
        break;
    case 'N':
    case 'n':
    case KEY_ESC:
        press(*confirm_buttons[1]);
        break;
    case KEY_CR:
        press(*confirm_buttons[_b_sel_yes ? 0 : 1]);
        break;
    case KEY_UP:
    case KEY_DOWN:
    case KEY_RIGHT:
    case KEY_LEFT:
        _b_sel_yes = !_b_sel_yes;
        update_view();
        break;
    default:
        break;
    }

    // No wins if both fired together; otherwise Yes switches to the requested tab and tells the
    // sink.
    if (!fired[0] && !fired[1]) return;
    confirm_mode = false;
    if (!fired[1]) {
        cur_tab = req_tab;
        if (ev) ev->call_ev_tab_press(cur_tab);
    }
    req_tab = -1;
    // The prompt's buttons are cleared too: a keyboard press leaves keep_hover on, and a
    // hover kept into the next prompt would let Enter press both buttons at once.
    for (auto* set : {&tabs, &confirm_buttons})
        for (auto& b : *set)
            b->hover = b->pressed = b->keep_hover = false;
    update_view();
    result = 1;
}

int ORB_WidSet_Tabs::check_events() {
    int result = 0;
    // A req_tab set while no prompt is open switches at once without asking, and an out-of-range
    // one is dropped; this path leaves the result at 0.
    if (!confirm_mode && req_tab >= 0) {
        if (size_t(req_tab) < tabs.size()) {
            cur_tab = req_tab;
            if (ev) ev->call_ev_tab_press(cur_tab);
            update_view();
        }
        req_tab = -1;
    }

    bool first = true;
    for (;;) {
        const int code = peek_key();
        bool taken = false;
        if (confirm_mode) {
            confirm_step(code, taken, result);
            // The prompt swallows every key it sees; it keeps reading only what it took.
            if (code == -1) break;
            drop_key();
            if (!taken || peek_key() == -1) break;
        } else {
            for (size_t i = 0; i < tabs.size(); ++i) {
                auto& b = *tabs[i];
                if (!b.key_event(code)) continue;
                taken = true;
                const bool was_fired = b.fired;
                b.fired = false;
                // Clicking the current tab changes nothing; the !confirm_mode test keeps a second
                // tab in the same pass from replacing an open prompt.
                if (was_fired && int(i) != cur_tab && !confirm_mode) {
                    open_confirm(int(i));
                    result = 1;
                }
                update_view();
            }
            if (code == -1 || (first && !taken)) break;
            drop_key();
            if (peek_key() == -1) break;
        }
        first = false;
    }
    // 1 when a prompt opened or was answered during this call.
    return result;
}

} // namespace ORBCUI
