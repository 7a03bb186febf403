// A terminal model without drawing, and helpers to read its rows back as text.
#pragma once
#include "term/console.h"
#include "tests/support/term_text.h"

#include <string>

namespace orbtest {

class ModelTerm final : public ORBTERM::ITerm {
  public:
    using ITerm::ITerm;
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

inline void feed(ORBTERM::ITerm& t, const std::string& bytes) {
    for (char b : bytes)
        t(b);
}

} // namespace orbtest
