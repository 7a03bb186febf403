#include "term/linux_term.h"

#include "util/utf8.h"

#include <algorithm>
#include <cstdio>

namespace ORBTERM {

namespace {

// Collects the output of one refresh so that it reaches the io in few large writes.
class OutBuf {
  public:
    explicit OutBuf(IConsoleIo& io) : io_(io) {}
    ~OutBuf() { drain(); }
    void put(char c) {
        if (n_ == sizeof(buf_)) drain();
        buf_[n_++] = c;
    }
    void put_utf8(uint32_t c) {
        char b[4];
        const int n = ORBUTILS::utf8_encode(c, b);
        for (int i = 0; i < n; ++i)
            put(b[i]);
    }
    void puts(const char* s) {
        while (*s)
            put(*s++);
    }
    void position(int row, int col) {
        char tmp[32];
        int n = std::snprintf(tmp, sizeof(tmp), "\033[%d;%dH", row, col);
        for (int i = 0; i < n; ++i)
            put(tmp[i]);
    }
    void drain() {
        if (n_) io_.write(buf_, n_);
        n_ = 0;
    }

  private:
    IConsoleIo& io_;
    char buf_[4096];
    size_t n_ = 0;
};

constexpr int MAX_ROW_CHARS = 1023;

} // namespace

ORBTerm_LinuxConsole::ORBTerm_LinuxConsole(int cols, int rows, IConsoleIo& io) : ITerm(cols, rows), io_(io) {
    io_.enter_raw();
}

ORBTerm_LinuxConsole::~ORBTerm_LinuxConsole() { close_term(); }

void ORBTerm_LinuxConsole::close_term() { io_.leave_raw(); }

void ORBTerm_LinuxConsole::refresh() {
    if (!is_visible()) return;
    if (get_dirty_rows() == 0) {
        io_.flush();
        return;
    }
    {
        OutBuf out(io_);
        uint64_t rows = get_dirty_rows();
        if (const int k = movable_scroll()) {
            // The shell's terminal scrolls its own rows: within a region of our rows (it may
            // be taller), k index steps (ESC D) on the region's last row; then only changed
            // rows follow. No line feed in the output keeps it one write on a line-buffered
            // stdout.
            char tmp[32];
            const int n = std::snprintf(tmp, sizeof(tmp), "\033[1;%dr", get_rows());
            for (int i = 0; i < n; ++i)
                out.put(tmp[i]);
            out.position(get_rows(), 1);
            for (int i = 0; i < k; ++i)
                out.puts("\033D");
            out.puts("\033[r");
            rows = get_moved_dirty();
        } else if (is_all_dirty()) {
            out.puts("\033[2J\033[H");
        }
        for (int r = 0; r <= get_max_row(); ++r) {
            if (!((rows >> r) & 1)) continue;
            out.position(r + 1, 1);
            const GCharLine& l = line(r);
            const int n = std::min<int>(l.len, MAX_ROW_CHARS);
            for (int i = 0; i < n; ++i)
                out.put_utf8(l.cells[i].chr);
        }
        int col = 1;
        if (get_cursor_x() > 0) col = 1 + std::min(get_cursor_column(), get_max_col());
        out.position(get_cursor_y() + 1, col);
    }
    io_.flush();
    clear_dirty();
}

ORBTerm_LinuxConsole& con_screen() {
    static ORBTerm_LinuxConsole con(80, 24);
    return con;
}

} // namespace ORBTERM

namespace ORB {

ORB_PutChar_CONIO WrtCon;

ORB_PutChar_CONIO& ORB_PutChar_CONIO::operator()(char c) {
    ORBTERM::stdio_console_io().write(&c, 1);
    return *this;
}

ORB_PutChar_CONIO& ORB_PutChar_CONIO::write_w(wchar_t wc) {
    char b[4];
    int n = ORBUTILS::utf8_encode(uint32_t(wc) & 0xFFFF, b);
    ORBTERM::stdio_console_io().write(b, size_t(n));
    return *this;
}

int ORB_GetChar_CONIO::get_a_byte() { return ORBTERM::stdio_console_io().read_byte(); }

} // namespace ORB

int ORBTERM_iPutC(int c) {
    ORB::WrtCon(char(c));
    return c;
}

int ORBTERM_iGetC() { return ORB::ORB_GetChar_CONIO().get_a_byte(); }
