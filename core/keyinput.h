// The one key-code space screens read: typed bytes, special keys, device buttons and mouse.
#pragma once
#include "util/queue.h"
#include "util/stream.h"

#include <cstdint>

namespace ORBCUI {

enum : int {
    KEY_BS = 8,
    KEY_CR = 13,
    KEY_LF = 10,
    KEY_ESC = 27,
    KEY_PAGE_UP = 0x121,
    KEY_PAGE_DOWN = 0x122,
    KEY_UP = 0x18A,
    KEY_DOWN = 0x18B,
    KEY_RIGHT = 0x18C,
    KEY_LEFT = 0x18D,
    KEY_BUTTON_A = 0x290,
    KEY_BUTTON_B = 0x291,
    KEY_BUTTON_C = 0x292,
    KEY_BUTTON_A_LONG = 0x298,
    KEY_BUTTON_B_LONG = 0x299,
    KEY_BUTTON_C_LONG = 0x29A,
};

// Mouse codes: kind in the top byte, picture position (12-bit y, 12-bit x) below.
enum : uint32_t {
    MOUSE_DOWN = 0x81000000u,
    MOUSE_UP = 0x82000000u,
    MOUSE_DOUBLE = 0x83000000u,
    MOUSE_MOVE = 0x84000000u,
    MOUSE_WHEEL = 0x85000000u,
    MOUSE_RIGHT = 0x10000000u, // added to down/up/double for the right button
    MOUSE_KIND_MASK = 0x8F000000u,
};

inline int mouse_code(uint32_t kind, int x, int y) {
    return int(kind | ((uint32_t(y) & 0xFFFu) << 12) | (uint32_t(x) & 0xFFFu));
}
inline int wheel_code(int w) { return int(MOUSE_WHEEL | ((uint32_t(w) & 0xFFFu) << 12)); }
inline bool is_mouse(int code) { return (uint32_t(code) & 0x80000000u) != 0; }
// The kind without the button: MOUSE_UP for either button's release.
inline uint32_t mouse_kind(int code) { return uint32_t(code) & MOUSE_KIND_MASK; }
inline bool is_right(int code) { return is_mouse(code) && (uint32_t(code) & MOUSE_RIGHT) != 0; }
// 12-bit fields sign-extended, so positions left of or above the picture are negative.
inline int mouse_x(int code) { return int32_t(uint32_t(code) << 20) >> 20; }
inline int mouse_y(int code) { return int32_t(uint32_t(code) << 8) >> 20; }
inline int wheel_amount(int code) { return mouse_y(code); }

class KeyInput : public ORB::IStreamIn, public ORBUTILS::InputQueue<int, true> {
  public:
    explicit KeyInput(uint16_t capacity = 512) : ORBUTILS::InputQueue<int, true>(capacity) {}
    int get_a_byte() override { return pop_front(); }
    virtual void setup(void*) {}
    virtual void update() {}
};

} // namespace ORBCUI

namespace ORB {
// What screens read; the window installs its SDL keyboard here at start-up.
extern ORBCUI::KeyInput* the_keyboard_ptr;
inline ORBCUI::KeyInput& the_keyboard() { return *the_keyboard_ptr; }
extern ORBCUI::KeyInput the_sys_keyboard; // keys typed into the starting shell
} // namespace ORB
