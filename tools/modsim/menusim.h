// The module's interactive settings mode: a small text menu fed byte by byte, answering
// with text pieces (each after a delay) and telling its host when the module leaves the
// mode or resets. No I/O here, so tests can run it without a pseudo-terminal.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ORBSIM {

struct MenuConfig {
    bool enabled = true;     // false: firmware without an interactive mode ("+++" is ignored)
    int banner_delay_ms = 0; // time from the third "+" to the banner
    int banner_split_ms = 0; // > 0: the banner comes in two pieces this far apart
};

class InteractiveSim {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Event { NONE, LEFT, RESET };
    struct Piece {
        int delay_ms; // after the previous piece
        std::string text;
    };

    explicit InteractiveSim(const MenuConfig& cfg = {});

    // The mode opens: banner and top menu.
    std::vector<Piece> enter(Clock::time_point now);
    // One byte typed; what the module prints back.
    std::vector<Piece> feed(uint8_t c, Clock::time_point now);
    // Releases a lone ESC once no '[' followed it within 100 ms.
    std::vector<Piece> tick(Clock::time_point now);
    // LEFT (ESC at the top menu, a second "+++", X) or RESET ("!"); cleared by reading.
    Event take_event() {
        Event e = event_;
        event_ = Event::NONE;
        return e;
    }
    bool active() const { return active_; }
    // The module was reset or the line speed changed: out of the mode without a word.
    void drop() { active_ = false; }

    struct Setting {
        char key;
        const char* label;
        uint32_t value;
        uint32_t dflt;
        bool hex;
    };
    const std::vector<Setting>& settings() const { return settings_; }
    bool in_submenu() const { return submenu_; }
    bool at_prompt() const { return input_key_ != 0; }

    static constexpr const char* BANNER = "--- ENTERING CONFIG MODE ---";

  private:
    MenuConfig cfg_;
    std::vector<Setting> settings_;
    bool active_ = false, submenu_ = false, last_cr_ = false;
    Event event_ = Event::NONE;
    char input_key_ = 0;
    std::string input_line_;
    bool esc_held_ = false, esc_seq_ = false;
    Clock::time_point esc_at_{};
    int plus_count_ = 0;
    Clock::time_point plus_at_{};

    std::string menu_text() const;
    std::vector<Piece> key(uint8_t c, Clock::time_point now);
    std::vector<Piece> esc();
    std::vector<Piece> leave();
};

} // namespace ORBSIM
