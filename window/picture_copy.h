// Converting changed rows of the 640x480 picture into the 1280x960 window texture.
#pragma once
#include <cstdint>

namespace ORBWIN {

constexpr int PIC_W = 640, PIC_H = 480;
constexpr int TEX_W = 1280, TEX_H = 960;

// src: width*height pixels, bytes R,G,B,A. dst: ARGB8888 texels (alpha in the top byte),
// pitch in bytes. Only rows whose flag is set are converted; their flags are cleared.
// Methods: 0 LCD style, 1 CRT style, 2 blurry, 3 block; any other copies nothing.
// tex_row (when given) names the texture row of each picture row; else rows stay in place.
void copy_changed_rows(const uint8_t* src, uint8_t* row_flags, int width, int height, uint8_t* dst, int pitch,
                       int method, const int16_t* tex_row = nullptr);

} // namespace ORBWIN

namespace ORBWIN {
// Overlay pictures: flagged rows copied 1:1 as RGBA8888 texels; flags cleared.
void copy_rows_1to1(const uint8_t* src, uint8_t* row_flags, int width, int height, uint8_t* dst, int pitch);
} // namespace ORBWIN
