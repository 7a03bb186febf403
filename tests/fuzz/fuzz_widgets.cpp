// LIBS: orb_widgets
// Buttons, a tab bar and a list view sharing one terminal and the key queue, driven by
// arbitrary keys, mouse codes, clock steps and list edits. The highlight must always name
// an existing item on the shown page, and nothing may touch memory it does not own.
#include "core/appdefs.h"
#include "util/systime.h"
#include "widgets/cui_listview.h"
#include "widgets/cui_tabs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ORBCUI;

namespace {

// A 40x16 terminal that maps a pixel to an 8x16 cell: (100, 40) gives cell (12, 2). The point
// counts as inside only within 320x256.
class Term final : public ORBTERM::ITerm {
  public:
    Term() : ITerm(40, 16) {}
    void refresh() override {}
    ORBTERM::TermCoord get_term_coord_from_screen(int x, int y) override {
        return {x / 8, y / 16, x >= 0 && y >= 0 && x < 320 && y < 256};
    }
};

// One do-nothing handler serves both tabs.
struct Screen : ORB::APP_HNDLR<Screen> {
    void h(uint32_t, uint32_t) {}
};

// -1 is one of the keys the fuzzer can push.
const int KEYS[] = {13,  27,     'y',      'n',      'Y',       '1',         '0',           'q',
                    'P', KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_PAGE_UP, KEY_PAGE_DOWN, -1};
const uint32_t KINDS[] = {MOUSE_DOWN, MOUSE_UP, MOUSE_MOVE, MOUSE_DOWN | MOUSE_RIGHT};

// A negative sel means nothing is selected. Otherwise sel must be an existing item, cur_row a
// visible row, and sel equal to top + cur_row.
void check(const ORB_ListView& lv) {
    if (lv.sel < 0) return;
    if (lv.sel >= lv.size() || lv.cur_row < 0 || lv.cur_row >= lv.rows || lv.sel != lv.top + lv.cur_row)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The keyboard queue and the focus pointer are global, so they are cleared at the start of
    // each run; the clock restarts at 1000.
    ORBSYS::ManualClock clock(1000);
    ORB::the_keyboard().clear();
    ORB_Widget::_ptr_focus_obj = nullptr;

    Term term;
    Screen scr;
    ORB_WidSet_Tabs tabs(term, &scr);
    tabs.add<Screen>(L"A", &Screen::h);
    tabs.add<Screen>(L"B", &Screen::h);
    tabs.update_view();
    ORB_WidSet_Buttons set(term);
    set.add(2, 14, L"&Go", [](int, unsigned) {});
    // 23 items in 8 rows give the list several pages, which is what the paging keys and the
    // highlight check need.
    ORB_ListView lv(40, 8);
    lv.action_flags = 3;
    lv.action_text[0] = L">";
    lv.action_text[1] = L"\u65E5";
    for (int i = 0; i < 23; ++i)
        lv.push_back(std::to_wstring(i).c_str(), uint16_t(i));
    lv.attach_term(term, 2, 11, true);
    lv.update_selection_absolute(0);

    // Each step takes three bytes, opcode and two operands; one or two bytes left at the end are
    // ignored.
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
        switch (op % 8) {
        case 0:
            ORB::the_keyboard().push(KEYS[a % (sizeof(KEYS) / sizeof(KEYS[0]))]);
            break;
        case 1:
        case 2:
        case 3:
            // The higher bits of op pick the mouse kind. x runs from -40 to 725 and y from -20 to
            // 490, so points outside the 320x256 area are reachable.
            ORB::the_keyboard().push(mouse_code(KINDS[op / 8 % 4], a * 3 - 40, b * 2 - 20));
            break;
        case 4:
            // The operand is read as signed, so the wheel moves from -128 to 127.
            ORB::the_keyboard().push(wheel_code(int(int8_t(a))));
            break;
        case 5:
            clock.advance(uint32_t(a) * 4);
            break;
        case 6:
            switch (a % 5) {
            case 0:
                lv.clear();
                break;
            case 1:
                lv.push_back(L"x", b);
                break;
            case 2:
                lv.sort_items(b & 1);
                break;
            case 3:
                // b % 48 - 4 gives -4 to 43, past both ends of the 23 items the list starts with.
                lv.update_selection_absolute(short(b % 48 - 4));
                break;
            default:
                lv.entered = lv.completed = false;
                break;
            }
            break;
        default:
            // The requested tab ranges from -1 to 2, so values beyond the two tabs are tried.
            tabs.req_tab = int8_t(a % 4 - 1);
            break;
        }
        set.check_events();
        tabs.check_events();
        // Buttons and tabs are checked first; the list view then gets one byte from the shared
        // queue.
        lv.key_event(ORB::the_keyboard().get_a_byte());
        check(lv);
        // Clearing the flags after a completed entry lets the next step start from a fresh list
        // state.
        if (lv.completed) lv.entered = lv.completed = false;
        lv.action = 0;
    }
    ORB::the_keyboard().clear();
    return 0;
}
