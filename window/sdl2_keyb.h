// SDL events to the program's key codes, and the table of the window's Alt shortcuts.
#pragma once
#include <SDL2/SDL.h>

#include "core/keyinput.h"
#include "window/win_layout.h"

#include <cstdint>

namespace ORBCUI {

class KeyInput_SDL2 : public KeyInput {
  public:
    explicit KeyInput_SDL2(uint16_t capacity = 512) : KeyInput(capacity) {}
    // Keys without Ctrl/Alt and text input become codes; true when the event was taken.
    bool handle_event(SDL_Event& e);
};

extern KeyInput_SDL2 the_keyboard_sdl2;

// Mouse, wheel and touch events to codes in picture coordinates. Keeps the time of the
// last right press for the right double-click that means ESC.
class MouseCodes {
  public:
    // Pushes the codes for `e` into `out`; true when the event was a pointer event.
    // `area` is the picture area in the window, `win_w` x `win_h` the window size (touch).
    bool handle_event(const SDL_Event& e, const ORBWIN::Area& area, int win_w, int win_h, KeyInput& out);

  private:
    uint32_t _right_press_ms = 0;
    bool _right_pressed = false;
};

} // namespace ORBCUI

namespace ORBWIN {

// One Alt shortcut: the key, its two descriptions (null: none shown).
struct Shortcut {
    SDL_Keycode key;
    const char* desc_en;
    const char* desc_ja;
};
// The shortcut for a key, or null.
const Shortcut* find_shortcut(SDL_Keycode key);

constexpr uint16_t MOD_ALT = 0x0300, MOD_SHIFT = 0x0003, MOD_CTRL = 0x00C0;

} // namespace ORBWIN
