// The module's reset, program and settings-mode lines (all active low), on Pi GPIO or on
// the CBUS pins of an FTDI adapter, and the object that picks one by the open port.
// Only ports that carry the lines drive them: the Pi's UART entries (GPIO) and FTDI
// adapters that wire CBUS; extra devices and pseudo-terminals have none.
#pragma once
#include "serial/gpio_lines.h"
#include "serial/serial.h"

#include <cstdint>

class OrbModCtlRaspi {
  public:
    // `lines` null: the program's GPIO backend (none on a machine without the Pi's chip).
    explicit OrbModCtlRaspi(int reset_pin = 22, int prog_pin = 23, int setting_pin = 12,
                            ORB::IGpioLines* lines = nullptr)
        : _pin_reset(reset_pin), _pin_prog(prog_pin), _pin_setting(setting_pin), _lines(lines) {}

    bool enabled = true;
    bool available = false; // set by setup(): the machine has the lines

    bool setup();
    bool begin() { return available; }
    bool reset(bool hold);
    bool prog();
    bool setpin(bool on);

  private:
    ORB::IGpioLines* lines() { return _lines ? _lines : ORB::gpio_lines(); }
    int _pin_reset, _pin_prog, _pin_setting;
    ORB::IGpioLines* _lines;
};

class OrbModCtlFTDI {
  public:
    explicit OrbModCtlFTDI(ORB::SerialFtdi* side) : _side(side) {}

    bool enabled = true;
    bool available = true;

    bool setup();
    bool begin();
    bool reset(bool hold);
    bool prog();
    bool setpin(bool on);
    // -1 leaves a line, 0 releases it (high), any other value asserts it (low).
    // Returns the adapter status (0 = done).
    ORBFT::Status setpins(int reset, int program, int settings);

  private:
    bool side_open() const { return _side && _side->ft_handle() != nullptr; }
    ORB::SerialFtdi* _side;
};

class OrbModCtlDuo {
  public:
    OrbModCtlDuo(ORB::SerialPort* port, OrbModCtlRaspi* gpio, OrbModCtlFTDI* ftdi)
        : _port(port), _gpio(gpio), _ftdi(ftdi) {}

    bool enabled = true;
    bool available = false; // the open port has lines; set by begin()

    bool setup(); // once at start-up
    bool begin(); // after every open or reopen of the port
    bool reset(bool hold);
    bool prog();
    bool setpin(bool on);

  private:
    template <class Fn> bool route(Fn fn);
    ORB::SerialPort* _port;
    OrbModCtlRaspi* _gpio;
    OrbModCtlFTDI* _ftdi;
};

extern OrbModCtlRaspi objModC_RaspiGPIO;
extern OrbModCtlFTDI objModC_FTDI;
extern OrbModCtlDuo objModC_raspi;
