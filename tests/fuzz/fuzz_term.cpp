// LIBS: orb_term orb_util
// Arbitrary input into terminals of several sizes; the grid's invariants are checked after
// every byte. The first byte picks the mode: bit 0 auto-wrap off, bit 1 the rest as 16-bit
// wide characters, bit 2 a NUL byte followed by an operand byte calls a whole-screen operation.
#include "term/linux_term.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Switches "fonts" the way the drawing terminal does: a font request clears the terminal
// and resizes it, in the middle of the escape sequence that asked for it.
class ModelTerm final : public ORBTERM::ITerm {
  public:
    using ITerm::ITerm;
    void refresh() override {
        if (!(get_changes() & ORBTERM::CHG_FONT)) return;
        const int f = get_req_font();
        clear_screen();
        resize_screen(1 + (f * 7) % get_cols_built(), 1 + (f * 3) % get_rows_built());
        set_changes(ORBTERM::CHG_REPAINT);
    }
};

class NullIo final : public ORBTERM::IConsoleIo {
  public:
    bool is_raw() const override { return false; }
    void enter_raw() override {}
    void leave_raw() override {}
    int read_byte() override { return -1; }
    void write(const char*, size_t) override {}
    void flush() override {}
};

[[noreturn]] void fail(const char* what, const ORBTERM::ITerm& t) {
    std::fprintf(stderr, "invariant broken: %s (%dx%d cursor %d,%d)\n", what, t.get_cols(), t.get_rows(),
                 t.get_cursor_x(), t.get_cursor_y());
    std::abort();
}

// Not instrumented: its branches are not behaviour worth steering the fuzzer by.
__attribute__((no_sanitize("coverage"))) void check(const ORBTERM::ITerm& t) {
    const int cols = t.get_cols(), rows = t.get_rows();
    if (cols < 1 || cols > t.get_cols_built() || rows < 1 || rows > t.get_rows_built()) fail("size", t);
    if (t.get_cursor_y() < 0 || t.get_cursor_y() >= rows) fail("cursor row", t);
    if (t.get_cursor_x() < 0 || t.get_cursor_x() >= cols) fail("cursor index", t);
    const uint64_t all = rows == 64 ? ~uint64_t(0) : (uint64_t(1) << rows) - 1;
    if (t.get_all_rows() != all) fail("row mask", t);
    if (t.get_dirty_rows() & ~all) fail("dirty mask beyond the rows", t);
    const int p = t.get_pending_char();
    if (p != -1 && !((p >= 0x20 && p <= 0x7E) || (p >= 0xA0 && p <= 0xFFFF))) fail("pending char", t);
    if (t.get_esc().param_count > ORBTERM::EscSeq::MAX_PARAMS) fail("parameter count", t);
    const ORBTERM::GChar* first = t.line(0).cells;
    for (int r = 0; r < rows; ++r) {
        const auto& l = t.line(r);
        if (l.cap != cols || l.len > l.cap) fail("row length", t);
        // Each row is its own slice of the cell array.
        const long off = l.cells - first;
        if (off % cols != 0 || off / cols <= -rows || off / cols >= rows) fail("row storage", t);
    }
}

struct Terms {
    ModelTerm t1x1{1, 1}, t3x2{3, 2}, t1x3{1, 3}, t2x3{2, 3}, t5x4{5, 4}, t80x24{80, 24}, t256x64{256, 64};
    NullIo io;
    ORBTERM::ORBTerm_LinuxConsole con{120, 40, io};
    ORBTERM::ITerm* all[8] = {&t1x1, &t3x2, &t1x3, &t2x3, &t5x4, &t80x24, &t256x64, &con};
};

void whole_screen_op(ORBTERM::ITerm& t, uint8_t b) {
    switch (b & 7) {
    case 0:
        t.resize_screen(b >> 1, b >> 3);
        break;
    case 1:
        t.resize_screen(t.get_cols_built(), t.get_rows_built());
        break;
    case 2:
        t.move_cursor(b * 3 - 200, b / 3 - 20);
        break;
    case 3:
        t.clear();
        break;
    case 4:
        t.clear_screen();
        break;
    case 5: {
        std::vector<ORBTERM::GChar> buf(size_t(t.get_cols()) * size_t(t.get_rows()));
        t.get_screen_buf(buf.data());
        t.set_screen_buf(buf.data(), t.get_cols(), t.get_rows());
        break;
    }
    case 6:
        t.refresh();
        t.clear_dirty();
        break;
    default:
        t.set_auto_wrap(!t.get_auto_wrap());
        break;
    }
}

// Back to the state of a fresh terminal; reusing them keeps the runs fast.
void reset(ORBTERM::ITerm& t) {
    t('\x1b');
    t('\x01'); // ends any sequence and the UTF-8 decoder
    t.resize_screen(t.get_cols_built(), t.get_rows_built());
    t.clear_dirty();
    t.set_changes(0);
    t.set_visible(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    static Terms terms;
    for (auto* t : terms.all) {
        reset(*t);
        t->set_auto_wrap(!(mode & 1));
    }
    size_t i = 1;
    while (i < size) {
        if ((mode & 4) && data[i] == 0 && i + 1 < size) {
            for (auto* t : terms.all)
                whole_screen_op(*t, data[i + 1]);
            i += 2;
        } else if (mode & 2) {
            const wchar_t c = wchar_t(data[i] | (i + 1 < size ? data[i + 1] << 8 : 0));
            for (auto* t : terms.all)
                t->write(c);
            i += 2;
        } else {
            for (auto* t : terms.all)
                (*t)(char(data[i]));
            i += 1;
        }
        for (auto* t : terms.all)
            check(*t);
        if ((i & 63) == 0) terms.con.refresh();
    }
    terms.con.refresh();
    return 0;
}
