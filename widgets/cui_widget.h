// Base of the text widgets and the few terminal and key-queue operations they share.
#pragma once
#include "core/keyinput.h"
#include "term/console.h"

#include <cstdint>

namespace ORBCUI {

class ORB_Widget {
  public:
    ORB_Widget() = default;
    ORB_Widget(const ORB_Widget&) = delete;
    ORB_Widget& operator=(const ORB_Widget&) = delete;
    virtual ~ORB_Widget();
    // Non-zero: the code was taken.
    virtual int key_event(int code) = 0;

    // The widget the mouse last moved onto; hover of the others fades on their next call.
    static ORB_Widget* _ptr_focus_obj;
};

// Older name of ORBUTILS::char_width, kept while screens in progress move over.
inline int char_columns(wchar_t c) { return ORBUTILS::char_width(uint32_t(c)); }

namespace widget_io {

// First waiting code without removing it; -1 when none waits.
int peek_key();
// Removes the first waiting code.
void drop_key();
// Terminal cell of a mouse code's position; false when the point lies outside the terminal.
bool mouse_cell(ORBTERM::ITerm& term, int code, int& col, int& row);
// The row becomes spaces in the terminal's current attribute and is marked dirty.
void blank_row(ORBTERM::ITerm& term, int row);
int term_columns(ORBTERM::ITerm& term);
void write_number(ORB::IStreamOut& out, int n);

} // namespace widget_io
} // namespace ORBCUI
