// The port list and the port object over a fake FTDI adapter set.
#include "fake_ftdi.h"
#include "serial/serial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using ORB::SerialPortEntries;

namespace {

// Each test starts with no environment list and no extra devices, so only the fake adapters are
// listed. TearDown empties the shared list for the next test.
class FtdiPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("ORBBENCH_SERIAL");
        ORB::serial_clear_extra_devices();
    }
    void TearDown() override { SerialPortEntries::ser_count = 0; }
    // A fixture member, so the fake is the driver for the whole test.
    FakeFtdi ftdi;
};

TEST_F(FtdiPorts, AdaptersAreClassifiedByDescriptionAndSerialNumber) {
    struct Case {
        const char* desc;
        const char* serial;
        const char* label; // nullptr: not listed
        int modctl;
    };
    // As these cases show, the label depends on both the description and the serial. ORB-Wave-R
    // lists as ORBWAVE R2 when the serial starts R2, and as ORBWAVE R otherwise. DONGLAR
    // descriptions and ORB-Wave-USB list as DONGLAR. Other adapters list as FTDI_GEN without
    // module control.
    const Case cases[] = {
        {"DONGLAR", "D1", "DONGLAR", 1},
        {"DONGLAR USB-Dongle", "D2", "DONGLAR", 1},
        {"ORB-Wave-R", "R2X5", "ORBWAVE R2", 1},
        {"ORB-Wave-R", "R1X5", "ORBWAVE R", 1},
        {"ORB-Wave-USB", "U7", "DONGLAR", 1},
        {"FT232R USB UART", "A10K", "FTDI_GEN", 0},
        {"DONGLAR", "", nullptr, 0}, // no serial number
    };
    for (const Case& c : cases)
        ftdi.devices.push_back({c.serial, c.desc});
    // Unreadable details leave this device out, as does the empty serial, so 6 of the 8 are
    // listed.
    ftdi.devices.push_back({"E1", "DONGLAR", ORBFT::OTHER_ERROR}); // details unreadable

    EXPECT_EQ(ORB::SerialFtdi::_list_devices(false), 6);
    // i walks the filled slots, skipping the cases expected to be absent.
    int i = 0;
    for (const Case& c : cases) {
        if (!c.label) continue;
        SCOPED_TRACE(c.serial);
        EXPECT_STREQ(SerialPortEntries::ser_devname[i], c.serial);
        EXPECT_STREQ(SerialPortEntries::ser_desc[i], c.label);
        EXPECT_EQ(SerialPortEntries::ser_modctl_mode[i], c.modctl);
        ++i;
    }
}

TEST_F(FtdiPorts, ListIsCutToTheFreeRoom) {
    SerialPortEntries::ser_count = 0;
    // Two entries already taken, so only six of the ten adapters fit the eight slots: S0 to S5 in
    // slots 2 to 7.
    SerialPortEntries::append("serial0", "UART", 0);
    SerialPortEntries::append("serial1", "UART", 0);
    for (int i = 0; i < 10; ++i)
        ftdi.devices.push_back({"S" + std::to_string(i), "FT232R"});
    EXPECT_EQ(ORB::SerialFtdi::_list_devices(true), 6);
    EXPECT_EQ(SerialPortEntries::ser_count, 8);
    EXPECT_STREQ(SerialPortEntries::ser_devname[2], "S0");
    EXPECT_STREQ(SerialPortEntries::ser_devname[7], "S5");
}

TEST_F(FtdiPorts, FailedCountAddsNothing) {
    ftdi.devices.push_back({"D1", "DONGLAR"});
    ftdi.count_status = ORBFT::OTHER_ERROR;
    // A failed count lists nothing and reports 0 added.
    EXPECT_EQ(ORB::SerialFtdi::_list_devices(false), 0);
    EXPECT_EQ(SerialPortEntries::ser_count, 0);
}

TEST_F(FtdiPorts, EmptyListOpensNothing) {
    ORB::serial_scan_ports();
    // No fake devices here, so any entry comes from the host and the test is skipped.
    if (SerialPortEntries::ser_count != 0) GTEST_SKIP() << "host has its own serial ports";
    // Both section ends stay at 0 on an empty list, and opening any name then fails.
    EXPECT_EQ(SerialPortEntries::_idx_C_end, 0);
    EXPECT_EQ(SerialPortEntries::_idx_D_end, 0);
    auto port = std::make_unique<ORB::SerialPort>();
    EXPECT_FALSE(port->open("serial0"));
}

class FtdiPort : public FtdiPorts {
  protected:
    void SetUp() override {
        FtdiPorts::SetUp();
        // One adapter with module control (serial R2A1) and one generic adapter.
        ftdi.devices = {{"R2A1", "ORB-Wave-R"}, {"G1", "FT232R"}};
        ORB::serial_scan_ports();
        ASSERT_TRUE(port->open("R2A1"));
    }
    std::unique_ptr<ORB::SerialPort> port = std::make_unique<ORB::SerialPort>();
};

TEST_F(FtdiPort, OpenSetsTheAdapterUp) {
    // The exact calls an open makes, in this order.
    const std::vector<std::string> want = {"latency 2", "timeouts 500 0", "baud 115200",
                                           "flow 0",    "data 8 0 0",     "purge 3"};
    EXPECT_EQ(ftdi.calls, want);
    // An adapter port reports active 1, where the tty test expects 0.
    EXPECT_EQ(port->active.load(), 1);
    EXPECT_TRUE(port->is_open());
    EXPECT_TRUE(port->modctl_mode);
    EXPECT_EQ(port->port_index, SerialPortEntries::find("R2A1"));

    // Opening another name on the same object closes the first adapter and takes the new entry's
    // module-control setting.
    ASSERT_TRUE(port->open("G1")); // switching closes the first adapter
    EXPECT_EQ(ftdi.closed, 1);
    EXPECT_FALSE(port->modctl_mode);
}

TEST_F(FtdiPort, AnySpeedIsPassedThrough) {
    ftdi.calls.clear();
    EXPECT_TRUE(port->set_baudrate(250000));
    EXPECT_EQ(ftdi.baud, 250000u);
    // A speed change is followed by setting the data characteristics again.
    EXPECT_EQ(ftdi.calls, (std::vector<std::string>{"baud 250000", "data 8 0 0"}));
}

TEST_F(FtdiPort, PollQueuesWhatWaitsAndWriteCallsTheHook) {
    // 5000 bytes exceed one chunk, so the loop needs several polls, each at most SER_RX_CHUNK,
    // before poll returns 0.
    for (int i = 0; i < 5000; ++i)
        ftdi.rx.push_back(uint8_t(i * 7));
    ORBUTILS::InputQueue<uint8_t, true> q(8192);
    int total = 0;
    for (int n; (n = ORB::serial_poll_into(*port, q)) > 0;) {
        EXPECT_LE(n, int(ORB::SER_RX_CHUNK));
        total += n;
    }
    EXPECT_EQ(total, 5000);
    bool in_order = true;
    for (int i = 0; i < 5000; ++i)
        in_order &= q.pop_front() == uint8_t(i * 7);
    EXPECT_TRUE(in_order);

    ftdi.rx = {0xFF, 0x00};
    // update() moves the waiting bytes into the port's own buffer. rx_pop() returns -1 when it is
    // empty, so the bytes 0xFF and 0x00 stay distinct from empty.
    EXPECT_EQ(port->update(), 2);
    EXPECT_EQ(port->rx_len, 2);
    EXPECT_EQ(port->rx_pop(), 0xFF);
    EXPECT_EQ(port->rx_pop(), 0x00);
    EXPECT_EQ(port->rx_pop(), -1);

    std::string hooked;
    port->set_write_hook(
        [&](const uint8_t* p, int n) { hooked.append(reinterpret_cast<const char*>(p), size_t(n)); });
    EXPECT_EQ(port->write(reinterpret_cast<const uint8_t*>("!R"), 2), 2);
    EXPECT_EQ(ftdi.tx, "!R");
    EXPECT_EQ(hooked, "!R");
}

TEST_F(FtdiPort, UnpluggedAdapterClosesThePortAndCanBeReopened) {
    // A failing read makes update() close the adapter once and record the loss, which
    // take_device_lost() reports.
    ftdi.read_status = ORBFT::IO_ERROR;
    EXPECT_EQ(port->update(), 0);
    EXPECT_FALSE(port->is_open());
    EXPECT_EQ(ftdi.closed, 1);
    EXPECT_TRUE(port->take_device_lost());
    EXPECT_EQ(port->update(), 0); // nothing polls the dead handle any more
    EXPECT_EQ(port->write(reinterpret_cast<const uint8_t*>("x"), 1), 0);

    ftdi.read_status = ORBFT::OK;
    ftdi.rx = {'o', 'k'};
    // reopen() uses the name of the last open port.
    ASSERT_TRUE(port->reopen());
    EXPECT_EQ(port->update(), 2);
}

TEST(SerialExtraDevice, OnlyNamesInsideDevAreAccepted) {
    struct Case {
        const char* name;
        bool ok;
    };
    // Accepted names lie inside /dev, either relative to it or as a full /dev path. Names
    // containing "..", a blank or a trailing slash are refused, and so is this 37-character one.
    const Case cases[] = {
        {"ttyUSB0", true},
        {"pts/7", true},
        {"/dev/ttyACM1", true},
        {"", false},
        {nullptr, false},
        {"/etc/passwd", false},
        {"../etc/passwd", false},
        {"pts/../../etc", false},
        {"/dev/../etc/shadow", false},
        {"tty USB0", false},
        {"ttyUSB0/", false},
        {"a-very-long-device-name-over-31-chars", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ORB::serial_add_extra_device(c.name), c.ok) << (c.name ? c.name : "null");
    // Clears the list so other tests start with no extra devices.
    ORB::serial_clear_extra_devices();
}

} // namespace
