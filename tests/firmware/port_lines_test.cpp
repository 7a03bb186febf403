// The program's port and its module lines: set-up once, prepared at every open and reopen,
// and a reset that drives only the lines the open port has.
#include "firmware/firmprog.h"
#include "firmware/serial2_port.h"
#include "serial/modctrl.h"
#include "serial/serial.h"
#include "tests/serial/fake_ftdi.h"
#include "tests/serial/recording_gpio.h"
#include "util/systime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using orbtest::RecordingGpio;

struct Pty {
    int leader = -1, follower = -1;
    std::string name;
    Pty() {
        if (openpty(&leader, &follower, nullptr, nullptr, nullptr) == 0) name = ptsname(leader) + 5;
    }
    ~Pty() {
        close(leader);
        close(follower);
    }
};

using Lines = std::vector<std::string>;

class PortLines : public ::testing::Test {
  protected:
    void SetUp() override {
        ftdi.devices = {{"D1", "DONGLAR"}, {"G1", "FT232R USB UART"}};
        ORB::serial_clear_extra_devices();
        ASSERT_TRUE(ORB::serial_add_extra_device(tty.name.c_str()));
        ASSERT_TRUE(ORB::serial_add_extra_device(uart.name.c_str()));
        ORB::serial_scan_ports();
        // A Pi UART entry stands in on a pseudo-terminal: its lines are the GPIO ones.
        const int i = ORB::SerialPortEntries::find(uart.name.c_str());
        ASSERT_GE(i, 0);
        ORB::SerialPortEntries::ser_modctl_mode[i] = 1;
        ORB::orb_prog.protocol->set_modctl_enabled(true);
    }
    void TearDown() override {
        Serial2.close();
        ORB::serial2_open(nullptr); // lines of no port
        ORB::serial_clear_extra_devices();
        ORB::serial_scan_ports();
    }
    ORBSYS::ManualClock clock;
    RecordingGpio gpio{clock};
    FakeFtdi ftdi;
    Pty tty, uart;
};

TEST_F(PortLines, StartUpPreparesTheGpioLinesOnce) {
    gpio.restart();
    ORB::modlines_setup();
    EXPECT_EQ(gpio.log, (Lines{"0: export 22", "100: dir 22 out", "200: value 22 1", "300: export 23",
                               "400: dir 23 out", "500: value 23 1", "600: export 12", "700: dir 12 in"}));
}

TEST_F(PortLines, ResetDrivesOnlyTheLinesOfTheOpenPort) {
    ORB::modlines_setup();
    struct Case {
        std::string port;
        Lines gpio;
        std::vector<uint8_t> cbus;
    } cases[] = {
        {uart.name, {"50: value 22 0", "70: value 22 1"}, {}},
        {"D1", {}, {0xFB, 0xFF}},
        {"G1", {}, {}},     // an adapter without CBUS wiring
        {tty.name, {}, {}}, // an extra device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_TRUE(ORB::serial2_open(c.port.c_str()));
        gpio.restart();
        ftdi.pins = 0x0F;
        ftdi.bitmodes.clear();
        EXPECT_TRUE(ORB::orb_prog.protocol->reset_module());
        EXPECT_EQ(gpio.log, c.gpio);
        EXPECT_EQ(ftdi.bitmodes, c.cbus);
    }
}

TEST_F(PortLines, EveryOpenAndReopenPreparesTheLines) {
    ORB::modlines_setup();
    ASSERT_TRUE(ORB::serial2_open(uart.name.c_str()));
    EXPECT_TRUE(ORB::orb_prog.protocol->get_modctl_enabled());
    ASSERT_TRUE(ORB::serial2_open(tty.name.c_str()));
    EXPECT_FALSE(ORB::orb_prog.protocol->get_modctl_enabled());

    // Lost and back: the reopen sees the same lines and the speed the port had.
    ASSERT_TRUE(ORB::serial2_open(uart.name.c_str()));
    ASSERT_TRUE(Serial2.set_baudrate(38400));
    Serial2.close();
    objModC_raspi.available = false;
    ASSERT_TRUE(ORB::serial2_reopen());
    EXPECT_TRUE(ORB::orb_prog.protocol->get_modctl_enabled());
    EXPECT_EQ(Serial2.baud.load(), 38400);
    gpio.restart();
    ORB::orb_prog.protocol->hold_reset_pin();
    EXPECT_EQ(gpio.log, (Lines{"0: value 22 0"}));
}

TEST_F(PortLines, NoLinesWithoutThePiChip) {
    ORB::set_gpio_lines(nullptr);
    ORB::modctl_set_gpiochip(""); // this machine has no "pinctrl-" chip
    if (ORB::gpio_lines()) GTEST_SKIP() << "this machine has the Pi's GPIO chip";
    OrbModCtlRaspi probe;
    EXPECT_FALSE(probe.setup());
    EXPECT_FALSE(probe.available);
    EXPECT_FALSE(probe.reset(false));
}

} // namespace
