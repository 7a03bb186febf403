// Traffic of a network of modules as the parent module prints it: ASCII-framed messages of
// the kinds the workbench decodes, from several senders per kind, plus the parent's answers
// to the commands the workbench sends (0x80 outputs, 0x90 LEDs). No I/O here.
#pragma once
#include "protocol/sercmd_ascii.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ORBSIM {

struct AppConfig {
    // Kinds of message sent; names as in AppSim::kind_names(), each optionally followed by
    // "@" and its own interval in ms ("kip@100"). Empty: none.
    std::vector<std::string> kinds = {"std", "dio", "bridge", "mag", "amb", "mot", "kip", "lumo"};
    double interval_ms = 1000; // time between two messages of one kind (its nodes take turns)
    uint32_t seed = 1;
    int nodes = 1;              // senders per kind, distinct addresses and logical ids
    bool legacy_boards = false; // magnet/environment/motion boards with a data-information record
    uint32_t drop_every = 0;    // every Nth message of a node is not sent (a sequence gap)
    bool events = false;        // KIP event ids 1-6, 8, 16 and 0x21 instead of id 1 only
    bool mag_states = false;    // magnet states 0, 1, 2 (N pole, S pole) instead of 0/1
    bool extremes = false;      // temperatures down to -20 C, humidity up to 105 %
    uint32_t missing_every = 0; // every Nth sensor-board message lacks one of its records
    uint32_t junk_every = 0;    // every Nth line is junk (bad checksum, unknown, event without record)

    // The demo mix: every kind, three nodes each, and every oddity switched on.
    static AppConfig demo();
};

// One line sent, with what the transmit log records about it.
struct TxMsg {
    std::string line; // ":...CRLF"
    std::string kind; // a kind name, "junk-sum", "junk-unknown", "junk-event", "answer"
    uint32_t sid = 0;
    uint8_t lid = 0;
    uint32_t seq = 0;
};

// The outputs of a standard-application node, as the 0x80 command left them.
struct OutputState {
    uint8_t di = 0;                                     // bits 0-3: outputs 1-4
    uint16_t pwm[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}; // 0xFFFF: never set
    uint32_t commands = 0;
};

// A ZEDOZO POD's LED, as the last 0x90 command left it.
struct LedState {
    bool on = false;
    uint8_t colour = 0, blink = 0, brightness = 0;
    uint16_t seconds = 0;
    uint32_t commands = 0;
};

class AppSim {
  public:
    using Clock = std::chrono::steady_clock;

    explicit AppSim(const AppConfig& cfg, Clock::time_point start = Clock::now());

    // Messages due by `now`.
    std::vector<TxMsg> due(Clock::time_point now);
    Clock::time_point next_due() const;
    // Restarts the schedule from `now` (after a pause, no burst of old messages).
    void rebase(Clock::time_point now);

    // The parent's answer to a complete payload the workbench sent (checksum removed).
    std::vector<TxMsg> answer(const std::vector<uint8_t>& payload);
    // Feeds a byte the workbench sent; answers come out once a line completes.
    std::vector<TxMsg> feed(uint8_t c);

    static const std::vector<std::string>& kind_names();
    // "name" or "name@ms" with a known name and a positive interval.
    static bool valid_kind(const std::string& k);

    // State the commands changed; ids are logical ids of the nodes.
    const std::map<uint8_t, OutputState>& outputs() const { return outputs_; }
    const std::map<uint8_t, LedState>& leds() const { return leds_; }
    // Counts: messages sent and dropped per kind, junk lines, commands received.
    const std::map<std::string, uint64_t>& sent() const { return sent_; }
    uint64_t dropped() const { return dropped_; }
    uint64_t lines_in() const { return lines_in_; }
    uint64_t bad_lines_in() const { return bad_lines_in_; }
    uint64_t cmd80() const { return cmd80_; }
    uint64_t cmd90() const { return cmd90_; }
    // "std=.. dio=.. ... junk=.. dropped=.. rx=.. rx_bad=.. cmd80=.. cmd90=.."
    std::string stats_line() const;

    static constexpr uint32_t PARENT = 0x81000001;
    static uint32_t address_of(const std::string& kind, int node);
    static uint8_t lid_of(int node) { return uint8_t(node + 1); }

  private:
    struct Node {
        uint32_t seq = 0;
        uint32_t sent = 0; // counts messages made, sent or dropped
    };
    struct Source {
        std::string kind;
        Clock::time_point next;
        Clock::duration interval{};
        Clock::duration offset{};
        std::vector<Node> nodes;
        size_t turn = 0;
    };
    AppConfig cfg_;
    std::vector<Source> sources_;
    std::mt19937 rng_;
    std::unique_ptr<ORBSERCMD::AsciiParser> parser_ = std::make_unique<ORBSERCMD::AsciiParser>(256);
    uint32_t lines_out_ = 0, sensor_msgs_ = 0, junk_turn_ = 0;
    std::map<uint8_t, OutputState> outputs_;
    std::map<uint8_t, uint8_t> di_changed_;
    std::map<uint8_t, LedState> leds_;
    std::map<std::string, uint64_t> sent_;
    uint64_t dropped_ = 0, lines_in_ = 0, bad_lines_in_ = 0, cmd80_ = 0, cmd90_ = 0;

    void emit(Source& s, std::vector<TxMsg>& out);
    TxMsg make(const std::string& kind, int node, uint32_t seq);
    TxMsg make_junk(uint32_t n);
};

// ":" + hex + LRC + CRLF
std::string ascii_frame(const std::vector<uint8_t>& payload);

} // namespace ORBSIM
