/*
 * Writes text into a terminal wrapped to a column width, and applies font, colours and palette to
 * several terminals at once.
 */
#include "screens/screen_text.h"

#include "widgets/cui_widget.h"

namespace ORB {

using ORBCUI::char_columns;

// Each pass finds the last break point that still fits within `width`: after a space, whose space
// is then dropped, or before or after a double-width character. Example: width 5 and "ab cd ef"
// print "ab", then "cd ef" on the next line.
void put_wrapped(ORBTERM::ITerm& t, const wchar_t* s, int width) {
    while (*s) {
        int cols = 0;
        const wchar_t* p = s;
        const wchar_t *end = nullptr, *next = nullptr; // the last place the line may end
        for (; *p; ++p) {
            const int w = char_columns(*p);
            if (cols + w > width) break;
            if (*p == L' ' || (w == 2 && p != s)) {
                end = p;
                next = *p == L' ' ? p + 1 : p;
            }
            cols += w;
            if (w == 2) end = next = p + 1;
        }
        // When the rest fits, or a run has no break point, the line ends where the width ran out,
        // so a long word is cut at `width` columns.
        if (!*p || !end) end = next = p; // all of it fits, or nothing to break at
        for (; s < end; ++s)
            t.write(*s);
        s = next;
        if (*s) t << "\r\n";
    }
}

// clear_and_repaint comes last so the new font and colours show at once.
void set_up_terms(std::initializer_list<TermLook> looks) {
    for (const TermLook& e : looks) {
        e.t.set_font(e.font);
        e.t.set_color_default(e.fg, e.bg);
        e.t.set_palette(e.palette);
        e.t.clear_and_repaint();
    }
}

} // namespace ORB
