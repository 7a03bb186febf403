/*
 * These tests cover one pass of the application loop through g_pass_hooks, the functions the
 * program calls for console output, serial writes and taking received bytes. The fixture points
 * each hook at a global buffer, and it drains the keyboard queue so that every test starts with no
 * keys. Separate tests cover parsing of the CPU count and the fallback rules for it.
 */
#include "core/app_entry.h"
#include "core/appdefs.h"
#include "core/keyinput.h"
#include "term/m5stack.h"
#include "util/systime.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {
std::string g_console;
std::vector<uint8_t> g_written, g_uart;
std::deque<int> g_rx;

struct PassFixture : ::testing::Test {
    void SetUp() override {
        g_console.clear();
        g_written.clear();
        g_uart.clear();
        g_rx.clear();
        // Hooks are emptied first so that a hook set by an earlier test, such as poll_serial, does
        // not carry over.
        g_pass_hooks = {};
        g_pass_hooks.console_put = [](uint8_t b) { g_console += char(b); };
        g_pass_hooks.serial_write_byte = [](uint8_t b) { g_written.push_back(b); };
        g_pass_hooks.take_received = [] {
            g_uart.insert(g_uart.end(), g_rx.begin(), g_rx.end());
            g_rx.clear();
        };
        while (ORB::the_keyboard().get_a_byte() != -1) {
        }
    }
    void TearDown() override { g_pass_hooks = {}; }
    ORBSYS::ManualClock clock;
};
} // namespace

TEST_F(PassFixture, ConsoleEchoKeepsSplitUtf8Whole) {
    // 0xE3 0x81 are the first two bytes of a three-byte UTF-8 sequence and must be held back until
    // 0x82 completes them. 0xF8 can never occur in UTF-8 and is expected to be dropped.
    static const uint8_t part1[] = {'a', 0xE3, 0x81};
    static const uint8_t part2[] = {0x82, 0xF8, 'b'};
    g_pass_hooks.poll_serial = [] { return std::span<const uint8_t>(part1); };
    s_sketch_loop();
    EXPECT_EQ(g_console, "a");
    g_pass_hooks.poll_serial = [] { return std::span<const uint8_t>(part2); };
    s_sketch_loop();
    EXPECT_EQ(g_console, "a\xE3\x81\x82"
                         "b");
}

TEST_F(PassFixture, ShellKeysGoToModuleAndRxGoesToScreens) {
    ORB::the_sys_keyboard.push('x');
    ORB::the_sys_keyboard.push(0x1FF);
    g_rx = {1, 2, 3};
    // Keys pushed to the system keyboard are expected as serial bytes, and 0x1FF arrives as 0xFF.
    // The simulated received bytes are expected in g_uart.
    update_serial_keyb_input(false);
    EXPECT_EQ(g_written, (std::vector<uint8_t>{'x', 0xFF}));
    EXPECT_EQ(g_uart, (std::vector<uint8_t>{1, 2, 3}));
}

// With two buttons flagged, the first pass is expected to yield only button C and the second pass
// A long.
TEST_F(PassFixture, OneDeviceButtonPerPassInOrder) {
    ORBARD::M5.btnC_pressed = 1;
    ORBARD::M5.btnA_long = 1;
    loop();
    EXPECT_EQ(ORB::the_keyboard().get_a_byte(), ORBCUI::KEY_BUTTON_C);
    EXPECT_EQ(ORB::the_keyboard().get_a_byte(), -1);
    loop();
    EXPECT_EQ(ORB::the_keyboard().get_a_byte(), ORBCUI::KEY_BUTTON_A_LONG);
}

TEST(CpuCount, ParseAndFallback) {
    EXPECT_EQ(ORBSYS::parse_cpu_count_output("4\n"), 4);
    EXPECT_EQ(ORBSYS::parse_cpu_count_output("\n0\n200\n8\r\n"), 8);
    EXPECT_EQ(ORBSYS::parse_cpu_count_output(""), 0);
    ORBSYS::Set_Physical_CPU_COUNT(0);
    ORBSYS::Set_Logical_CPU_COUNT(4);
    // With no physical count, the test expects half the logical count but at least 1. A physical
    // count of 32 is expected to give 16.
    EXPECT_EQ(ORBSYS::Get_CPU_COUNT(), 2);
    ORBSYS::Set_Logical_CPU_COUNT(1);
    EXPECT_EQ(ORBSYS::Get_CPU_COUNT(), 1);
    ORBSYS::Set_Physical_CPU_COUNT(32);
    EXPECT_EQ(ORBSYS::Get_CPU_COUNT(), 16);
}
