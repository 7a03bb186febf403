// A GPIO line driver that records every call with its time on the test clock, and a
// pseudo-terminal port made to stand in for a Pi UART entry (whose lines are the GPIO ones).
#pragma once
#include "firmware/firmprog.h"
#include "firmware/serial2_port.h"
#include "serial/gpio_lines.h"
#include "serial/serial.h"
#include "util/systime.h"

#include <string>
#include <vector>

namespace orbtest {

class RecordingGpio final : public ORB::IGpioLines {
  public:
    explicit RecordingGpio(ORBSYS::ManualClock& c) : _clock(c) { ORB::set_gpio_lines(this); }
    ~RecordingGpio() override { ORB::set_gpio_lines(nullptr); }
    std::vector<std::string> log;
    uint32_t t0 = 0;
    bool export_pin(int pin) override { return rec("export " + std::to_string(pin)); }
    bool set_dir(int pin, bool out) override {
        return rec("dir " + std::to_string(pin) + (out ? " out" : " in"));
    }
    bool set_value(int pin, int v) override {
        return rec("value " + std::to_string(pin) + " " + std::to_string(v));
    }
    void restart() {
        log.clear();
        t0 = _clock.now_ms();
    }

  private:
    bool rec(const std::string& s) {
        log.push_back(std::to_string(_clock.now_ms() - t0) + ": " + s);
        return true;
    }
    ORBSYS::ManualClock& _clock;
};

// Lists `name` (a device below /dev) as a port; as a Pi UART entry its lines are the GPIO
// ones, otherwise it is an extra device without lines. The lines are set up as at start-up.
inline bool list_port(const char* name, bool pi_uart) {
    if (ORB::SerialPortEntries::find(name) < 0) {
        if (!ORB::serial_add_extra_device(name)) return false;
        ORB::serial_scan_ports();
    }
    const int i = ORB::SerialPortEntries::find(name);
    if (i < 0) return false;
    ORB::SerialPortEntries::ser_modctl_mode[i] = pi_uart ? 1 : 0;
    ORB::modlines_setup();
    ORB::orb_prog.protocol->set_modctl_enabled(true);
    return true;
}

} // namespace orbtest
