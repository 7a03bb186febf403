// The link bound to a port and module lines: what connect, reset and the line operations
// do to each, with lines in use or not and with the port open or closed.
#include "firmware/firmprog_link.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Records every port and line operation in one sequence.
struct Journal {
    std::vector<std::string> ops;
    std::string str() const {
        std::string s;
        for (auto& o : ops)
            s += (s.empty() ? "" : " ") + o;
        return s;
    }
};

// FakePort offers the port members that OrbBlProtocol uses. Clearing rx_queue logs "ring", and
// only an open port accepts writes.
struct FakePort {
    explicit FakePort(Journal* jj) : j(jj), rx_queue{jj} {}
    Journal* j;
    bool open = true;
    int pending = 0; // bytes the device still holds
    struct Ring {
        Journal* j;
        void clear() { j->ops.push_back("ring"); }
    } rx_queue;
    std::timed_mutex queue_lock;

    int write(const uint8_t*, int len) { return open ? len : 0; }
    void flush() { j->ops.push_back("flush"); }
    bool set_baudrate(int b) {
        j->ops.push_back("baud" + std::to_string(b));
        return open;
    }
    // Pending bytes are read once and then reported as 0, so a second connect logs no read.
    int update() {
        if (!open || pending == 0) return 0;
        j->ops.push_back("read");
        int n = pending;
        pending = 0;
        return n;
    }
    bool is_open() const { return open; }
};

struct FakeLines {
    Journal* j;
    bool enabled = true, available = true;
    // Every line operation is logged and then succeeds only while the port is open.
    bool port_open = true; // the real controller answers false with no port open
    bool setup() { return log("setup"); }
    bool begin() { return log("begin"); }
    bool reset(bool hold) { return log(hold ? "hold" : "reset"); }
    bool prog() { return log("prog"); }
    bool setpin(bool on) { return log(on ? "set1" : "set0"); }
    bool log(const char* s) {
        j->ops.push_back(s);
        return port_open;
    }
};

struct Rig {
    Journal j;
    FakePort port{&j};
    FakeLines lines{&j};
    ORB::OrbBlProtocol<FakePort, FakeLines> link{&port, &lines};
    ORBSYS::ManualClock clock;
    Rig(bool lines_on, bool open) {
        lines.enabled = lines_on;
        port.open = open;
        lines.port_open = open;
        // The journal is cleared after begin, so only the operations of the test itself are
        // checked.
        link.begin();
        j.ops.clear();
    }
};

TEST(BlLines, ConnectWithLinesRestartsTheModuleIntoItsBootLoaderEveryTime) {
    Rig r(true, true);
    r.port.pending = 12;
    EXPECT_TRUE(r.link.connect());
    // With lines in use, each connect flushes, sets 38400 baud, pulses prog, reads what is pending
    // and discards the input queue.
    EXPECT_EQ(r.j.str(), "flush baud38400 prog read ring");
    r.j.ops.clear();
    EXPECT_TRUE(r.link.connect());
    EXPECT_EQ(r.j.str(), "flush baud38400 prog ring");
}

TEST(BlLines, ConnectWithoutLinesSetsThePortOnceUntilTheNextReset) {
    Rig r(false, true);
    r.link.connect();
    EXPECT_EQ(r.j.str(), "flush baud38400 ring");
    r.j.ops.clear();
    // Without lines, the port is set only once; after that, connect only discards input until
    // reset_module or port_reopened clears connected.
    r.link.connect(); // still connected: only the input is thrown away
    EXPECT_EQ(r.j.str(), "ring");
    r.link.reset_module();
    r.j.ops.clear();
    r.link.connect();
    EXPECT_EQ(r.j.str(), "flush baud38400 ring");
}

TEST(BlLines, AReopenedPortIsSetUpAgainWithoutLines) {
    Rig r(false, true);
    r.link.connect();
    EXPECT_TRUE(r.link.connected);
    r.link.port_reopened(); // the port came back at its normal speed
    EXPECT_FALSE(r.link.connected);
    r.j.ops.clear();
    r.link.connect();
    EXPECT_EQ(r.j.str(), "flush baud38400 ring");
}

TEST(BlLines, ChangeBaudPausesAndDiscardsWhatCameBefore) {
    Rig r(true, true);
    uint32_t t0 = r.clock.now_ms();
    r.link.change_baud(500000);
    EXPECT_EQ(r.j.str(), "flush baud500000 flush ring");
    // The manual clock is expected to advance by exactly 50 ms, the pause inside change_baud.
    EXPECT_EQ(r.clock.now_ms() - t0, 50u);
}

struct ResetCase {
    bool lines, open;
    bool reset_ok;
    const char* reset_ops;
    bool hold_ok, pin_ok;
    const char* hold_ops;
};

class BlLinesReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(BlLinesReset, ResetHoldAndSettingsLine) {
    const auto& c = GetParam();
    Rig r(c.lines, c.open);
    // reset_module returns the port to baud_normal, so this rate shows up in the expected
    // operations.
    r.link.baud_normal = 57600; // the interactive screen's rate
    EXPECT_EQ(r.link.reset_module(), c.reset_ok);
    EXPECT_EQ(r.j.str(), c.reset_ops);
    EXPECT_FALSE(r.link.connected);
    r.j.ops.clear();
    EXPECT_EQ(r.link.hold_reset_pin(), c.hold_ok);
    EXPECT_EQ(r.link.setpin(true), c.pin_ok);
    EXPECT_EQ(r.j.str(), c.hold_ops);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlLinesReset,
                         ::testing::Values(ResetCase{true, true, true, "flush baud57600 reset", true, true,
                                                     "hold set1"},
                                           ResetCase{true, false, false, "flush", false, false, ""},
                                           ResetCase{false, true, true, "flush baud57600", true, true, ""},
                                           ResetCase{false, false, true, "flush", true, true, ""}));

TEST(BlLines, LinesInUseOnlyWhenEnabledAndAvailable) {
    Journal j;
    FakePort port{&j};
    FakeLines lines{&j};
    ORB::OrbBlProtocol<FakePort, FakeLines> link(&port, &lines);
    lines.available = false;
    link.begin();
    EXPECT_FALSE(link.get_modctl_enabled());
    // Lines that are unavailable leave both modctl and lines_usable false.
    EXPECT_FALSE(link.lines_usable);
    lines.available = true;
    link.set_modctl_enabled(false);
    // set_modctl_enabled writes the lines' own enabled flag, but lines_usable changes only at the
    // next begin.
    EXPECT_FALSE(lines.enabled);
    link.set_modctl_enabled(true);
    link.begin(); // the copy is taken here
    EXPECT_TRUE(link.lines_usable);
}

} // namespace
