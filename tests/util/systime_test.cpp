/*
 * Tests the time helpers. OrbLocalTime converts between an epoch and broken-down local fields, and
 * these checks run under a forced UTC zone so the expected fields are fixed. ManualClock lets the
 * test set the tick counter that Sleep_ms advances.
 */
#include "util/systime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace ORBSYS;

namespace {

TEST(SysTime, LocalTimeRoundTripInUtc) {
    const char* old = std::getenv("TZ");
    // The old value is copied because the pointer getenv returned may not survive setenv.
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    // tzset makes the C library reread TZ; without it, conversions may keep the old zone.
    tzset();
    struct {
        int64_t epoch;
        int y, mo, d, h, mi, s;
    } cases[] = {
        {0, 1970, 1, 1, 0, 0, 0}, {1706745599, 2024, 1, 31, 23, 59, 59}, {951782400, 2000, 2, 29, 0, 0, 0}};
    for (const auto& c : cases) {
        OrbLocalTime t;
        t.epoch = 77;
        t.millisecond = 5;
        t.set_epoch(c.epoch);
        EXPECT_EQ(t.epoch, 77); // set_epoch leaves the epoch field alone
        EXPECT_EQ(t.millisecond, 0);
        EXPECT_EQ(t.year, c.y);
        EXPECT_EQ(t.month, c.mo);
        EXPECT_EQ(t.day, c.d);
        EXPECT_EQ(t.hour, c.h);
        EXPECT_EQ(t.minute, c.mi);
        EXPECT_EQ(t.second, c.s);
        // get_epoch rebuilds the epoch from the fields and, as the next check shows, stores it.
        EXPECT_EQ(t.get_epoch(), c.epoch);
        EXPECT_EQ(t.epoch, c.epoch);
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(SysTime, ManualClockDrivesTickAndSleep) {
    ManualClock clk(500);
    EXPECT_EQ(u32GetTick_ms(), 500u);
    Sleep_ms(20);
    EXPECT_EQ(u32GetTick_ms(), 520u);
    // The exported tick counter follows the manual clock too.
    EXPECT_EQ(u32TickCount_ms, 520u);
}

} // namespace
