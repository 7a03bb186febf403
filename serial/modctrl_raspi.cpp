/*
 * Drives the module's reset, program and settings lines on Pi GPIO, pulling a line low to assert
 * it. setup() must run first: it records whether a GPIO backend exists, makes reset and program
 * outputs held high, and leaves the settings line an input. Until then, reset, prog and setpin
 * refuse.
 */
#include "serial/modctrl.h"

#include "util/systime.h"

using ORBSYS::Sleep_ms;

// GPIO write failures are not the user's business: the lines are best effort.
bool OrbModCtlRaspi::setup() {
    available = lines() != nullptr;
    if (!available) return false;
    ORB::IGpioLines& g = *lines();
    for (int pin : {_pin_reset, _pin_prog}) {
        g.export_pin(pin);
        Sleep_ms(100);
        g.set_dir(pin, true);
        Sleep_ms(100);
        g.set_value(pin, 1);
        Sleep_ms(100);
    }
    g.export_pin(_pin_setting);
    Sleep_ms(100);
    g.set_dir(_pin_setting, false);
    Sleep_ms(100);
    return true;
}

bool OrbModCtlRaspi::reset(bool hold) {
    if (!available || !lines()) return false;
    ORB::IGpioLines& g = *lines();
    g.set_value(_pin_reset, 0);
    if (!hold) {
        Sleep_ms(20);
        g.set_value(_pin_reset, 1);
    }
    return true;
}

bool OrbModCtlRaspi::prog() {
    if (!available || !lines()) return false;
    ORB::IGpioLines& g = *lines();
    // Program is held low across the 50 ms reset pulse and for 200 ms after reset is released,
    // then let go.
    g.set_value(_pin_prog, 0);
    g.set_value(_pin_reset, 0);
    Sleep_ms(50);
    g.set_value(_pin_reset, 1);
    Sleep_ms(200);
    g.set_value(_pin_prog, 1);
    return true;
}

bool OrbModCtlRaspi::setpin(bool on) {
    if (!available || !lines()) return false;
    ORB::IGpioLines& g = *lines();
    if (on) {
        g.set_dir(_pin_setting, true);
        g.set_value(_pin_setting, 0);
    } else {
        g.set_value(_pin_setting, 1);
        g.set_dir(_pin_setting, false); // floats again
    }
    return true;
}
