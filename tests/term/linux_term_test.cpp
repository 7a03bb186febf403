// The console terminal's output, byte for byte, through a recording io.
#include "term/linux_term.h"

#include "tests/support/term_text.h"
#include "util/char_width.h"
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

class RecordingIo final : public ORBTERM::IConsoleIo {
  public:
    bool is_raw() const override { return raw; }
    void enter_raw() override {
        ++enters;
        raw = true;
    }
    void leave_raw() override {
        if (raw) ++leaves;
        raw = false;
    }
    int read_byte() override { return -1; }
    void write(const char* p, size_t n) override { out.append(p, n); }
    void flush() override { ++flushes; }

    std::string take() { return std::exchange(out, std::string()); }

    bool raw = false;
    int enters = 0, leaves = 0, flushes = 0;
    std::string out;
};

void feed(ORBTERM::ITerm& t, const char* s) {
    while (*s)
        t(*s++);
}

TEST(ConsoleTerm, SmallScenarioIsByteExact) {
    RecordingIo io;
    ORBTERM::ORBTerm_LinuxConsole con(10, 3, io);
    EXPECT_TRUE(io.raw);

    feed(con, "A");
    con.refresh();
    EXPECT_EQ(io.take(), "\x1b[1;1HA\x1b[1;2H");

    con.refresh(); // nothing dirty: only a flush
    EXPECT_EQ(io.take(), "");
    EXPECT_EQ(io.flushes, 2);

    con.clear_screen();
    feed(con, "x\xc3\xa9\r\n漢");
    con.refresh();
    EXPECT_EQ(io.take(), "\x1b[2J\x1b[H"
                         "\x1b[1;1Hx\xc3\xa9"
                         "\x1b[2;1H漢"
                         "\x1b[3;1H"
                         "\x1b[2;3H");

    // Attributes do not reach the shell; only the changed row is written again.
    feed(con, "\x1b[31mab");
    con.refresh();
    EXPECT_EQ(io.take(), "\x1b[2;1H漢ab\x1b[2;5H");

    // A cursor beyond the row's text counts one column per position.
    feed(con, "\x1b[3;8H");
    con.refresh();
    EXPECT_EQ(io.take(), "\x1b[2;1H漢ab\x1b[3;1H\x1b[3;8H");

    // The row is full: the cursor sequence stops at the last column.
    feed(con, "\r0123456789");
    con.refresh();
    EXPECT_EQ(io.take(), "\x1b[3;1H0123456789\x1b[3;10H");

    // A scroll is the shell terminal's own, within a region of our rows; then the rows
    // that changed since.
    feed(con, "\n");
    con.refresh();
    EXPECT_EQ(io.take(), "\x1b[1;3r\x1b[3;1H\x1b"
                         "D\x1b[r\x1b[3;1H\x1b[3;1H");

    // Everything changed as well: the whole screen again.
    con.clear();
    feed(con, "\n");
    con.refresh();
    EXPECT_EQ(io.take(), "\x1b[2J\x1b[H\x1b[1;1H\x1b[2;1H\x1b[3;1H\x1b[3;1H");
}

// The shell's terminal as far as the console terminal drives it: cursor positions, erasing
// the screen, a scroll region, line feeds (and ESC D) and UTF-8 text (wide characters take two cells).
class Vt {
  public:
    Vt(int cols, int rows) : cols_(cols), rows_(rows), bottom_(rows - 1), cells_(size_t(rows)) { erase(); }
    void feed(const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '\x1b' && i + 1 < s.size() && s[i + 1] == 'D') { // index: a line feed
                ++i;
                line_feed();
            } else if (c == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
                std::vector<int> p{0};
                for (i += 2; i < s.size() && (std::isdigit(uint8_t(s[i])) || s[i] == ';'); ++i)
                    s[i] == ';' ? p.push_back(0) : void(p.back() = p.back() * 10 + (s[i] - '0'));
                csi(s[i], p);
            } else if (c == '\n') {
                line_feed();
            } else if (c == '\r') {
                x_ = 0;
            } else {
                const int32_t u = dec_.feed(uint8_t(c));
                if (u == ORBUTILS::Utf8Decoder::NONE) continue;
                const int w = ORBUTILS::char_width(uint32_t(u));
                if (x_ + w > cols_) continue;
                cells_[size_t(y_)][size_t(x_)] = char32_t(u);
                if (w == 2) cells_[size_t(y_)][size_t(x_ + 1)] = 0;
                x_ += w;
            }
        }
    }
    std::string row(int r) const {
        std::string s;
        for (char32_t c : cells_[size_t(r)]) {
            char b[4];
            if (c) s.append(b, size_t(ORBUTILS::utf8_encode(uint32_t(c), b)));
        }
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

  private:
    void line_feed() {
        if (y_ == bottom_)
            scroll();
        else if (y_ < rows_ - 1)
            ++y_;
    }
    void erase() {
        for (auto& r : cells_)
            r.assign(size_t(cols_), U' ');
    }
    void scroll() {
        for (int r = top_; r < bottom_; ++r)
            cells_[size_t(r)] = cells_[size_t(r + 1)];
        cells_[size_t(bottom_)].assign(size_t(cols_), U' ');
    }
    void csi(char f, const std::vector<int>& p) {
        const int a = p[0], b = p.size() > 1 ? p[1] : 0;
        if (f == 'H') {
            y_ = std::clamp((a ? a : 1) - 1, 0, rows_ - 1);
            x_ = std::clamp((b ? b : 1) - 1, 0, cols_ - 1);
        } else if (f == 'J' && a == 2) {
            erase();
        } else if (f == 'r') {
            top_ = (a ? a : 1) - 1;
            bottom_ = (b ? b : rows_) - 1;
            x_ = y_ = 0;
        }
    }
    int cols_, rows_, top_ = 0, bottom_, x_ = 0, y_ = 0;
    std::vector<std::u32string> cells_;
    ORBUTILS::Utf8Decoder dec_;
};

std::string trimmed(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// What the shell shows after any run of lines between two refreshes is the terminal's
// screen; a line that scrolls costs about the line, not the screen.
TEST(ConsoleTerm, ScrollingShowsTheScreenAtTheCostOfTheNewLines) {
    RecordingIo io;
    ORBTERM::ORBTerm_LinuxConsole con(80, 24, io);
    // The shell's terminal is taller than ours: rows below 24 must stay as they were.
    Vt vt(80, 30);
    vt.feed("\x1b[26;1Hkeep");
    int line = 0;
    auto lines = [&](int n) {
        for (int i = 0; i < n; ++i, ++line) {
            std::string s = std::to_string(line) + std::string(size_t(line * 13 % 70), char('a' + line % 26));
            if (line % 9 == 0) s += "漢字ｶﾅ";
            feed(con, ("\r\n" + s).c_str());
        }
    };
    // The last two bursts scroll the whole screen away: it is drawn again, erased first.
    for (int burst : {1, 1, 3, 1, 2, 1, 5, 1, 12, 1, 30, 24}) {
        lines(burst);
        if (burst == 2) feed(con, "\x1b[3;5Hmid");
        con.refresh();
        vt.feed(io.take());
        for (int r = 0; r < 24; ++r)
            ASSERT_EQ(vt.row(r), trimmed(orbtest::row_text(con, r, ' '))) << "row " << r << " line " << line;
        if (burst < 20) {
            ASSERT_EQ(vt.row(25), "keep");
        }
    }
    // 70-character lines, one refresh each: each costs a few dozen bytes beyond its text.
    for (int i = 0; i < 100; ++i) {
        feed(con, ("\r\n" + std::string(70, 'x')).c_str());
        con.refresh();
        EXPECT_LT(io.take().size(), 70u + 40u);
    }
}

TEST(ConsoleTerm, HiddenTerminalWritesNothingUntilShownAgain) {
    RecordingIo io;
    ORBTERM::ORBTerm_LinuxConsole con(10, 3, io);
    con.set_visible(false);
    feed(con, "hi");
    con.refresh();
    EXPECT_EQ(io.take(), "");
    EXPECT_EQ(io.flushes, 0);
    con.set_visible(true);
    con.refresh();
    EXPECT_EQ(io.take(), "\x1b[1;1Hhi\x1b[1;3H");
}

TEST(ConsoleTerm, CloseAndDestructorGiveModesBackOnce) {
    RecordingIo io;
    {
        ORBTERM::ORBTerm_LinuxConsole con(80, 24, io);
        con.close_term();
        EXPECT_FALSE(io.raw);
        EXPECT_EQ(io.leaves, 1);
    }
    EXPECT_EQ(io.leaves, 1);
    {
        ORBTERM::ORBTerm_LinuxConsole con(80, 24, io);
        EXPECT_TRUE(io.raw);
    }
    EXPECT_FALSE(io.raw);
    EXPECT_EQ(io.leaves, 2);
}

} // namespace
