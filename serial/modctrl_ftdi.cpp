/*
 * Drives the module's reset, program and settings lines on an FTDI adapter's CBUS pins. setpins()
 * reads the present levels under the side's write lock, turns them into the set of asserted lines,
 * changes only the lines asked for, and writes all four pins back in CBUS bit-bang mode. The
 * reset, prog and setpin sequences are built from it with fixed waits.
 */
#include "serial/modctrl.h"

#include "util/systime.h"

using ORBSYS::Sleep_ms;

namespace {
// CBUS bits of the lines; CBUS0 is always driven high.
constexpr uint8_t kCbusSetting = 0x02, kCbusReset = 0x04, kCbusProg = 0x08;

void apply(uint8_t& asserted, uint8_t bit, int want) {
    if (want < 0) return;
    if (want)
        asserted |= bit;
    else
        asserted &= uint8_t(~bit);
}
} // namespace

ORBFT::Status OrbModCtlFTDI::setpins(int reset, int program, int settings) {
    if (!_side) return ORBFT::INVALID_HANDLE;
    // The side's write lock keeps a concurrent close from freeing the handle under us.
    ORB::LockGuard w(_side->write_lock, 0);
    ORBFT::Handle h = _side->ft_handle();
    if (!h) return ORBFT::INVALID_HANDLE;
    ORBFT::Driver& drv = ORBFT::driver();
    uint8_t pins = 0;
    ORBFT::Status st = drv.get_bit_mode(h, &pins);
    if (st != ORBFT::OK) return st;
    // A line reading low counts as asserted because the lines are active low; CBUS0 is masked out,
    // so it is never asserted.
    uint8_t asserted = uint8_t(~pins & (kCbusSetting | kCbusReset | kCbusProg));
    apply(asserted, kCbusReset, reset);
    apply(asserted, kCbusProg, program);
    apply(asserted, kCbusSetting, settings);
    // High nibble 0xF makes all four pins outputs. For example, if every pin reads high and reset
    // is 1, asserted is 0x04 and the value is 0xF0 | 0x0B = 0xFB, which holds reset low and the
    // rest high.
    uint8_t value = uint8_t(0xF0 | (~asserted & 0x0F));
    return drv.set_bit_mode(h, value, ORBFT::BITMODE_CBUS_BITBANG);
}

bool OrbModCtlFTDI::setup() { return true; }

bool OrbModCtlFTDI::begin() {
    if (!side_open()) return false;
    available = _side->modctl_mode;
    return true;
}

bool OrbModCtlFTDI::reset(bool hold) {
    if (!side_open()) return false;
    ORBFT::Status st = setpins(1, 0, -1);
    if (!hold) {
        Sleep_ms(20);
        st = setpins(0, 0, -1);
    }
    return st == ORBFT::OK;
}

bool OrbModCtlFTDI::prog() {
    if (!side_open()) return false;
    setpins(1, 1, 0);
    Sleep_ms(50);
    setpins(0, 1, 0);
    Sleep_ms(200);
    return setpins(0, 0, 0) == ORBFT::OK;
}

bool OrbModCtlFTDI::setpin(bool on) {
    if (!side_open()) return false;
    return setpins(-1, -1, on ? 1 : 0) == ORBFT::OK;
}
