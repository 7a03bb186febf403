/*
 * Checks copy_changed_rows, which writes the flagged rows of a small RGBA picture into a
 * TEX_W-wide texture by drawing method and clears the flags it handles.
 */
#include "window/picture_copy.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ORBWIN;

namespace {
struct Tex {
    std::vector<uint32_t> px = std::vector<uint32_t>(size_t(TEX_W) * TEX_H, 0);
    uint32_t at(int x, int y) const { return px[size_t(y) * TEX_W + size_t(x)]; }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(px.data()); }
};
// Packs an opaque texel as 0xAARRGGBB.
uint32_t t(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }
} // namespace

TEST(PictureCopy, EachMethodPerPixel) {
    // One 2x2 picture, pixel (1,1) = (200, 101, 7).
    uint8_t src[2 * 2 * 4] = {};
    src[(1 * 2 + 1) * 4 + 0] = 200;
    src[(1 * 2 + 1) * 4 + 1] = 101;
    src[(1 * 2 + 1) * 4 + 2] = 7;
    // Pixel (0,1) = (255, 1, 3): channels at their extremes must not spill into each other.
    src[(1 * 2 + 0) * 4 + 0] = 255;
    src[(1 * 2 + 0) * 4 + 1] = 1;
    src[(1 * 2 + 0) * 4 + 2] = 3;
    // Method 0 puts the pixel at (2,2), with 3/4 of it to the right and 1/2 below: 200 gives 150
    // and 100. For 255, 1, 3 it gives 191, 0, 2 and 127, 0, 1, each channel rounded down on its
    // own. Method 3 repeats the pixel over its 2 x 2 block.
    struct {
        int method;
        int x, y;
        uint32_t want;
    } cases[] = {
        {0, 2, 2, t(200, 101, 7)}, {0, 3, 2, t(150, 75, 5)},  {0, 2, 3, t(100, 50, 3)},
        {0, 3, 3, t(100, 50, 3)},  {0, 0, 2, t(255, 1, 3)},   {0, 1, 2, t(191, 0, 2)},
        {0, 0, 3, t(127, 0, 1)},   {0, 1, 3, t(127, 0, 1)},   {1, 1, 2, t(200, 101, 7)},
        {1, 1, 3, t(100, 50, 3)},  {2, 1, 1, t(200, 101, 7)}, {2, 641, 1, t(200, 101, 7)},
        {3, 2, 2, t(200, 101, 7)}, {3, 3, 3, t(200, 101, 7)},
    };
    for (auto& c : cases) {
        Tex tex;
        uint8_t flags[2] = {1, 1};
        copy_changed_rows(src, flags, 2, 2, tex.bytes(), TEX_W * 4, c.method);
        EXPECT_EQ(tex.at(c.x, c.y), c.want) << "method " << c.method << " at " << c.x << "," << c.y;
        EXPECT_EQ(flags[0] + flags[1], 0);
    }
}

TEST(PictureCopy, OnlyFlaggedRowsAndKnownMethods) {
    uint8_t src[2 * 2 * 4];
    for (auto& b : src)
        b = 0xF0;
    Tex tex;
    uint8_t flags[2] = {0, 1};
    copy_changed_rows(src, flags, 2, 2, tex.bytes(), TEX_W * 4, 3);
    // Row 0 was not flagged, so its texture rows stay zero while row 1 lands at texture row 2.
    EXPECT_EQ(tex.at(0, 0), 0u);
    EXPECT_NE(tex.at(0, 2), 0u);
    Tex none;
    uint8_t f2[2] = {1, 1};
    copy_changed_rows(src, f2, 2, 2, none.bytes(), TEX_W * 4, 4);
    EXPECT_EQ(none.at(0, 0), 0u);
    // Method 4 is not one of the four, so nothing is written and the flag stays set.
    EXPECT_EQ(f2[0], 1);
}
