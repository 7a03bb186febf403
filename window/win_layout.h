// Window arithmetic that needs no SDL: the size table, fitting the picture into the
// window, window-to-picture coordinates, frame brightness and the press-time rule.
#pragma once
#include <cstdint>
#include <vector>

namespace ORBWIN {

struct Size {
    int w, h;
};
struct Area {
    int x, y, w, h;
    friend bool operator==(const Area&, const Area&) = default;
};

// Rows 0-5; row 6 ends the table (width -1).
inline constexpr Size SIZE_TABLE[] = {{640, 480},   {1280, 720}, {1280, 960}, {1920, 1440},
                                      {2560, 1440}, {320, 240},  {-1, -1}};
inline constexpr int SIZE_ROWS = 6;

// A table row by index; anything outside 0-5 (or the end row) is row 0.
Size size_of_row(int index);

// The picture area for a window mode: 0 windowed at the table size, 1 the table size
// centred in the window, 2 the whole window.
Area fit_picture(int full_screen, int size_index, int win_w, int win_h);

// Window pixels to picture coordinates (640 x 480 space); may be negative.
inline int to_picture_x(int wx, const Area& a) { return a.w ? (wx - a.x) * 640 / a.w : 0; }
inline int to_picture_y(int wy, const Area& a) { return a.h ? (wy - a.y) * 480 / a.h : 0; }

// The registered user event: kind in bits 24-30, value in the low byte.
struct ModeRequest {
    enum Kind { none, size, method } kind;
    int value; // size index 0-5 or drawing method 0-3, already normalised
};
ModeRequest decode_mode_request(int32_t code);

// Brightness 0-255 of the picture for one frame. dim_count: frames left dim after the
// focus returned (-1 while exiting); exit_count: -1 unless fading out; busy_ms: how long
// the program has been busy (0 when not busy).
int frame_brightness(bool focused, int dim_count, int exit_count, uint32_t busy_ms);

// The application timer's next interval in ms, so that passes keep a 6 ms cadence: `due`
// (kept by the caller, 0 at first) is when this pass was due. A pass a little late shortens
// the next interval, one early never makes an extra pass; after a stall the cadence restarts.
uint32_t next_pass_interval(uint32_t now, uint32_t& due);

// On-screen button release: 1 click, 2 long press (held 501-9999 ms).
inline int classify_press(uint32_t held_ms) { return (held_ms >= 501 && held_ms <= 9999) ? 2 : 1; }

// Button hit test in window pixels against a rectangle of the 640 x 480 picture space.
bool button_hit(int mx, int my, int x, int y, int w, int h, const Area& a);

// Alpha of an on-screen button: 255 without fades, 192 hovered, scaled down while fading.
int button_alpha(bool fades, int hover, int fade);
// One frame of a button's fade: the low 4 bits step down, -1 once they reach 0.
int button_fade_step(int fade);

// An OpenGL renderer name (GL_RENDERER) of a driver that draws with the processor (Mesa's
// llvmpipe, softpipe, swrast): SDL's own software renderer costs far less there.
bool is_cpu_gl_renderer(const char* name);

// The window icon, 128 x 128 RGB565 (0 = transparent); also written out as the desktop icon.
std::vector<uint16_t> icon_rgb565();

// Window icon pixel: 0 stays transparent, else a cream colour whose opacity follows the
// brightness of the RGB565 source.
inline uint32_t icon_pixel(uint16_t v) {
    if (!v) return 0;
    uint32_t a =
        ((((uint32_t(v) << 3) & 0xFF) + (uint32_t(v) >> 11) * 8 + ((uint32_t(v) >> 4) & 0xFC)) / 3) & 0xFF;
    return 0xFAFBB700u | a;
}

} // namespace ORBWIN
