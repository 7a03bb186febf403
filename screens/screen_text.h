// Text layout the screens share.
#pragma once
#include "term/console.h"
#include "term/m5_console.h"

#include <cstdint>
#include <initializer_list>

namespace ORB {

// Writes text in lines of at most `width` columns, broken at the last blank of Latin text or
// next to a wide character. The terminal's own wrap would lose a wide character that meets the
// row's end.
void put_wrapped(ORBTERM::ITerm& t, const wchar_t* s, int width);

// How one of a screen's terminals looks.
struct TermLook {
    ORBARD::ORBTerm_M5_Console& t;
    uint8_t font;
    uint16_t fg, bg;
    const uint16_t* palette = nullptr; // the terminal's standard colours
};
// Gives each terminal its font, default colours and palette, cleared for a full repaint.
void set_up_terms(std::initializer_list<TermLook> looks);

} // namespace ORB
