// The port object against real pseudo-terminals standing in for a module.
#include "serial/modctrl.h"
#include "serial/serial.h"
#include "util/systime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using ORB::SerialPortEntries;

namespace {

// The module's end of a pseudo-terminal; the port opens the other end.
class Pty {
  public:
    Pty() {
        // The master side is opened here and the port opens the slave. On any failure _name stays
        // empty, which open_pty asserts against.
        _m = posix_openpt(O_RDWR | O_NOCTTY);
        if (_m < 0 || grantpt(_m) != 0 || unlockpt(_m) != 0) return;
        std::string path = ptsname(_m);
        // ptsname gives "/dev/pts/N"; dropping "/dev/" leaves the name the port list uses.
        _name = path.substr(5); // "pts/N"
        struct termios t {};
        tcgetattr(_m, &t);
        // Raw mode, so the master neither echoes nor translates bytes such as \r, \n and 0xFF.
        cfmakeraw(&t);
        tcsetattr(_m, TCSANOW, &t);
    }
    ~Pty() { hang_up(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& name() const { return _name; }
    int fd() const { return _m; }
    void hang_up() {
        // To the port, closing the master looks like a hang-up. Setting -1 makes a second call and
        // the destructor harmless.
        if (_m >= 0) ::close(_m);
        _m = -1;
    }
    // An ASSERT in a void helper only returns from the helper; the test itself goes on.
    void send(const std::string& s) { ASSERT_EQ(::write(_m, s.data(), s.size()), ssize_t(s.size())); }
    // What the port wrote, waiting up to `ms` for `n` bytes.
    std::string receive(size_t n, int ms = 1000) {
        std::string out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Reads in 20 ms poll slices until n bytes arrive or time runs out, so the result can be
        // short.
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            struct pollfd p {
                _m, POLLIN, 0
            };
            if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                char b[256];
                ssize_t k = ::read(_m, b, sizeof b);
                if (k > 0) out.append(b, size_t(k));
            }
        }
        return out;
    }

  private:
    int _m = -1;
    std::string _name;
};

std::string drain_uart_queue() {
    std::string s;
    // pop_front returns a negative value once the queue is empty.
    for (int c; (c = the_uart_queue.pop_front()) >= 0;)
        s.push_back(char(c));
    return s;
}

// Polls like the application pass until `n` bytes reached the_uart_queue or time runs out.
std::string poll_for(size_t n, int ms = 1000) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
        // One application-style poll per round, then the queue is emptied into the result.
        ORB::serial_poll_into(Serial2, the_uart_queue);
        got += drain_uart_queue();
        std::this_thread::sleep_for(2ms);
    }
    return got;
}

class PtyPort : public ::testing::Test {
  protected:
    // Serial2 and the_uart_queue are globals shared by every test, so each test starts with the
    // port closed, no hook and an empty queue. _uarts counts the host's own UARTs, which take the
    // first list slots.
    void SetUp() override {
        unsetenv("ORBBENCH_SERIAL");
        ORB::serial_clear_extra_devices();
        Serial2.close();
        Serial2.set_write_hook(nullptr);
        the_uart_queue.reset(ORB::UART_QUEUE_CAPACITY);
        _uarts = 0;
        for (const char* u : {"/dev/serial0", "/dev/serial1"})
            _uarts += access(u, F_OK) == 0;
    }
    void TearDown() override {
        Serial2.close();
        Serial2.set_write_hook(nullptr);
        unsetenv("ORBBENCH_SERIAL");
        ORB::serial_clear_extra_devices();
        // The rescan leaves later tests with only the host's own ports.
        ORB::serial_scan_ports();
    }
    void open_pty(Pty& p) {
        ASSERT_FALSE(p.name().empty());
        // Only listed names can be opened, so the pty is registered and the list rescanned first.
        ASSERT_TRUE(ORB::serial_add_extra_device(p.name().c_str()));
        ORB::serial_scan_ports();
        ASSERT_TRUE(Serial2.open(p.name().c_str()));
    }
    int _uarts = 0; // the host's own /dev/serial0 and /dev/serial1 come first
};

TEST_F(PtyPort, ListsOptionDevicesThenEnvironmentDevicesAfterTheUarts) {
    Pty a, b, c;
    // a is given relative to /dev, b as a full /dev path, and c only through the environment.
    ASSERT_TRUE(ORB::serial_add_extra_device(a.name().c_str()));
    ASSERT_TRUE(ORB::serial_add_extra_device(("/dev/" + b.name()).c_str()));
    // Missing devices and names outside /dev are not listed; blanks around commas are.
    std::string env = " " + c.name() + " ,pts/999999,/etc/passwd,../" + a.name();
    setenv("ORBBENCH_SERIAL", env.c_str(), 1);
    ORB::serial_scan_ports();

    // The order is the UARTs, then the option devices a and b, then the environment device c.
    ASSERT_EQ(SerialPortEntries::ser_count, _uarts + 3);
    // _idx_C_end closes the tty entries. _idx_D_end equals the count because no adapter entries
    // follow.
    EXPECT_EQ(SerialPortEntries::_idx_C_end, _uarts + 3);
    EXPECT_EQ(SerialPortEntries::_idx_D_end, SerialPortEntries::ser_count); // no FTDI adapters here
    const std::string want[] = {a.name(), b.name(), c.name()};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SerialPortEntries::ser_devname[_uarts + i], want[i]);
        EXPECT_STREQ(SerialPortEntries::ser_desc[_uarts + i], "TTY");
    }
}

TEST_F(PtyPort, ListHoldsAtMostEight) {
    std::vector<std::unique_ptr<Pty>> ptys;
    std::string env;
    for (int i = 0; i < 10; ++i) {
        ptys.push_back(std::make_unique<Pty>());
        env += (i ? "," : "") + ptys.back()->name();
    }
    setenv("ORBBENCH_SERIAL", env.c_str(), 1);
    ORB::serial_scan_ports();
    // Ten names are offered but the list stops at eight, so slot 7 holds the pty at index 7 -
    // _uarts.
    ASSERT_EQ(SerialPortEntries::ser_count, 8);
    EXPECT_EQ(SerialPortEntries::ser_devname[7], ptys[size_t(7 - _uarts)]->name());
}

TEST_F(PtyPort, WriteAndPollRoundTrip) {
    Pty m;
    open_pty(m);
    EXPECT_STREQ(Serial2.name, m.name().c_str());
    // A tty port reports active 0.
    EXPECT_EQ(Serial2.active.load(), 0);
    EXPECT_EQ(SerialPortEntries::find(m.name().c_str()), Serial2.port_index);

    const uint8_t out[] = {':', 0x00, 0xFF, '\r', '\n'};
    EXPECT_EQ(Serial2.write(out, 5), 5);
    EXPECT_EQ(m.receive(5), std::string(reinterpret_cast<const char*>(out), 5));

    // For example, 0x30A2 is sent as 0x30 then 0xA2, followed by 'Z'.
    ORB::WrtORB.write_w(wchar_t(0x30A2)); // high byte first
    ORB::WrtORB('Z');
    EXPECT_EQ(m.receive(3), "\x30\xA2Z");

    // Eight bytes, including 0x00, 0x80 and 0xFF, must pass through the poll path unchanged.
    m.send(std::string("\x00\x80hello\xFF", 8));
    EXPECT_EQ(poll_for(8), std::string("\x00\x80hello\xFF", 8));
}

TEST_F(PtyPort, CloseReopenAndOpenOfUnknownName) {
    Pty m, other;
    open_pty(m);
    EXPECT_FALSE(Serial2.open("pts/999999")); // not listed: the open port stays open
    EXPECT_STREQ(Serial2.name, m.name().c_str());

    Serial2.close();
    EXPECT_FALSE(Serial2.is_open());
    // close() clears the name and the list index, and write() and update() then return 0.
    EXPECT_EQ(Serial2.name[0], 0);
    EXPECT_EQ(Serial2.port_index, -1);
    EXPECT_EQ(Serial2.write(reinterpret_cast<const uint8_t*>("x"), 1), 0);
    EXPECT_EQ(Serial2.update(), 0);

    // reopen() reuses the name of the last open port.
    ASSERT_TRUE(Serial2.reopen());
    EXPECT_STREQ(Serial2.name, m.name().c_str());
    m.send("again");
    EXPECT_EQ(poll_for(5), "again");

    // Once the device is no longer listed, reopen fails and leaves the port closed.
    ORB::serial_clear_extra_devices();
    ORB::serial_scan_ports();
    EXPECT_FALSE(Serial2.reopen());
    EXPECT_FALSE(Serial2.is_open());
}

TEST_F(PtyPort, APortAnotherProgramHoldsIsRefusedUntilItLetsGo) {
    Pty m;
    open_pty(m);
    Serial2.close();
    // Another holder's exclusive lock makes open() fail without leaving the port open.
    int other = ::open(("/dev/" + m.name()).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0); // as a flasher holds it
    EXPECT_FALSE(Serial2.open(m.name().c_str()));
    EXPECT_FALSE(Serial2.is_open());
    ::close(other);
    // Once released, open() succeeds and takes its own exclusive lock, which refuses the next
    // holder.
    ASSERT_TRUE(Serial2.open(m.name().c_str()));
    // ... and while the bench holds it, another user is refused.
    other = ::open(("/dev/" + m.name()).c_str(), O_RDWR | O_NOCTTY);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(PtyPort, SpeedOutsideTheTermiosSetIsRefused) {
    Pty m;
    open_pty(m);
    auto speed = [] {
        struct termios t {};
        // Reads the speed back from the tty's own descriptor.
        tcgetattr(Serial2.side_termios.fd(), &t);
        return cfgetospeed(&t);
    };
    EXPECT_EQ(speed(), speed_t(B115200));
    // 250000 is not a termios speed, so it is refused and 115200 stays.
    EXPECT_FALSE(Serial2.set_baudrate(250000));
    EXPECT_EQ(speed(), speed_t(B115200));
    EXPECT_TRUE(change_baud(1000000));
    EXPECT_EQ(speed(), speed_t(B1000000));
    Serial2.close();
    // change_baud() fails while no port is open.
    EXPECT_FALSE(change_baud(115200));
}

TEST_F(PtyPort, WriteHookSeesWritesOfAnOpenPortOnly) {
    std::string seen;
    Serial2.set_write_hook(
        [&](const uint8_t* p, int n) { seen.append(reinterpret_cast<const char*>(p), size_t(n)); });
    const uint8_t msg[] = {'a', 'b', 'c'};
    // While closed, write() returns 0 and the hook is not called.
    EXPECT_EQ(Serial2.write(msg, 3), 0);
    EXPECT_EQ(seen, "");

    Pty m;
    open_pty(m);
    EXPECT_EQ(Serial2.write(msg, 3), 3);
    EXPECT_EQ(seen, "abc");
}

TEST_F(PtyPort, HangUpClosesThePortWithoutSpinning) {
    Pty m;
    open_pty(m);
    m.send("last words");
    EXPECT_EQ(poll_for(10), "last words");
    // The master is closed, so reads on the port's end now fail.
    m.hang_up();

    // A poll loop as "update until 0" must end promptly.
    auto t0 = std::chrono::steady_clock::now();
    int polls = 0;
    // The 1000-poll cap ends the loop even if update() keeps returning more, so that case fails
    // the test instead of hanging it.
    while (Serial2.update() > 0 && polls < 1000)
        ++polls;
    EXPECT_LT(polls, 1000);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);

    EXPECT_FALSE(Serial2.is_open());
    // take_device_lost() clears the flag as it reports it, so the second call is false.
    EXPECT_TRUE(Serial2.take_device_lost());
    EXPECT_FALSE(Serial2.take_device_lost());
    EXPECT_EQ(Serial2.write(reinterpret_cast<const uint8_t*>("x"), 1), 0);
    // last_name keeps the lost device's name after close.
    EXPECT_STREQ(Serial2.last_name, m.name().c_str());
}

TEST_F(PtyPort, ReopenWorksOnceTheDeviceIsBack) {
    // A stable name under /dev that can be pointed at a new device, as a re-plugged
    // adapter reappears under its old name.
    std::string link_name = "orbtest-port-" + std::to_string(getpid());
    std::string link_path = "/dev/" + link_name;
    auto first = std::make_unique<Pty>();
    if (symlink(("/dev/" + first->name()).c_str(), link_path.c_str()) != 0)
        GTEST_SKIP() << "cannot create " << link_path;
    // Removes the link at scope end, even when an assertion returns early.
    struct Unlink {
        std::string p;
        ~Unlink() { unlink(p.c_str()); }
    } cleanup{link_path};

    ASSERT_TRUE(ORB::serial_add_extra_device(link_name.c_str()));
    ORB::serial_scan_ports();
    ASSERT_TRUE(Serial2.open(link_name.c_str()));
    first->hang_up();
    // update() notices the hang-up and closes the port.
    Serial2.update();
    ASSERT_FALSE(Serial2.is_open());
    EXPECT_FALSE(Serial2.reopen()); // still gone

    Pty second;
    // Pointing the same name at the new pty lets reopen() follow it.
    unlink(link_path.c_str());
    ASSERT_EQ(symlink(("/dev/" + second.name()).c_str(), link_path.c_str()), 0);
    ASSERT_TRUE(Serial2.reopen());
    second.send("back");
    EXPECT_EQ(poll_for(4), "back");
}

// 100 kB/s (1 000 000 baud) for 10 s through the application pass's path, with a screen that
// empties the_uart_queue every pass and an occasional pass delayed by the render lock.
TEST_F(PtyPort, SustainedMegabaudLosesNothing) {
    Pty m;
    open_pty(m);
    // 100000 bytes per second for 10 s, 1000000 bytes in all.
    constexpr uint32_t kRate = 100000, kSeconds = 10, kTotal = kRate * kSeconds;
    // Mixing in i >> 8 makes byte 256 differ from byte 0 (1 against 0), so a block lost or
    // repeated in steps of 256 still shows as a mismatch.
    auto pattern = [](uint32_t i) { return uint8_t((i * 131u + (i >> 8)) & 0xFF); };

    std::atomic<bool> writer_done{false};
    std::chrono::steady_clock::duration write_time{};
    std::thread writer([&] {
        auto t0 = std::chrono::steady_clock::now();
        uint8_t chunk[100];
        uint32_t sent = 0;
        // 100 bytes per millisecond. Each write is scheduled from t0, so a late wake-up does not
        // push later writes back, and partial writes are retried until the chunk is out.
        for (uint32_t ms = 0; sent < kTotal; ++ms) {
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(ms));
            for (uint32_t i = 0; i < sizeof chunk; ++i)
                chunk[i] = pattern(sent + i);
            size_t off = 0;
            while (off < sizeof chunk) {
                ssize_t k = ::write(m.fd(), chunk + off, sizeof chunk - off);
                if (k > 0) off += size_t(k);
            }
            sent += sizeof chunk;
        }
        write_time = std::chrono::steady_clock::now() - t0;
        writer_done = true;
    });

    uint32_t received = 0, mismatches = 0;
    auto t0 = std::chrono::steady_clock::now();
    // Five seconds of slack past the writing time.
    auto deadline = t0 + std::chrono::seconds(kSeconds + 5);
    for (uint32_t pass = 0; received < kTotal && std::chrono::steady_clock::now() < deadline; ++pass) {
        // A pass every 6 ms, and every 150th pass starts 32 ms later in total; pass 150, for
        // example, runs at 932 ms.
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(6 * pass + (pass / 150) * 32));
        ORB::serial_poll_into(Serial2, the_uart_queue);
        for (int c; (c = the_uart_queue.pop_front()) >= 0; ++received)
            if (uint8_t(c) != pattern(received)) ++mismatches;
    }
    writer.join();
    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(mismatches, 0u);
    // The writer was never held back by a full device buffer for long.
    EXPECT_LT(write_time, std::chrono::milliseconds(kSeconds * 1000 + 700));
}

// The window thread opens and closes the port while the application pass polls and writes.
TEST_F(PtyPort, OpenAndCloseRaceWithPollAndWrite) {
    Pty m;
    open_pty(m);
    // Non-blocking, so the module thread never waits on the master while the port is closed or its
    // buffer is full.
    fcntl(m.fd(), F_SETFL, fcntl(m.fd(), F_GETFL) | O_NONBLOCK);
    std::atomic<bool> stop{false};
    // This thread polls and writes Serial2 while the main thread closes, reopens and re-speeds it.
    std::thread pass([&] {
        const uint8_t b = 'x';
        while (!stop) {
            ORB::serial_poll_into(Serial2, the_uart_queue);
            Serial2.write(&b, 1);
            drain_uart_queue();
        }
    });
    std::thread module([&] {
        char buf[256];
        while (!stop) {
            // Write failures are ignored. The read loop only empties what the port wrote.
            if (::write(m.fd(), "ping", 4) < 0) {
            }
            while (::read(m.fd(), buf, sizeof buf) > 0) {
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    // 300 rounds of close, reopen and a speed toggle between 115200 and 1000000.
    for (int i = 0; i < 300; ++i) {
        Serial2.close();
        EXPECT_TRUE(Serial2.reopen());
        change_baud(i % 2 ? 1000000 : 115200);
    }
    stop = true;
    pass.join();
    module.join();
    EXPECT_TRUE(Serial2.is_open());
}

// The real adapter backend on a machine without adapters: nothing listed, nothing opened.
TEST(LibFtdiBackend, UnknownAdapterDoesNotOpen) {
    // Resetting to null selects the real backend; any attached adapter makes the test skip.
    ORBFT::set_driver(nullptr);
    uint32_t count = 99;
    if (ORBFT::driver().create_device_info_list(&count) == ORBFT::OK && count > 0)
        GTEST_SKIP() << "adapters attached";
    ORBFT::Handle h = nullptr;
    // An unknown serial fails and leaves the handle null.
    EXPECT_NE(ORBFT::driver().open_ex("NO-SUCH-ADAPTER", ORBFT::OPEN_BY_SERIAL_NUMBER, &h), ORBFT::OK);
    EXPECT_EQ(h, nullptr);
}

// With a UART open, the module lines go to the Pi's GPIO driver.
TEST_F(PtyPort, ProgramEntryOnUartDrivesGpioInOrderWithWaits) {
    struct Gpio final : ORB::IGpioLines {
        ORBSYS::ManualClock* clock;
        uint32_t t0;
        std::vector<std::string> log;
        bool export_pin(int) override { return true; }
        bool set_dir(int, bool) override { return true; }
        // Each change is logged as "<ms since t0>: gpio<pin> <value>", so waits between changes
        // show as time stamps.
        bool set_value(int pin, int v) override {
            log.push_back(std::to_string(clock->now_ms() - t0) + ": gpio" + std::to_string(pin) + " " +
                          std::to_string(v));
            return true;
        }
    };
    ORBSYS::ManualClock clock;
    Gpio gpio;
    gpio.clock = &clock;
    gpio.t0 = clock.now_ms();
    OrbModCtlRaspi raspi(22, 23, 12, &gpio);
    OrbModCtlDuo duo(&Serial2, &raspi, &objModC_FTDI);

    // With the port closed, prog() fails without touching a line.
    EXPECT_FALSE(duo.prog()); // closed: no line touched
    EXPECT_TRUE(gpio.log.empty());

    Pty m;
    open_pty(m);
    // An extra device's entry has no module control, so begin() and prog() fail.
    EXPECT_FALSE(duo.begin()); // an extra device has no lines
    EXPECT_FALSE(duo.prog());
    EXPECT_TRUE(gpio.log.empty());

    // The same device as a Pi UART entry: its lines are the GPIO ones.
    Serial2.close();
    // Marking the entry while the port is closed makes the next open treat it as a module-control
    // port.
    ORB::SerialPortEntries::ser_modctl_mode[ORB::SerialPortEntries::find(m.name().c_str())] = 1;
    ASSERT_TRUE(Serial2.open(m.name().c_str()));
    ASSERT_TRUE(raspi.setup());
    gpio.log.clear();
    gpio.t0 = clock.now_ms();
    EXPECT_TRUE(duo.begin());
    EXPECT_TRUE(duo.prog());
    // Both lines go low together; gpio22 returns high at 50 ms and gpio23 at 250 ms.
    EXPECT_EQ(gpio.log,
              (std::vector<std::string>{"0: gpio23 0", "0: gpio22 0", "50: gpio22 1", "250: gpio23 1"}));
}

} // namespace
