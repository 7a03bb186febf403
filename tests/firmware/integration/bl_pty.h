// The simulated module on a real pseudo-terminal, running in its own thread, with the
// program's port `Serial2` opened on it and `orb_prog` driven like the application pass.
#pragma once
#include "firmware/bl_port.h"
#include "firmware/firmprog.h"
#include "serial/serial.h"
#include "tools/modsim/modsim.h"

#include <atomic>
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

using ORB::drive;
using ORB::open_serial2;

} // namespace bltest
