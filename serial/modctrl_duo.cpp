/*
 * Routes module-line commands to the GPIO or FTDI controller for the port's active side. setup()
 * prepares both once; begin(), after each open, decides from the active side and the entry's line
 * mode whether lines are available; reset, prog and setpin then go through route(), which refuses
 * while unavailable or closed, or when the side is neither 0 nor 1.
 */
#include "serial/modctrl.h"

template <class Fn> bool OrbModCtlDuo::route(Fn fn) {
    if (!available || !_port || !_port->is_open()) return false;
    int side = _port->active.load();
    if (side == 0) return _gpio && fn(*_gpio);
    if (side == 1) return _ftdi && fn(*_ftdi);
    return false;
}

bool OrbModCtlDuo::setup() {
    bool a = _gpio ? _gpio->setup() : false;
    bool b = _ftdi ? _ftdi->setup() : false;
    return a || b;
}

// A termios entry has lines only when the port list marked it (the Pi's UARTs).
bool OrbModCtlDuo::begin() {
    available = false;
    if (!_port || !_port->is_open()) return false;
    int side = _port->active.load();
    if (side == 0 && _gpio && _port->modctl_mode) available = _gpio->begin();
    if (side == 1 && _ftdi) available = _ftdi->begin() && _ftdi->available;
    return available;
}

bool OrbModCtlDuo::reset(bool hold) {
    return route([hold](auto& d) { return d.reset(hold); });
}

bool OrbModCtlDuo::prog() {
    return route([](auto& d) { return d.prog(); });
}

bool OrbModCtlDuo::setpin(bool on) {
    return route([on](auto& d) { return d.setpin(on); });
}

OrbModCtlRaspi objModC_RaspiGPIO(22, 23, 12);
OrbModCtlFTDI objModC_FTDI(&Serial2.side_ftdi);
OrbModCtlDuo objModC_raspi(&Serial2, &objModC_RaspiGPIO, &objModC_FTDI);
