/*
 * Moves a device picture's changed-row marks into a caller array and reports the span they cover,
 * clearing the picture's own marks.
 */
#include "window/picture_source.h"

namespace ORBWIN {

void take_changed_rows(ORBARD::LcdScreen& lcd, uint8_t* flags, int& y0, int& y1) {
    y0 = y1 = -1;
    for (int y = 0; y < lcd.get_height(); ++y) {
        flags[y] = lcd.is_row_changed(y) ? 1 : 0;
        if (flags[y]) {
            if (y0 < 0) y0 = y;
            y1 = y;
        }
    }
    // The picture's marks are cleared only when some row was changed; otherwise they are left
    // alone.
    if (y0 >= 0) lcd.clear_row_flags();
}

void mark_all_rows_changed(ORBARD::LcdScreen& lcd) { lcd.mark_rows(0, lcd.get_height() - 1); }

} // namespace ORBWIN
