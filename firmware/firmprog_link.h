// The boot loader link bound to a serial port object and a module-line controller.
// SER is the port object (ORB::SerialDuo): write, flush, set_baudrate, update, is_open and
// its receive ring `rx_queue` guarded by `queue_lock`.
// MODCTL needs: setup(), begin(), reset(bool), prog(), setpin(bool) and the flags
// `enabled` / `available`.
#pragma once
#include "firmware/firmprog.h"
#include "util/lockguard.h"
#include "util/systime.h"

namespace ORB {

template <typename SER, typename MODCTL> class OrbBlProtocol final : public IOrbBlProtocol {
  public:
    SER* port;
    MODCTL* modctl;
    bool lines_usable = false; // copied at begin()
    // Also emptied whenever the port's input is thrown away (the program's received-byte
    // queue, so that bytes from before a speed change never reach the next response).
    void (*discard_more)() = nullptr;

    OrbBlProtocol(SER* p, MODCTL* m) : port(p), modctl(m) {}

    void setup() override { modctl->setup(); }
    void begin() override {
        modctl->begin();
        lines_usable = modctl->enabled && modctl->available;
    }
    void set_modctl_enabled(bool on) override { modctl->enabled = on; }
    bool get_modctl_enabled() override { return modctl->enabled && modctl->available; }

    int serial_write(const char* p, int len) override {
        return port->write(reinterpret_cast<const uint8_t*>(p), len);
    }

    bool connect() override {
        if (lines_usable) {
            port->flush();
            port->set_baudrate(baud_bootloader);
            modctl->prog();
            connected = true;
        } else if (!connected) {
            // No lines: the user has put the module into its boot loader by hand.
            port->flush();
            port->set_baudrate(baud_bootloader);
            connected = true;
        }
        drain();
        return true;
    }

    bool change_baud(int baud) override {
        if (port->is_open()) {
            port->flush();
            port->set_baudrate(baud);
        }
        port->flush();
        ORBSYS::Sleep_ms(50);
        drain();
        return true;
    }

    bool reset_module() override {
        port->flush();
        bool open = port->is_open();
        if (open) port->set_baudrate(baud_normal);
        connected = false;
        ORBSYS::Sleep_ms(50);
        if (lines_usable) {
            if (!open) return false;
            modctl->reset(false);
        }
        return true;
    }

    bool hold_reset_pin() override {
        if (!lines_usable) return true;
        if (!port->is_open()) return false;
        return modctl->reset(true);
    }

    bool setpin(bool on) override {
        if (!lines_usable) return true;
        if (!port->is_open()) return false;
        return modctl->setpin(on);
    }

  private:
    // Throws away everything the device holds and what the port has queued.
    void drain() {
        while (port->update() > 0) {
        }
        {
            LockGuard g(port->queue_lock, 0);
            port->rx_queue.clear();
        }
        if (discard_more) discard_more();
    }
};

} // namespace ORB
