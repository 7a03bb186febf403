// A tiny hand-made font and a way to read pictures back as text, for the drawing tests.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "fonts/fontdef.h"
#include "term/m5stack.h"

namespace orbtest {

// Colours with one letter each in picture dumps.
constexpr uint16_t FG = 0xFFDF;    // '#'
constexpr uint16_t BG = 0x001F;    // 'b'
constexpr uint16_t BLACK = 0x0000; // '.'
constexpr uint16_t RED = 0xF800;   // 'R'
constexpr uint16_t GREEN = 0x07E0; // 'g', what the picture holds before drawing

inline char letter(ORBARD::RGBA p) {
    struct {
        uint16_t c;
        char l;
    } const map[] = {{FG, '#'}, {BG, 'b'}, {BLACK, '.'}, {RED, 'R'}, {GREEN, 'g'}};
    for (auto& m : map)
        if (ORBARD::RGBA::from565(m.c) == p) return m.l;
    return '?';
}

// Rows y .. y+h-1, columns x .. x+w-1 of the picture.
inline std::vector<std::string> dump(const ORBARD::LcdScreen& lcd, int x, int y, int w, int h) {
    std::vector<std::string> rows;
    for (int yy = y; yy < y + h; ++yy) {
        std::string s;
        for (int xx = x; xx < x + w; ++xx)
            s += letter(lcd.get_pixel(xx, yy));
        rows.push_back(s);
    }
    return rows;
}

// A 4 × 4 font: 'A', a box for code 0, ｱ in the kana table, あ as its one full-width glyph.
struct TinyFont {
    std::array<uint8_t, 128 * 4> ascii{};
    std::array<uint8_t, 64 * 4> kana{};
    std::array<uint8_t, 8> wide{0x3C, 0, 0x42, 0, 0x42, 0, 0x3C, 0};
    std::array<uint8_t, 8> missing{0, 0, 0x7E, 0, 0x7E, 0, 0, 0};
    uint16_t codes[1] = {0x3042};
    ORBFONT::FontDef def{};

    explicit TinyFont(uint8_t line_gap = 0, uint8_t char_gap = 0, uint32_t options = 0) {
        const uint8_t zero[4] = {0xF0, 0x90, 0x90, 0xF0}, a[4] = {0x60, 0x90, 0xF0, 0x90},
                      ka[4] = {0xF0, 0x10, 0x20, 0x40};
        std::copy(zero, zero + 4, ascii.begin());
        std::copy(a, a + 4, ascii.begin() + 'A' * 4);
        std::copy(ka, ka + 4, kana.begin() + (0xFF71 - 0xFF60) * 4);
        def.id = 42;
        def.width = def.height = def.bmp_width = def.bmp_rows = 4;
        def.line_gap = line_gap;
        def.char_gap = char_gap;
        def.options = options;
        def.name = "tiny";
        def.ascii = ascii.data();
        def.kana = kana.data();
        def.wide = wide.data();
        def.wide_missing = missing.data();
        def.wide_codes = codes;
        def.wide_count = 1;
    }
};

// A small device whose picture starts green.
struct SmallDevice {
    ORBARD::M5Stack dev;
    SmallDevice(int w, int h) : dev(w, h) {
        dev.Lcd.fillScreen(ORBARD::RGBA::from565(GREEN));
        dev.Lcd.clear_row_flags();
    }
};

} // namespace orbtest
