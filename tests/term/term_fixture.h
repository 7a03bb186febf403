// A terminal model without drawing, and helpers to read its rows back as text.
#pragma once
#include "term/console.h"
#include "util/utf8.h"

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
        char b[4];
        s.append(b, size_t(ORBUTILS::utf8_encode(c ? c : '.', b)));
    }
    return s;
}

inline void feed(ORBTERM::ITerm& t, const std::string& bytes) {
    for (char b : bytes)
        t(b);
}

} // namespace orbtest
