// A terminal model without drawing, and helpers to read its rows back as text.
#pragma once
#include "term/console.h"

#include <string>

namespace orbtest {

class ModelTerm final : public ORBTERM::ITerm {
public:
    using ITerm::ITerm;
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

// Row r as UTF-8 (code 0 shown as '.').
inline std::string row_text(const ORBTERM::ITerm& t, int r) {
    std::string s;
    const auto& l = t.line(r);
    for (int i = 0; i < l.len; ++i) {
        uint32_t c = l.cells[i].chr;
        if (c == 0) c = '.';
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

inline void feed(ORBTERM::ITerm& t, const std::string& bytes) {
    for (char b : bytes) t(b);
}

} // namespace orbtest
