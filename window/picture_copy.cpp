/*
 * Converts the flagged rows of an RGBA byte picture into 32-bit texels of a streaming texture,
 * clearing each flag as its row is done. The main picture goes through copy_changed_rows, which
 * either doubles each pixel into a 2x2 block using one of four looks or, for the blurry method,
 * writes it unscaled and lets the renderer scale it up. Overlay pictures go through copy_rows_1to1
 * unscaled. Callers must size dst for the method: two texture rows per picture row for methods 0,
 * 1 and 3, and at least 2*width texels per row.
 */
#include "window/picture_copy.h"

#include <cstring>

namespace ORBWIN {

// Alpha sits in the low byte here, the RGBA8888 order that copy_rows_1to1 writes; argb below puts
// it in the top byte instead.
static inline uint32_t texel(uint32_t r, uint32_t g, uint32_t b) {
    return (r << 24) | (g << 16) | (b << 8) | 0xFFu;
}
// The window texture's texels: alpha in the top byte, the layout renderers take as it is.
static inline uint32_t argb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

void copy_changed_rows(const uint8_t* src, uint8_t* row_flags, int width, int height, uint8_t* dst, int pitch,
                       int method, const int16_t* tex_row) {
    // An unknown method returns before touching any row, so the row flags stay set for a later
    // call.
    if (method < 0 || method > 3) return;
    for (int py = 0; py < height; ++py) {
        if (!row_flags[py]) continue;
        row_flags[py] = 0;
        const uint8_t* s = src + size_t(py) * size_t(width) * 4;
        // Methods 0, 1 and 3 write texture rows 2*y and 2*y+1, so tex_row entries must stay below
        // half the texture height.
        const int y = tex_row ? tex_row[py] : py;
        switch (method) {
        case 0: { // LCD: full, 3/4 to the right, 1/2 on the row below
            auto* top = reinterpret_cast<uint32_t*>(dst + size_t(2 * y) * size_t(pitch));
            auto* bot = reinterpret_cast<uint32_t*>(dst + size_t(2 * y + 1) * size_t(pitch));
            for (int x = 0; x < width; ++x, s += 4) {
                // Channels in parallel within one word: exact per-channel truncation.
                uint32_t t = argb(s[0], s[1], s[2]);
                // Green is masked out here so red and blue can be scaled together without carrying
                // into each other.
                uint32_t rb = t & 0x00FF00FFu; // red at bit 16, blue at bit 0
                uint32_t g = s[1];
                // For the pixel (200, 100, 50): rb is 0x00C80032, rb*3 is 0x02580096, and shifting
                // right by two gives 0x00960025, so red 150 and blue 37. The mask drops red's low
                // bits that fall into the green byte.
                uint32_t rb3 = ((rb * 3) >> 2) & 0x00FF00FFu;
                uint32_t three = 0xFF000000u | rb3 | (((g * 3) >> 2) << 8);
                // Shifting the whole word halves every channel at once, and the mask drops the bit
                // each channel takes from the one above it. (200, 100, 50) becomes (100, 50, 25),
                // and the alpha byte is set back to 0xFF.
                uint32_t half = ((t >> 1) & 0x007F7F7Fu) | 0xFF000000u;
                top[2 * x] = t;
                top[2 * x + 1] = three;
                bot[2 * x] = half;
                bot[2 * x + 1] = half;
            }
            break;
        }
        case 1: { // CRT: scan line below at half brightness
            auto* top = reinterpret_cast<uint32_t*>(dst + size_t(2 * y) * size_t(pitch));
            auto* bot = reinterpret_cast<uint32_t*>(dst + size_t(2 * y + 1) * size_t(pitch));
            for (int x = 0; x < width; ++x, s += 4) {
                top[x] = argb(s[0], s[1], s[2]);
                bot[x] = argb(s[0] >> 1, s[1] >> 1, s[2] >> 1);
            }
            break;
        }
        case 2: { // blurry: unscaled, also at x + 640; the renderer filters it up
            auto* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(pitch));
            for (int x = 0; x < width; ++x, s += 4) {
                uint32_t t = argb(s[0], s[1], s[2]);
                row[x] = t;
                // The copy at x+640 is written only where it still falls inside the 1280-texel
                // row.
                if (x + PIC_W < TEX_W) row[x + PIC_W] = t;
            }
            break;
        }
        case 3: { // block: sharp 2x2
            auto* top = reinterpret_cast<uint32_t*>(dst + size_t(2 * y) * size_t(pitch));
            for (int x = 0; x < width; ++x, s += 4) {
                uint32_t t = argb(s[0], s[1], s[2]);
                top[2 * x] = t;
                top[2 * x + 1] = t;
            }
            // The finished top row is 2*width texels, or width*8 bytes, and is copied whole to
            // make the second row.
            std::memcpy(dst + size_t(2 * y + 1) * size_t(pitch), top, size_t(width) * 8);
            break;
        }
        }
    }
}

} // namespace ORBWIN

namespace ORBWIN {
void copy_rows_1to1(const uint8_t* src, uint8_t* row_flags, int width, int height, uint8_t* dst, int pitch) {
    for (int y = 0; y < height; ++y) {
        if (!row_flags[y]) continue;
        row_flags[y] = 0;
        const uint8_t* s = src + size_t(y) * size_t(width) * 4;
        auto* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(pitch));
        for (int x = 0; x < width; ++x, s += 4)
            row[x] = texel(s[0], s[1], s[2]);
    }
}
} // namespace ORBWIN
