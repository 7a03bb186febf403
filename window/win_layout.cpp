/*
 * Helpers the SDL window uses for layout and timing: size rows and fitting them into the window,
 * decoding posted mode requests, spacing timer passes, frame dimming, button hits and fades,
 * detecting OpenGL drawn by the processor, and drawing the icon. Only next_pass_interval keeps
 * state, in the caller's due time.
 */
#include "window/win_layout.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ORBWIN {

Size size_of_row(int index) {
    if (index < 0 || index >= SIZE_ROWS || SIZE_TABLE[index].w < 0) return SIZE_TABLE[0];
    return SIZE_TABLE[index];
}

Area fit_picture(int full_screen, int size_index, int win_w, int win_h) {
    Size s = size_of_row(size_index);
    switch (full_screen) {
    case 1:
        return Area{(win_w - s.w) / 2, (win_h - s.h) / 2, s.w, s.h};
    case 2:
        return Area{0, 0, win_w, win_h};
    default:
        return Area{0, 0, s.w, s.h};
    }
}

ModeRequest decode_mode_request(int32_t code) {
    int kind = (code >> 24) & 0x7F;
    int v = code & 0xFF;
    // Out-of-range values become 0; e.g. code 0x1000003 gives size 3, and 0x2000007 gives method
    // 0.
    if (kind == 1) return {ModeRequest::size, v > 5 ? 0 : v};
    if (kind == 2) return {ModeRequest::method, v <= 3 ? v : 0};
    return {ModeRequest::none, 0};
}

uint32_t next_pass_interval(uint32_t now, uint32_t& due) {
    constexpr uint32_t kPeriod = 6;
    const int32_t late = int32_t(now - due);
    // A first call, or a pass more than 6 ms off, restarts the cadence; e.g. due 100 and now 103
    // give due 106 and a wait of 3, while now 120 gives due 126 and a wait of 6.
    if (due == 0 || late > int32_t(kPeriod) || late < -int32_t(kPeriod)) due = now;
    due += kPeriod;
    const int32_t wait = int32_t(due - now);
    return uint32_t(std::clamp<int32_t>(wait, 1, 2 * kPeriod));
}

int frame_brightness(bool focused, int dim_count, int exit_count, uint32_t busy_ms) {
    int full = (focused && dim_count == 0) ? 255 : 160;
    // The exit fade scales by exit_count/32; e.g. 16 with full 255 gives 127.
    int b = exit_count >= 0 ? (exit_count * full) >> 5 : full;
    if (busy_ms > 1000) b /= 2;
    return b;
}

bool button_hit(int mx, int my, int x, int y, int w, int h, const Area& a) {
    return a.x + x * a.w / 640 <= mx && mx <= a.x + (x + w) * a.w / 640 && a.y + y * a.h / 480 <= my &&
           my <= a.y + (y + h) * a.h / 480;
}

int button_alpha(bool fades, int hover, int fade) {
    if (!fades) return 255;
    if (fade == -1) return 0;
    if (fade == 0) return hover ? 192 : 0;
    // The high bits set the divisor and the low four bits the step; e.g. fade 0x34 gives 4*192/4 =
    // 192.
    return (fade & 0xF) * 192 / ((fade >> 4) + 1);
}

int button_fade_step(int fade) {
    if (fade <= 0 || (fade & 0xF) == 0) return fade;
    int f = fade - 1;
    return (f & 0xF) == 0 ? -1 : f;
}

bool is_cpu_gl_renderer(const char* name) {
    if (!name) return false;
    const std::string_view n(name);
    for (const char* s : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (n.find(s) != std::string_view::npos) return true;
    return false;
}

std::vector<uint16_t> icon_rgb565() {
    std::vector<uint16_t> px(128 * 128, 0);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            double dx = x - 63.5, dy = y - 63.5, r = std::sqrt(dx * dx + dy * dy);
            double wave = 64 + 18 * std::sin(x * 0.1);
            int v = 0;
            if (r < 60 && r > 52)
                v = 31; // ring
            else if (r <= 52 && std::fabs(y - wave) < 5)
                v = 31; // wave
            else if (r <= 52)
                v = 10; // faint body
            // Red and blue get the same 5-bit level and the 6-bit green twice it, giving a grey.
            if (v) px[size_t(y * 128 + x)] = uint16_t((v << 11) | ((v * 2) << 5) | v);
        }
    }
    return px;
}

} // namespace ORBWIN
