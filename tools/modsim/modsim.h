// A radio module on a pseudo-terminal: its application printing demo messages, its serial
// boot loader and its interactive settings mode, switched the way the workbench switches a
// module that has no reset or program lines:
//  - a boot loader request frame with a good checksum, arriving while the line is at the
//    boot loader's speed (38400 baud at first), starts the boot loader and is answered;
//  - the line going back to 115200 baud (the workbench's reset of the module) restarts the
//    application;
//  - "+", "+", "+" with 200-1000 ms gaps in the application opens the interactive mode.
#pragma once
#include "tools/modsim/appsim.h"
#include "tools/modsim/bootsim.h"
#include "tools/modsim/pty.h"

#include <atomic>
#include <chrono>
#include <cstdint>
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
};

class ModuleSim {
  public:
    enum class Mode { APP, BOOT, INTERACTIVE };

    explicit ModuleSim(const SimConfig& cfg);

    std::string open(); // creates the pseudo-terminal; empty on success
    const std::string& pty_path() const { return pty_.slave_path(); }

    // Waits for input at most `max_wait_ms`, handles it and sends what is due.
    void step(int max_wait_ms);
    // Steps until `stop` becomes true.
    void run(const std::atomic<bool>& stop);

    Mode mode() const { return mode_.load(); }
    // Inspect only while the simulator is not running (or from its own thread).
    BootLoaderSim& boot() { return boot_; }
    uint64_t bytes_in() const { return bytes_in_; }
    uint64_t bytes_out() const { return bytes_out_; }

  private:
    struct Pending {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    SimConfig cfg_;
    Pty pty_;
    BootLoaderSim boot_;
    AppSim app_;
    FrameScanner scanner_;
    std::atomic<Mode> mode_{Mode::APP};
    std::deque<Pending> out_;
    int last_line_baud_ = 0;
    uint64_t bytes_in_ = 0, bytes_out_ = 0;

    // interactive mode: a small settings menu
    struct Setting {
        char key;
        const char* label;
        uint32_t value;
        uint32_t dflt;
        bool hex;
    };
    std::vector<Setting> settings_;
    Clock::time_point plus_at_{};
    int plus_count_ = 0;
    std::string input_line_;
    char input_key_ = 0;

    void on_byte(uint8_t c, Clock::time_point now);
    void on_boot_frame(const std::vector<uint8_t>& f, Clock::time_point now);
    void on_app_byte(uint8_t c, Clock::time_point now);
    void on_interactive_byte(uint8_t c);
    void enter_interactive();
    void leave_interactive();
    void print_menu();
    void send_text(const std::string& s) { send(std::vector<uint8_t>(s.begin(), s.end()), Clock::now()); }
    void send(std::vector<uint8_t> bytes, Clock::time_point due);
    void flush_due(Clock::time_point now);
    void watch_line();
    int wire_us(size_t bytes, int baud) const;
};

} // namespace ORBSIM
