// Reset, program and settings-mode line sequences on fake GPIO lines and a fake FTDI adapter.
#include "fake_ftdi.h"
#include "serial/modctrl.h"
#include "tests/support/test_support.h"
#include "util/systime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Records each line operation with the test clock's time relative to the start.
class FakeGpio final : public ORB::IGpioLines {
  public:
    // Each fake keeps its own start time so the logged offsets begin at 0 for the test that built
    // it; the offsets only move when the test or the code under test advances the shared manual
    // clock.
    explicit FakeGpio(ORBSYS::ManualClock& c) : _clock(c), _t0(c.now_ms()) {}
    std::vector<std::string> log;
    bool export_pin(int pin) override { return rec("export " + std::to_string(pin)); }
    bool set_dir(int pin, bool out) override {
        return rec("dir " + std::to_string(pin) + (out ? " out" : " in"));
    }
    bool set_value(int pin, int v) override {
        return rec("value " + std::to_string(pin) + " " + std::to_string(v));
    }

  private:
    // Every line operation succeeds, so the code under test never takes a failure branch here; the
    // log keeps the order of calls as well as their times.
    bool rec(const std::string& s) {
        log.push_back(std::to_string(_clock.now_ms() - _t0) + ": " + s);
        return true;
    }
    ORBSYS::ManualClock& _clock;
    uint32_t _t0;
};

using Lines = std::vector<std::string>;

// The expected logs show the timing on the test clock: prog pulls 23 and 22 to 0 at once, releases
// 22 after 50 ms and 23 after another 200 ms; a reset pulse is 20 ms; a held reset never releases;
// setup spaces its eight operations 100 ms apart.
TEST(GpioLines, SequencesLevelsAndWaits) {
    struct Case {
        const char* what;
        std::function<bool(OrbModCtlRaspi&)> op;
        Lines want;
    };
    const Case cases[] = {
        {"prog",
         [](OrbModCtlRaspi& m) { return m.prog(); },
         {"0: value 23 0", "0: value 22 0", "50: value 22 1", "250: value 23 1"}},
        {"reset", [](OrbModCtlRaspi& m) { return m.reset(false); }, {"0: value 22 0", "20: value 22 1"}},
        {"hold", [](OrbModCtlRaspi& m) { return m.reset(true); }, {"0: value 22 0"}},
        {"setpin on", [](OrbModCtlRaspi& m) { return m.setpin(true); }, {"0: dir 12 out", "0: value 12 0"}},
        {"setpin off", [](OrbModCtlRaspi& m) { return m.setpin(false); }, {"0: value 12 1", "0: dir 12 in"}},
        {"setup",
         [](OrbModCtlRaspi& m) { return m.setup(); },
         {"0: export 22", "100: dir 22 out", "200: value 22 1", "300: export 23", "400: dir 23 out",
          "500: value 23 1", "600: export 12", "700: dir 12 in"}},
    };
    // Each case gets a fresh clock, fake and controller, so no case inherits line state or elapsed
    // time from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ORBSYS::ManualClock clock;
        FakeGpio gpio(clock);
        OrbModCtlRaspi m(22, 23, 12, &gpio);
        m.available = true; // as after setup() on a machine with the lines
        EXPECT_TRUE(c.op(m));
        EXPECT_EQ(gpio.log, c.want);
    }
}

// The fake adapter lists a single device, the extra-device list is emptied and the port list
// rescanned so "D1" resolves, and the port must open or the test stops.
class FtdiLines : public ::testing::Test {
  protected:
    void SetUp() override {
        ftdi.devices = {{"D1", "DONGLAR"}};
        ORB::serial_clear_extra_devices();
        ORB::serial_scan_ports();
        ASSERT_TRUE(port->open("D1"));
    }
    ORBSYS::ManualClock clock;
    FakeFtdi ftdi;
    // Declared before lines, so the port already exists when lines takes the address of its
    // side_ftdi member; members are built in declaration order.
    std::unique_ptr<ORB::SerialPort> port = std::make_unique<ORB::SerialPort>();
    OrbModCtlFTDI lines{&port->side_ftdi};
};

// Each case starts from pins 0x0F and an empty bitmode log; the expected bytes are every value
// written, in order, and ms is the time the operation waited on the clock.
TEST_F(FtdiLines, CbusValuesFromAllReleased) {
    struct Case {
        const char* what;
        std::function<bool(OrbModCtlFTDI&)> op;
        std::vector<uint8_t> want;
        uint32_t ms;
    };
    const Case cases[] = {
        {"hold in reset", [](OrbModCtlFTDI& m) { return m.reset(true); }, {0xFB}, 0},
        {"reset pulse", [](OrbModCtlFTDI& m) { return m.reset(false); }, {0xFB, 0xFF}, 20},
        {"program entry", [](OrbModCtlFTDI& m) { return m.prog(); }, {0xF3, 0xF7, 0xFF}, 250},
        {"settings line", [](OrbModCtlFTDI& m) { return m.setpin(true); }, {0xFD}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock is a fixture member shared by all cases, so elapsed time is measured as a
        // difference from t0 rather than from zero.
        ftdi.pins = 0x0F;
        ftdi.bitmodes.clear();
        uint32_t t0 = clock.now_ms();
        EXPECT_TRUE(c.op(lines));
        EXPECT_EQ(ftdi.bitmodes, c.want);
        EXPECT_EQ(clock.now_ms() - t0, c.ms);
    }
}

// 0xF9 is 0xFB AND 0xFD, so the two cleared bits seen singly in the previous test are cleared
// together here; releasing the settings line afterwards brings back 0xFB, the reset-only value.
TEST_F(FtdiLines, LinesKeepTheirStateAcrossCalls) {
    ftdi.pins = 0x0F;
    lines.setpin(true); // settings line asserted
    lines.reset(true);  // reset joins it
    EXPECT_EQ(ftdi.bitmodes.back(), 0xF9);
    lines.setpin(false);
    EXPECT_EQ(ftdi.bitmodes.back(), 0xFB);
    EXPECT_EQ(lines.setpins(-1, 0, -1), ORBFT::OK); // -1 leaves reset held
    EXPECT_EQ(ftdi.bitmodes.back(), 0xFB);
}

// With the port closed, every operation reports failure and no byte reaches the adapter.
TEST_F(FtdiLines, ClosedAdapterTouchesNothing) {
    port->close();
    EXPECT_FALSE(lines.reset(false));
    EXPECT_FALSE(lines.prog());
    EXPECT_FALSE(lines.setpin(true));
    EXPECT_TRUE(ftdi.bitmodes.empty());
}

// The duo is given the port, the GPIO controller and the FTDI controller; once the port is closed,
// no call reaches either side, so both the bitmode log and the GPIO log stay empty.
TEST_F(FtdiLines, DuoRoutesToTheOpenSideAndTouchesNoLineWhenClosed) {
    FakeGpio gpio(clock);
    OrbModCtlRaspi raspi(22, 23, 12, &gpio);
    OrbModCtlDuo duo(port.get(), &raspi, &lines);

    EXPECT_TRUE(duo.begin());
    EXPECT_TRUE(lines.available); // the DONGLAR entry has its lines on CBUS
    EXPECT_TRUE(duo.reset(true));
    EXPECT_EQ(ftdi.bitmodes, (std::vector<uint8_t>{0xFB}));

    port->close();
    ftdi.bitmodes.clear();
    EXPECT_FALSE(duo.reset(false));
    EXPECT_FALSE(duo.prog());
    EXPECT_FALSE(duo.setpin(true));
    EXPECT_TRUE(ftdi.bitmodes.empty());
    EXPECT_TRUE(gpio.log.empty());
}

// The sysfs backend against a stand-in folder.
TEST(GpioSysfs, ExportsOnceAndWritesExistingFiles) {
    orbtest::TempDir dir;
    auto root = dir.path();
    // An empty export file stands in for the sysfs export node so its contents can be read back
    // after each call.
    std::ofstream(root / "export").close();
    auto lines = ORB::make_gpio_sysfs(dir.str());
    // Reads the whole file into a string, so an empty or missing file compares equal to "".
    auto read = [](const std::filesystem::path& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };

    // Not exported yet: the number goes to export, the missing value file is not created.
    lines->set_value(22, 0);
    EXPECT_EQ(read(root / "export"), "22");
    EXPECT_FALSE(std::filesystem::exists(root / "gpio22" / "value"));

    // Already exported: export is left alone, the files get their text.
    std::ofstream(root / "export", std::ios::trunc).close();
    // An existing gpio23 folder with empty value and direction files makes pin 23 look exported.
    std::filesystem::create_directory(root / "gpio23");
    std::ofstream(root / "gpio23" / "value").close();
    std::ofstream(root / "gpio23" / "direction").close();
    EXPECT_TRUE(lines->set_dir(23, true));
    EXPECT_TRUE(lines->set_value(23, 1));
    EXPECT_EQ(read(root / "export"), "");
    EXPECT_EQ(read(root / "gpio23" / "direction"), "out");
    EXPECT_EQ(read(root / "gpio23" / "value"), "1");
}

} // namespace
