// The in-memory picture of the emulated LCD and the drawing primitives on it.
#pragma once
#include <cstdint>
#include <memory>

namespace ORBARD {

// One picture pixel, bytes in memory order red, green, blue, alpha (alpha stays 0xFF).
struct RGBA {
    uint8_t r = 0, g = 0, b = 0, a = 0xFF;

    static constexpr RGBA from565(uint16_t c) {
        return RGBA{uint8_t((c >> 8) & 0xF8), uint8_t((c >> 3) & 0xFC), uint8_t((c << 3) & 0xF8), 0xFF};
    }
    friend bool operator==(const RGBA&, const RGBA&) = default;
};
static_assert(sizeof(RGBA) == 4);

// RGB565 colour that is never drawn; white is 0xFFDF.
constexpr uint16_t COLOR_TRANSPARENT = 0xFFFF;

struct Rect {
    int16_t x = 0, y = 0;
    uint16_t w = 0, h = 0;
};

class LcdScreen {
  public:
    LcdScreen(int width, int height);
    LcdScreen(const LcdScreen&) = delete;
    LcdScreen& operator=(const LcdScreen&) = delete;

    int get_width() const { return width; }
    int get_height() const { return height; }
    const RGBA* get_pixels() const { return pixels.get(); }
    RGBA get_pixel(int x, int y) const { return inside(x, y) ? pixels[size_t(y * width + x)] : RGBA{}; }

    // Row changes since whoever copies the picture last took them (clear_row_flags).
    bool is_row_changed(int y) const { return y >= 0 && y < height && row_src[size_t(y)] != y; }
    // The row of the taken picture whose pixels row y holds now (y itself when unchanged), or
    // -1 when it was drawn on: a copy can move rows it already has instead of converting them.
    int row_source(int y) const { return y >= 0 && y < height ? row_src[size_t(y)] : -1; }
    void clear_row_flags();
    void mark_rows(int y0, int y1); // inclusive, clipped

    // Primitives, clipped to the picture. RGB565 0xFFFF draws nothing.
    void drawPixel(int x, int y, uint16_t rgb565);
    void fillRect(int x, int y, int w, int h, RGBA c); // negative w / h extend left / up
    void fillScreen(RGBA c) { fillRect(0, 0, width, height, c); }
    void drawRect(int x, int y, int w, int h, RGBA c);
    void drawLine(int x0, int y0, int x1, int y1, RGBA c);
    void drawCircle(int x, int y, int r, RGBA c);
    void fillCircle(int x, int y, int r, RGBA c);
    // Scrolls the rectangle's pixels up by dy rows: row y + dy + i goes to row y + i; the
    // bottom dy rows keep what they showed. Clipped to the picture; moved rows are changed
    // (rows that moved whole keep their source row, see row_source).
    void scroll_up(int x, int y, int w, int h, int dy);

    // Drawing window for glyphs: pixels go left to right, row by row, from (x, y);
    // pixels outside the picture land on the scratch pixel.
    void set_window(int x, int y, int w, int h);
    void push_color(uint16_t rgb565); // 0xFFFF skips the pixel
    void push_pixel(RGBA c);

    // The pixels of row y from x for n pixels when they all lie inside, else null.
    RGBA* row_span(int x, int y, int n) {
        return (y >= 0 && y < height && x >= 0 && n >= 0 && x + n <= width) ? &pixels[size_t(y * width + x)]
                                                                            : nullptr;
    }

  private:
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    RGBA& at(int x, int y) { return inside(x, y) ? pixels[size_t(y * width + x)] : scratch; }
    void hline(int x0, int x1, int y, RGBA c); // clipped, inclusive
    void put(int x, int y, RGBA c);

    int width;
    int height;
    std::unique_ptr<RGBA[]> pixels;
    RGBA scratch;
    std::unique_ptr<int16_t[]> row_src;
    struct Window {
        int16_t x = 0, y = 0;
        uint16_t w = 0, h = 0;
        int16_t cur_x = 0, cur_y = 0;
    } win;
};

} // namespace ORBARD
