/*
 * Plays the module's text settings menu. enter() resets all input state and returns the banner and
 * top menu. feed() filters each byte (a held ESC, cursor sequences, CR LF as one Enter) before
 * key() acts on it. tick() releases a lone ESC after 100 ms, so it has to be called while ESC may
 * be held. Leaving or resetting sets the event that the host reads with take_event(). Settings are
 * edited in place, and 'R' restores their defaults.
 */
#include "tools/modsim/menusim.h"

#include <cstdio>
#include <cstdlib>

namespace ORBSIM {

namespace {
constexpr int ESC = 0x1B;
using ms = std::chrono::milliseconds;
} // namespace

InteractiveSim::InteractiveSim(const MenuConfig& cfg) : cfg_(cfg) {
    // Menu order, then key, label, value, default, and whether the value is shown and typed in
    // hex.
    settings_ = {
        {'a', "Application ID", 0x67726305, 0x67726305, true},
        {'i', "Device ID", 0, 0, false},
        {'c', "Channels Set", 18, 18, false},
        {'x', "RF Power/Retry", 3, 3, true},
        {'o', "Option Bits", 0, 0, true},
    };
}

std::string InteractiveSim::menu_text() const {
    if (submenu_)
        return "--- INFO/ORBWAVE SIMULATED MODULE ---\r\n"
               " Firmware: ORBWAVE SIMULATOR V1-00-0\r\n"
               " [ESC]:Back\r\n";
    std::string s = "--- CONFIG/ORBWAVE SIMULATED MODULE ---\r\n";
    char line[96];
    for (auto& e : settings_) {
        // Hex values print as eight digits, e.g. 0x67726305.
        if (e.hex)
            std::snprintf(line, sizeof line, " %c: set %-16s (0x%08X)\r\n", e.key, e.label, e.value);
        else
            std::snprintf(line, sizeof line, " %c: set %-16s (%u)\r\n", e.key, e.label, e.value);
        s += line;
    }
    s += " v: show Information\r\n S: save Configuration\r\n R: reset to Defaults\r\n X: exit\r\n"
         " [ESC]:Back [!]:Reset System\r\n";
    return s;
}

std::vector<InteractiveSim::Piece> InteractiveSim::enter(Clock::time_point) {
    active_ = true;
    submenu_ = last_cr_ = esc_held_ = esc_seq_ = false;
    input_key_ = 0;
    input_line_.clear();
    plus_count_ = 0;
    event_ = Event::NONE;
    const std::string banner = std::string("\r\n") + BANNER + "\r\n";
    std::vector<Piece> out;
    if (cfg_.banner_split_ms > 0) { // the banner broken in the middle of its words
        // The cut falls inside "CONFIG": the first piece ends in "ENTERING CON", the second starts
        // with "FIG MODE".
        size_t cut = banner.find("CON") + 3;
        out.push_back({cfg_.banner_delay_ms, banner.substr(0, cut)});
        out.push_back({cfg_.banner_split_ms, banner.substr(cut)});
    } else {
        out.push_back({cfg_.banner_delay_ms, banner});
    }
    out.push_back({0, menu_text()});
    return out;
}

std::vector<InteractiveSim::Piece> InteractiveSim::leave() {
    active_ = false;
    event_ = Event::LEFT;
    return {{0, "\r\n!INF EXIT INTERACTIVE MODE.\r\n"}};
}

std::vector<InteractiveSim::Piece> InteractiveSim::tick(Clock::time_point now) {
    // No '[' within 100 ms: the ESC acts as a plain ESC.
    if (esc_held_ && now - esc_at_ >= ms(100)) {
        esc_held_ = false;
        return esc();
    }
    return {};
}

std::vector<InteractiveSim::Piece> InteractiveSim::feed(uint8_t c, Clock::time_point now) {
    if (!active_) return {};
    std::vector<Piece> out;
    if (esc_held_) { // ESC '[' x is a cursor key; anything else releases the ESC first
        esc_held_ = false;
        if (c == '[') {
            esc_seq_ = true;
            return {};
        }
        out = esc();
        // When that ESC left the mode, the byte that released it is dropped.
        if (!active_) return out;
    }
    // Swallows the third byte of ESC '[' x.
    if (esc_seq_) { // the cursor keys move nothing here
        esc_seq_ = false;
        return out;
    }
    if (c == '\n' && last_cr_) { // CR LF is one Enter
        last_cr_ = false;
        return out;
    }
    last_cr_ = c == '\r';
    // At a prompt ESC is not held; it goes straight to key() to cancel the input.
    if (c == ESC && !input_key_) {
        esc_held_ = true;
        esc_at_ = now;
        return out;
    }
    auto more = key(c, now);
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

std::vector<InteractiveSim::Piece> InteractiveSim::esc() {
    if (submenu_) {
        submenu_ = false;
        return {{0, "\r\n" + menu_text()}};
    }
    return leave();
}

std::vector<InteractiveSim::Piece> InteractiveSim::key(uint8_t c, Clock::time_point now) {
    if (input_key_) { // a value is being typed after an "INPUT ...:" prompt
        if (c == ESC) {
            input_key_ = 0;
            return {{0, "\r\n(canceled)\r\n" + menu_text()}};
        }
        if (c == '\r' || c == '\n') {
            for (auto& e : settings_)
                if (e.key == input_key_ && !input_line_.empty())
                    e.value = uint32_t(std::strtoul(input_line_.c_str(), nullptr, e.hex ? 16 : 10));
            input_key_ = 0;
            return {{0, "\r\n" + menu_text()}};
        }
        if ((c == 8 || c == 0x7F) && !input_line_.empty()) {
            input_line_.pop_back();
            return {{0, "\b \b"}};
        }
        if (c >= 0x20 && c < 0x7F && input_line_.size() < 16) {
            input_line_ += char(c);
            return {{0, std::string(1, char(c))}}; // echo what is typed
        }
        return {};
    }
    if (c == '+') { // a second "+++" with 200-1000 ms gaps leaves the mode
        auto gap = std::chrono::duration_cast<ms>(now - plus_at_).count();
        // The first '+' always counts; each later one counts only 200-1000 ms after the previous
        // one, otherwise counting restarts at 1. '+' at 0, 500 and 900 ms leaves the mode; at 0
        // and 100 ms the count is 1 again.
        plus_count_ = plus_count_ == 0 || (gap > 200 && gap < 1000) ? plus_count_ + 1 : 1;
        plus_at_ = now;
        if (plus_count_ == 3) return leave();
        return {};
    }
    plus_count_ = 0;
    // Works in the submenu too, and ends the mode without the exit text.
    if (c == '!') {
        active_ = false;
        event_ = Event::RESET;
        return {{0, "\r\n!INF RESET SYSTEM."}};
    }
    // In the submenu only ESC, '+' and '!' do anything.
    if (submenu_) return {};
    for (auto& e : settings_)
        if (e.key == c) {
            input_key_ = char(c);
            input_line_.clear();
            return {{0, std::string("INPUT ") + e.label + ": "}};
        }
    switch (c) {
    case 'v':
        submenu_ = true;
        return {{0, "\r\n" + menu_text()}};
    case 'S':
        // Only the message; nothing is stored.
        return {{0, "!INF SAVE Success.\r\n"}};
    case 'R':
        for (auto& e : settings_)
            e.value = e.dflt;
        return {{0, "!INF DEFAULT SETTING.\r\n" + menu_text()}};
    case 'X':
        return leave();
    case '\r':
        return {{0, menu_text()}};
    default:
        return {};
    }
}

} // namespace ORBSIM
