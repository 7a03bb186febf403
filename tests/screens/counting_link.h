// A boot loader link that only counts module resets, installed as orb_prog's link while alive.
#pragma once
#include "firmware/firmprog.h"

namespace screentest {

struct CountingLink final : ORB::IOrbBlProtocol {
    CountingLink() : saved(ORB::orb_prog.protocol) { ORB::orb_prog.protocol = this; }
    ~CountingLink() override { ORB::orb_prog.protocol = saved; }
    void setup() override {}
    void begin() override {}
    void set_modctl_enabled(bool) override {}
    bool get_modctl_enabled() override { return false; }
    int serial_write(const char*, int len) override { return len; }
    bool connect() override { return true; }
    bool change_baud(int) override { return true; }
    bool reset_module() override {
        ++resets;
        return true;
    }
    bool hold_reset_pin() override { return true; }
    bool setpin(bool) override { return true; }

    int resets = 0;
    ORB::IOrbBlProtocol* saved;
};

} // namespace screentest
