// Which rows of a device picture changed since the window last copied them.
#pragma once
#include "term/generic_lcd_screen.h"

#include <cstdint>

namespace ORBWIN {

// Fills flags[0..height) from the picture's row flags and clears those; returns the first
// and last changed row in y0 / y1 (-1 when none changed).
void take_changed_rows(ORBARD::LcdScreen& lcd, uint8_t* flags, int& y0, int& y1);
// Every row of the picture counts as changed.
void mark_all_rows_changed(ORBARD::LcdScreen& lcd);

} // namespace ORBWIN
