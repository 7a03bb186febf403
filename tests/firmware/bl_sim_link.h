// A boot loader link whose other end is the simulated boot loader, in-process and on the
// test clock: requests are answered at once and the answers wait in `wire` until pumped.
#pragma once
#include "firmware/firmprog.h"
#include "tools/modsim/bootsim.h"
#include "util/systime.h"

#include <deque>
#include <vector>

namespace bltest {

inline constexpr uint8_t kMac[8] = {0x00, 0x15, 0x8D, 0x00, 0x0A, 0xBC, 0xDE, 0xF1};

class SimLink : public ORB::IOrbBlProtocol {
  public:
    explicit SimLink(uint32_t chip_id = 0x10008686) : dev(chip_id, kMac) {}

    ORBSIM::BootLoaderSim dev;
    std::deque<uint8_t> wire;
    int baud = 115200;
    std::vector<int> baud_changes;
    int connects = 0, resets = 0;

    void setup() override {}
    void begin() override {}
    void set_modctl_enabled(bool) override {}
    bool get_modctl_enabled() override { return false; }
    int serial_write(const char* p, int len) override {
        auto r = dev.handle(reinterpret_cast<const uint8_t*>(p), size_t(len));
        wire.insert(wire.end(), r.begin(), r.end());
        return len;
    }
    bool connect() override {
        ++connects;
        baud = baud_bootloader;
        return true;
    }
    bool change_baud(int b) override {
        baud = b;
        baud_changes.push_back(b);
        return true;
    }
    bool reset_module() override {
        ++resets;
        baud = baud_normal;
        dev.restart();
        return true;
    }
    bool hold_reset_pin() override { return true; }
    bool setpin(bool) override { return true; }
};

// Feeds the prog like the screens do: a byte when one waits, else -1 after 1 ms.
// Returns the milliseconds of test clock spent, or -1 when the run never ended.
inline int pump(ORB::OrbProg& prog, SimLink& link, ORBSYS::ManualClock& clock, int max_ms = 5000) {
    uint32_t t0 = clock.now_ms();
    for (int i = 0; i < 2000000; ++i) {
        bool ended;
        if (!link.wire.empty()) {
            int c = link.wire.front();
            link.wire.pop_front();
            ended = prog.process_input(c);
        } else {
            clock.advance(1);
            ended = prog.process_input(-1);
        }
        if (ended) return int(clock.now_ms() - t0);
        if (int(clock.now_ms() - t0) > max_ms) break;
    }
    return -1;
}

struct CallbackLog {
    struct Entry {
        ORB::E_ST_ORBBLP state;
        int phase;
        ORB::APIRET result;
    };
    std::vector<Entry> entries;
    static void cb(ORB::E_ST_ORBBLP st, int phase, ORB::APIRET r, ORBUTILS::SimpleBuffer<uint8_t>&,
                   void* obj) {
        static_cast<CallbackLog*>(obj)->entries.push_back({st, phase, r});
    }
    void attach(ORB::OrbProg& p) {
        p.cb_func = &CallbackLog::cb;
        p.cb_obj = this;
    }
};

} // namespace bltest
