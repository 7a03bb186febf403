// Key habits the viewer screens share: "ESC twice within 500 ms leaves", the "+++" that asks a
// module for its settings mode, and the boot loader link's idea of the normal line speed.
#pragma once
#include "core/keyinput.h"

#include <cstdint>

namespace ORB {

// The pair check of "ESC twice within 500 ms". A screen keeps one as a member, so nothing of
// an earlier visit counts. The first press after start-up never counts as the second, even
// when the tick is still below 500.
class EscPair {
  public:
    static constexpr uint32_t WINDOW_MS = 500;

    // A press that may leave (ESC; in the viewer screens also a right-button release): true
    // when it comes less than WINDOW_MS after the previous press (499 leaves, 500 does not).
    // Otherwise it becomes the new first press.
    bool press(uint32_t now) {
        const bool second = seen && now - last < WINDOW_MS;
        last = now;
        seen = !second;
        return second;
    }
    // A press that only counts as a first one (the terminal's right-button press).
    void first(uint32_t now) {
        last = now;
        seen = true;
    }
    void reset() { seen = false; }

  private:
    uint32_t last = 0;
    bool seen = false;
};

// Sends "+++" one "+" at a time, GAP_MS apart, without stopping the pass. While it is busy the
// screen leaves its keys in the queue: a byte between the pluses spoils the sequence.
class PlusSender {
  public:
    static constexpr uint32_t GAP_MS = 400;

    // The first "+" goes out at once.
    void start(uint32_t now);
    // Sends the "+" that is due; true on the call that sent the third.
    bool step(uint32_t now);
    bool busy() const { return left > 0; }
    void cancel() { left = 0; }

  private:
    int left = 0;
    uint32_t at = 0;
};

// The speed the boot loader link puts the port back to after a reset (the screen's baud rate).
void set_link_baud(int baud);

// On a list screen the window buttons stand for keys: A steps up, B chooses, C steps down.
// Queues the key a button stands for and returns true; false for any other code.
inline bool push_list_button_key(int c) {
    using namespace ORBCUI;
    const int k = c == KEY_BUTTON_A ? KEY_UP : c == KEY_BUTTON_B ? KEY_CR : c == KEY_BUTTON_C ? KEY_DOWN : 0;
    if (k) the_keyboard().push(k);
    return k != 0;
}

} // namespace ORB
