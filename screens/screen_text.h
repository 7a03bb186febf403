// Text layout the screens share.
#pragma once
#include "term/console.h"

namespace ORB {

// Writes text in lines of at most `width` columns, broken at the last blank of Latin text or
// next to a wide character. The terminal's own wrap would lose a wide character that meets the
// row's end.
void put_wrapped(ORBTERM::ITerm& t, const wchar_t* s, int width);

} // namespace ORB
