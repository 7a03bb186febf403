// Demo traffic of a module's application: ASCII-framed messages of the kinds the
// workbench decodes, with slowly changing values.
#pragma once
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ORBSIM {

struct AppConfig {
    // Kinds of message sent; names as in AppSim::kind_names(), each optionally followed by
    // "@" and its own interval in ms ("kip@100"). Empty: none.
    std::vector<std::string> kinds = {"std", "dio", "bridge", "mag", "amb", "mot", "kip", "lumo"};
    double interval_ms = 1000; // time between two messages of one kind without its own
    uint32_t seed = 1;
};

class AppSim {
  public:
    using Clock = std::chrono::steady_clock;

    explicit AppSim(const AppConfig& cfg);

    // Lines (":...CRLF") due by `now`.
    std::vector<std::string> due(Clock::time_point now);
    Clock::time_point next_due() const;
    // The module's answer to a complete line the workbench sent (payload decoded), or "".
    std::string answer(const std::vector<uint8_t>& payload);
    // Feeds a byte the workbench sent; returns the answer once a line completes.
    std::string feed(uint8_t c);

    static const std::vector<std::string>& kind_names();
    // "name" or "name@ms" with a known name and a positive interval.
    static bool valid_kind(const std::string& k);

  private:
    struct Source {
        std::string kind;
        Clock::time_point next;
        uint32_t seq = 0;
        Clock::duration interval{};
    };
    AppConfig cfg_;
    std::vector<Source> sources_;
    std::mt19937 rng_;
    std::string line_;
    uint32_t tick_ = 0;
    uint8_t di_state_ = 0, di_changed_ = 0;

    std::vector<uint8_t> make(Source& s);
};

// ":" + hex + LRC + CRLF
std::string ascii_frame(const std::vector<uint8_t>& payload);

} // namespace ORBSIM
