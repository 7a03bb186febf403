// A terminal placed in the picture like a drawn one, the key queue and a hand-driven clock.
#pragma once
#include "core/keyinput.h"
#include "term/console.h"
#include "tests/term/term_fixture.h"
#include "util/systime.h"
#include "widgets/cui_widget.h"

#include <gtest/gtest.h>

#include <string>

namespace wtest {

// Cells of 8 x 16 pixels from (ox, oy); positions outside the grid are reported invalid.
class PlacedTerm final : public ORBTERM::ITerm {
  public:
    PlacedTerm(int cols, int rows, int ox = 0, int oy = 0) : ITerm(cols, rows), ox(ox), oy(oy) {}
    void refresh() override {}
    ORBTERM::TermCoord get_term_coord_from_screen(int x, int y) override {
        const bool inside = x >= ox && y >= oy && x < ox + 8 * get_cols() && y < oy + 16 * get_rows();
        return {(x - ox) / 8, (y - oy) / 16, inside};
    }
    // Picture position of the centre of a cell.
    int px(int col) const { return ox + 8 * col + 4; }
    int py(int row) const { return oy + 16 * row + 8; }
    int ox, oy;
};

using orbtest::row_text;

inline uint16_t attr_at(const ORBTERM::ITerm& t, int col, int row) { return t.line(row).cells[col].attr; }
inline wchar_t chr_at(const ORBTERM::ITerm& t, int col, int row) { return t.line(row).cells[col].chr; }

// Each test starts with an empty key queue, no focused widget and the clock at 1000 ms.
class WidgetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ORB::the_keyboard().clear();
        ORBCUI::ORB_Widget::_ptr_focus_obj = nullptr;
    }
    void TearDown() override { ORB::the_keyboard().clear(); }

    static void key(int code) { ORB::the_keyboard().push(code); }
    static int queued() { return ORB::the_keyboard().size(); }
    static int next_key() { return ORB::the_keyboard().get_a_byte(); }

    ORBSYS::ManualClock clock{1000};
};

} // namespace wtest
