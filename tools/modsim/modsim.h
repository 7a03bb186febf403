// A radio module on a pseudo-terminal: its application printing a network's messages, its
// serial boot loader and its interactive settings mode, switched the way the workbench
// switches a module that has no reset or program lines:
//  - a boot loader request frame with a good checksum, arriving while the line is at the
//    boot loader's speed (38400 baud at first), starts the boot loader and is answered;
//  - the line going back to 115200 baud (the workbench's reset of the module) restarts the
//    application; any speed change leaves the interactive mode;
//  - "+", "+", "+" with 200-1000 ms gaps in the application opens the interactive mode.
// An optional control channel (a second pseudo-terminal, one command per line) lets tests
// script traffic, read counts and states, reset, unplug and plug the module back.
#pragma once
#include "tools/modsim/appsim.h"
#include "tools/modsim/bootsim.h"
#include "tools/modsim/menusim.h"
#include "tools/modsim/pty.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace ORBSIM {

using Clock = std::chrono::steady_clock;

struct SimConfig {
    enum class Start { APP, BOOT };
    Start start = Start::APP;
    uint32_t chip_id = 0x10008686; // low half 0x8686: a MAPLE module
    uint8_t mac[8] = {0x00, 0x15, 0x8D, 0x00, 0x01, 0x23, 0x45, 0x67};
    bool pace = true;        // delay replies by their wire time at the line's speed
    bool strict_baud = true; // ignore boot loader requests sent at the wrong speed
    uint32_t erase_ms = 0;   // extra time an erase takes
    BootFault fault;
    AppConfig app;
    MenuConfig menu;
    std::string rx_log;   // file: every line and frame received, time-stamped
    std::string tx_log;   // file: every frame sent, time-stamped, with sid and sequence number
    bool control = false; // open the control channel
    std::string link;     // a symlink inside /dev to the module's pseudo-terminal ("" none)
};

class ModuleSim {
  public:
    enum class Mode { APP, BOOT, INTERACTIVE };

    explicit ModuleSim(const SimConfig& cfg);
    ~ModuleSim();
    ModuleSim(const ModuleSim&) = delete;
    ModuleSim& operator=(const ModuleSim&) = delete;

    std::string open(); // creates the pseudo-terminal(s) and the link; empty on success
    // The path a workbench opens: the link when there is one, else the pseudo-terminal.
    std::string device_path() const { return cfg_.link.empty() ? pty_path() : cfg_.link; }
    const std::string& pty_path() const { return pty_.slave_path(); }
    const std::string& control_path() const { return ctl_.slave_path(); }

    // Waits for input at most `max_wait_ms`, handles it and sends what is due.
    void step(int max_wait_ms);
    // Steps until `stop` becomes true.
    void run(const std::atomic<bool>& stop);

    // A control command (without its line end) -> its one-line answer (without line end).
    std::string command(const std::string& line);

    Mode mode() const { return mode_.load(); }
    // Inspect only while the simulator is not running (or from its own thread).
    BootLoaderSim& boot() { return boot_; }
    AppSim& app() { return app_; }
    InteractiveSim& menu() { return menu_; }
    uint64_t bytes_in() const { return bytes_in_; }
    uint64_t bytes_out() const { return bytes_out_; }
    uint64_t line_dropped() const { return line_dropped_; }
    bool plugged() const { return pty_.is_open(); }

  private:
    struct Pending {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
        bool app = false;     // application traffic: goes out only at the application's speed
        std::string log;      // its transmit-log line, written once it went out whole
        bool on_time = false; // a boot loader answer paced to the wire: sent at its time exactly
    };

    SimConfig cfg_;
    Pty pty_, ctl_;
    BootLoaderSim boot_;
    AppSim app_;
    InteractiveSim menu_;
    FrameScanner scanner_;
    std::atomic<Mode> mode_{Mode::APP};
    std::deque<Pending> out_;
    int last_line_baud_ = 0;
    uint64_t bytes_in_ = 0, bytes_out_ = 0;
    uint64_t line_dropped_ = 0; // messages the line could not take whole (nobody reading)
    bool paused_ = false;
    uint64_t scripted_ = 0; // lines sent by the control channel
    Clock::time_point t0_ = Clock::now();
    std::FILE* rx_log_ = nullptr;
    std::FILE* tx_log_ = nullptr;
    std::string rx_line_;
    Clock::time_point rx_at_{};
    std::string ctl_line_;

    Clock::time_point plus_at_{};
    int plus_count_ = 0;

    void on_byte(uint8_t c, Clock::time_point now);
    void on_boot_frame(const std::vector<uint8_t>& f, Clock::time_point now);
    void on_app_byte(uint8_t c, Clock::time_point now);
    void enter_interactive(Clock::time_point now);
    void restart_app(Clock::time_point now);
    void send_pieces(const std::vector<InteractiveSim::Piece>& pieces, Clock::time_point now);
    void send_msg(const TxMsg& m, Clock::time_point now);
    void send(std::vector<uint8_t> bytes, Clock::time_point due, bool app = false, std::string log = {},
              bool on_time = false);
    void flush_due(Clock::time_point now);
    void watch_line(Clock::time_point now);
    void read_control();
    void log_rx_byte(uint8_t c, Clock::time_point now);
    void flush_rx_line();
    void link_to(const std::string& target);
    long long ms_since_start() const;
    int wire_us(size_t bytes, int baud) const;
};

} // namespace ORBSIM
