// A terminal's rows read back as text: the one helper every test uses to see what was written.
#pragma once
#include "term/console.h"
#include "util/utf8.h"

#include <string>

namespace orbtest {

// Row r, one character per cell written; an erased cell (code 0) reads as `blank`. As UTF-8
// (std::string) or one element per cell (std::wstring).
template <class Str = std::string>
Str row_text(const ORBTERM::ITerm& t, int r, typename Str::value_type blank = '.') {
    Str s;
    const auto& l = t.line(r);
    for (int i = 0; i < l.len; ++i) {
        const uint32_t c = l.cells[i].chr ? uint32_t(l.cells[i].chr) : uint32_t(blank);
        if constexpr (sizeof(typename Str::value_type) == 1) {
            char b[4];
            s.append(b, size_t(ORBUTILS::utf8_encode(c, b)));
        } else {
            s.push_back(typename Str::value_type(c));
        }
    }
    return s;
}

} // namespace orbtest
