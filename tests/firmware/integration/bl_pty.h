// The simulated module on a real pseudo-terminal, running in its own thread, with the
// program's port `Serial2` opened on it and `orb_prog` driven like the application pass.
#pragma once
#include "firmware/firmprog.h"
#include "serial/serial.h"
#include "tools/modsim/modsim.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace bltest {

class SimOnPty {
  public:
    explicit SimOnPty(const ORBSIM::SimConfig& cfg) : sim_(cfg) {
        error = sim_.open();
        if (error.empty()) th_ = std::thread([this] { sim_.run(stop_); });
    }
    ~SimOnPty() { halt(); }
    SimOnPty(const SimOnPty&) = delete;
    SimOnPty& operator=(const SimOnPty&) = delete;

    // Stops the simulator's thread; its state may be inspected afterwards.
    void halt() {
        stop_ = true;
        if (th_.joinable()) th_.join();
    }
    ORBSIM::ModuleSim& sim() { return sim_; }
    std::string path() const { return sim_.pty_path(); }

    std::string error;

  private:
    ORBSIM::ModuleSim sim_;
    std::atomic<bool> stop_{false};
    std::thread th_;
};

// Opens Serial2 on a pseudo-terminal given as its /dev path.
inline bool open_serial2(const std::string& dev_path) {
    std::string name = dev_path.rfind("/dev/", 0) == 0 ? dev_path.substr(5) : dev_path;
    Serial2.close();
    ORB::serial_clear_extra_devices();
    if (!ORB::serial_add_extra_device(name.c_str())) return false;
    ORB::serial_scan_ports();
    return Serial2.open(name.c_str());
}

// The application timer while a run is busy: every millisecond up to 8 passes, each
// polling the port and feeding orb_prog. Returns the milliseconds until the run ended,
// or -1 when it did not end within `limit_ms`.
inline int drive(ORB::OrbProg& prog, int limit_ms) {
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    auto next = t0;
    while (clock::now() - t0 < std::chrono::milliseconds(limit_ms)) {
        for (int pass = 0; pass < 8; ++pass) {
            ORB::serial_poll_into(Serial2, the_uart_queue);
            if (prog.process_queue(the_uart_queue))
                return int(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t0).count());
        }
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
    }
    return -1;
}

} // namespace bltest
