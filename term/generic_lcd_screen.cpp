/*
 * Holds the emulated LCD as a width-by-height RGBA array and draws clipped lines, rectangles,
 * circles, scrolls and windowed pixel streams into it. Every write records its row in row_src for
 * whoever copies the picture. clear_row_flags sets each entry to its own row and drawing sets it
 * to -1, while scroll_up can carry a source row along so the copier can move rows it already
 * holds. set_window fixes a window whose cursor push_pixel and push_color advance in raster order,
 * wrapping to the start after the last pixel.
 */
#include "term/generic_lcd_screen.h"

#include <algorithm>
#include <cstdlib>

namespace ORBARD {

// Height is kept within 1 to 32767 so row numbers fit row_src's int16_t. Every row starts at -1 so
// the first copy takes them all.
LcdScreen::LcdScreen(int w, int h)
    : width(std::max(w, 1)), height(std::clamp(h, 1, 32767)), pixels(new RGBA[size_t(width * height)]),
      row_src(new int16_t[size_t(height)]) {
    std::fill_n(pixels.get(), size_t(width * height), RGBA{0, 0, 0, 0xFF});
    std::fill_n(row_src.get(), size_t(height), int16_t(-1));
}

void LcdScreen::clear_row_flags() {
    for (int y = 0; y < height; ++y)
        row_src[size_t(y)] = int16_t(y);
}

void LcdScreen::mark_rows(int y0, int y1) {
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height - 1);
    for (int y = y0; y <= y1; ++y)
        row_src[size_t(y)] = -1;
}

void LcdScreen::put(int x, int y, RGBA c) {
    if (!inside(x, y)) return;
    pixels[size_t(y * width + x)] = c;
    row_src[size_t(y)] = -1;
}

void LcdScreen::drawPixel(int x, int y, uint16_t rgb565) {
    if (rgb565 != COLOR_TRANSPARENT) put(x, y, RGBA::from565(rgb565));
}

void LcdScreen::hline(int x0, int x1, int y, RGBA c) {
    if (y < 0 || y >= height) return;
    if (x0 > x1) std::swap(x0, x1);
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width - 1);
    if (x0 > x1) return;
    std::fill(&pixels[size_t(y * width + x0)], &pixels[size_t(y * width + x1)] + 1, c);
    row_src[size_t(y)] = -1;
}

void LcdScreen::fillRect(int x, int y, int w, int h, RGBA c) {
    // A negative size counts back from (x, y): w = -3 at x = 10 covers x from 8 to 10.
    if (w == 0 || h == 0) return;
    // A negative size extends from (x, y) towards smaller coordinates, (x, y) included.
    const int x0 = w > 0 ? x : x + w + 1, x1 = w > 0 ? x + w - 1 : x;
    const int y0 = h > 0 ? y : y + h + 1, y1 = h > 0 ? y + h - 1 : y;
    for (int yy = std::max(y0, 0); yy <= std::min(y1, height - 1); ++yy)
        hline(x0, x1, yy, c);
}

void LcdScreen::drawRect(int x, int y, int w, int h, RGBA c) {
    if (w == 0 || h == 0) return;
    const int x0 = w > 0 ? x : x + w + 1, x1 = w > 0 ? x + w - 1 : x;
    const int y0 = h > 0 ? y : y + h + 1, y1 = h > 0 ? y + h - 1 : y;
    hline(x0, x1, y0, c);
    hline(x0, x1, y1, c);
    // The side loop skips the top and bottom rows that are already drawn, so a one-row rectangle
    // is just that line.
    for (int yy = std::max(y0 + 1, 0); yy <= std::min(y1 - 1, height - 1); ++yy) {
        put(x0, yy, c);
        put(x1, yy, c);
    }
}

void LcdScreen::drawLine(int x0, int y0, int x1, int y1, RGBA c) {
    // Horizontal and vertical lines use clipped spans, while other lines step one pixel at a time
    // and rely on put() to clip.
    if (y0 == y1) return hline(x0, x1, y0, c);
    if (x0 == x1) {
        if (y0 > y1) std::swap(y0, y1);
        for (int y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
            put(x0, y, c);
        return;
    }
    // Bresenham, all octants.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // From (0,0) to (2,1): dx = 2, dy = -1, err = 1, and the loop puts (0,0), (1,1), (2,1).
    int err = dx + dy;
    for (;;) {
        put(x0, y0, c);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Midpoint circle: one octant computed, the other seven mirrored.
void LcdScreen::drawCircle(int cx, int cy, int r, RGBA c) {
    if (r < 0) return;
    // A negative d keeps x and any other value steps x inward; r = 0 puts only the centre.
    int x = r, y = 0, d = 1 - r;
    while (x >= y) {
        put(cx + x, cy + y, c);
        put(cx - x, cy + y, c);
        put(cx + x, cy - y, c);
        put(cx - x, cy - y, c);
        put(cx + y, cy + x, c);
        put(cx - y, cy + x, c);
        put(cx + y, cy - x, c);
        put(cx - y, cy - x, c);
        ++y;
        if (d < 0) {
            d += 2 * y + 1;
        } else {
            --x;
            d += 2 * (y - x) + 1;
        }
    }
}

void LcdScreen::fillCircle(int cx, int cy, int r, RGBA c) {
    if (r < 0) return;
    // Each step fills the spans at rows cy ± y and cy ± x, so some rows are filled more than once.
    int x = r, y = 0, d = 1 - r;
    while (x >= y) {
        hline(cx - x, cx + x, cy + y, c);
        hline(cx - x, cx + x, cy - y, c);
        hline(cx - y, cx + y, cy + x, c);
        hline(cx - y, cx + y, cy - x, c);
        ++y;
        if (d < 0) {
            d += 2 * y + 1;
        } else {
            --x;
            d += 2 * (y - x) + 1;
        }
    }
}

void LcdScreen::scroll_up(int x, int y, int w, int h, int dy) {
    const int x0 = std::max(x, 0), x1 = std::min(x + w, width);
    const int y0 = std::max(y, 0), y1 = std::min(y + h, height);
    // Rows y + dy to y + h - 1 move up. When dy is h or more, the loop below does nothing.
    if (dy <= 0 || x0 >= x1) return;
    // A row whose pixels left and right of the rectangle match those of the row moved into
    // it is now that row as a whole (a terminal inside a plain margin scrolls like that).
    const bool narrow_margins = x0 + (width - x1) <= 64;
    auto same_outside = [&](int a, int b) {
        const RGBA* pa = &pixels[size_t(a * width)];
        const RGBA* pb = &pixels[size_t(b * width)];
        return std::equal(pa, pa + x0, pb) && std::equal(pa + x1, pa + width, pb + x1);
    };
    for (int yy = y0; yy + dy < y1; ++yy) {
        const int from = yy + dy;
        // A moved row keeps a source row only when the row it came from was itself unchanged and
        // the pixels outside the rectangle already match.
        const bool whole = narrow_margins && row_src[size_t(from)] >= 0 && same_outside(yy, from);
        std::copy_n(&pixels[size_t(from * width + x0)], x1 - x0, &pixels[size_t(yy * width + x0)]);
        row_src[size_t(yy)] = whole ? row_src[size_t(from)] : int16_t(-1);
    }
}

void LcdScreen::set_window(int x, int y, int w, int h) {
    win.x = int16_t(x);
    win.y = int16_t(y);
    // A window is at least 1 by 1, so the wrap in push_pixel always has a row to wrap within.
    win.w = uint16_t(std::max(w, 1));
    win.h = uint16_t(std::max(h, 1));
    win.cur_x = win.x;
    win.cur_y = win.y;
}

void LcdScreen::push_pixel(RGBA c) {
    // Pixels outside the picture go to scratch but still advance the cursor, so the later ones
    // land in their own places.
    if (inside(win.cur_x, win.cur_y)) {
        pixels[size_t(win.cur_y * width + win.cur_x)] = c;
        row_src[size_t(win.cur_y)] = -1;
    } else {
        scratch = c;
    }
    if (++win.cur_x >= win.x + win.w) {
        win.cur_x = win.x;
        if (++win.cur_y >= win.y + win.h) win.cur_y = win.y;
    }
}

void LcdScreen::push_color(uint16_t rgb565) {
    // A transparent pixel is skipped, but the cursor advances and wraps the same way as in
    // push_pixel.
    if (rgb565 != COLOR_TRANSPARENT) return push_pixel(RGBA::from565(rgb565));
    if (++win.cur_x >= win.x + win.w) {
        win.cur_x = win.x;
        if (++win.cur_y >= win.y + win.h) win.cur_y = win.y;
    }
}

} // namespace ORBARD
