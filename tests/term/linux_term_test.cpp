// The console terminal's output, byte for byte, through a recording io.
#include "term/linux_term.h"

#include <gtest/gtest.h>

#include <string>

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

    // The scroll makes every row dirty.
    feed(con, "\n");
    con.refresh();
    EXPECT_EQ(io.take(), "\x1b[2J\x1b[H\x1b[1;1H漢ab\x1b[2;1H0123456789\x1b[3;1H\x1b[3;1H");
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
