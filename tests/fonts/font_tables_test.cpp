// The generated glyph tables: each set is well formed, named as it says, and carries the
// source fonts' glyphs under the right Unicode codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fonts/fontdef.h"
#include "tools/fontconv/jis.h"
#include "tools/fontconv/pcf.h"
#include "tools/fontconv/tables.h"

using namespace ORBFONT;

namespace {

using CreateFn = FontDef& (*)(uint8_t, uint8_t, uint8_t, uint32_t);

// Each set's creator, the text its name must start with, and its cell width and height.
struct SetCase {
    CreateFn create;
    const char* name_prefix;
    int w, h;
};

// The name is the prefix followed by the wide glyph count and ")".
const SetCase kSets[] = {
    {createFontShinonome12_mini, "Shinonome font 12dot (Shinonome12_mini, ", 6, 12},
    {createFontShinonome12_std, "Shinonome font 12dot (Shinonome12_std, ", 6, 12},
    {createFontShinonome12_full, "Shinonome font 12dot (Shinonome12_full, ", 6, 12},
    {createFontShinonome14_mini, "Shinonome font 14dot (Shinonome14_mini, ", 7, 14},
    {createFontShinonome14_std, "Shinonome font 14dot (Shinonome14_std, ", 7, 14},
    {createFontShinonome14_full, "Shinonome font 14dot (Shinonome14_full, ", 7, 14},
    {createFontShinonome16_mini, "Shinonome font 16dot (Shinonome16_mini, ", 8, 16},
    {createFontShinonome16_std, "Shinonome font 16dot (Shinonome16_std, ", 8, 16},
    {createFontShinonome16_full, "Shinonome font 16dot (Shinonome16_full, ", 8, 16},
    {createFontMP10_mini, "M+ BITMAP FONTS 10dot (MP10_mini, ", 5, 10},
    {createFontMP10_std, "M+ BITMAP FONTS 10dot (MP10_std, ", 5, 10},
    {createFontMP10_full, "M+ BITMAP FONTS 10dot (MP10_full, ", 5, 10},
    {createFontMP12_mini, "M+ BITMAP FONTS 12dot (MP12_mini, ", 6, 12},
    {createFontMP12_std, "M+ BITMAP FONTS 12dot (MP12_std, ", 6, 12},
    {createFontMP12_full, "M+ BITMAP FONTS 12dot (MP12_full, ", 6, 12},
};

// Binary search, so it relies on wide_codes being strictly ascending, which the well-formed test
// checks.
bool has_code(const FontDef& f, uint16_t c) {
    return std::binary_search(f.wide_codes, f.wide_codes + f.wide_count, c);
}

const uint8_t* wide_glyph(const FontDef& f, uint16_t c) {
    auto it = std::lower_bound(f.wide_codes, f.wide_codes + f.wide_count, c);
    // Wide glyphs are stored 2 bytes per row in the order of wide_codes, so the glyph at index i
    // starts at i × 2 × bmp_rows: 32 bytes apart in a 16-row font.
    return (it != f.wide_codes + f.wide_count && *it == c) ? f.wide + (it - f.wide_codes) * 2 * f.bmp_rows
                                                           : nullptr;
}

class FontTables : public ::testing::Test {
  protected:
    void SetUp() override { clear_fonts(); }
    void TearDown() override { clear_fonts(); }
};

} // namespace

TEST_F(FontTables, EverySetIsWellFormed) {
    for (auto& s : kSets) {
        // Id, gaps and options passed to the creator must come back unchanged in the FontDef.
        FontDef& f = s.create(7, 2, 1, FONT_DOUBLE_WIDTH);
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.id, 7);
        // Generated sets have a glyph count of 0, unlike the default font's 1.
        EXPECT_EQ(f.no_glyphs, 0);
        EXPECT_EQ(f.line_gap, 2);
        EXPECT_EQ(f.char_gap, 1);
        EXPECT_EQ(f.options, FONT_DOUBLE_WIDTH);
        EXPECT_EQ(f.width, s.w);
        EXPECT_EQ(f.height, s.h);
        EXPECT_EQ(f.bmp_width, s.w);
        EXPECT_EQ(f.bmp_rows, s.h);
        EXPECT_EQ(std::string(f.name), s.name_prefix + std::to_string(f.wide_count) + ")");
        ASSERT_TRUE(f.ascii && f.latin1 && f.kana && f.wide && f.wide_missing && f.wide_codes);
        // is_sorted with less_equal rejects any pair that is not strictly increasing, and
        // adjacent_find confirms no code repeats.
        EXPECT_TRUE(std::is_sorted(f.wide_codes, f.wide_codes + f.wide_count, std::less_equal<uint16_t>{}) &&
                    std::adjacent_find(f.wide_codes, f.wide_codes + f.wide_count) ==
                        f.wide_codes + f.wide_count);
        EXPECT_GE(f.wide_codes[0], 0x100); // codes below are half-width
        // Kana, symbols and the first-year kanji are in every set.
        for (uint16_t c : {0x3042, 0x30A2, 0x3000, 0x25C6, 0x5B66 /*学*/})
            EXPECT_TRUE(has_code(f, c)) << std::hex << c;
    }
}

// Which kanji each variant carries, with indicative sizes.
TEST_F(FontTables, VariantsDifferInTheirKanji) {
    struct Case {
        CreateFn create;
        int min_count, max_count;
        bool kan, rare;
    } cases[] = {
        {createFontShinonome16_mini, 500, 800, false, false},
        {createFontShinonome16_std, 2500, 2800, true, false},
        {createFontShinonome16_full, 6800, 7000, true, true},
        {createFontMP12_std, 2500, 2800, true, false},
        {createFontMP10_full, 6800, 7000, true, true},
    };
    for (auto& c : cases) {
        // Every case uses id 1, so each creation reuses the same slot.
        const FontDef& f = c.create(1, 0, 0, 0);
        SCOPED_TRACE(f.name);
        EXPECT_GE(f.wide_count, c.min_count);
        EXPECT_LE(f.wide_count, c.max_count);
        // 0x6F22 appears in the std and full sets, 0x7199 only in full.
        EXPECT_EQ(has_code(f, 0x6F22), c.kan);  // 漢, in common use
        EXPECT_EQ(has_code(f, 0x7199), c.rare); // 熙, level 2 only
    }
}

// The tables hold the source fonts' bitmaps under the Unicode code of their JIS code.
TEST_F(FontTables, GlyphsMatchTheSourceFont) {
    ORBFONTCONV::PcfFont kanji, kana;
    const std::string dir = ORB_FONT_DIR;
    ASSERT_EQ(ORBFONTCONV::load_pcf(dir + "/shnmk16.pcf.gz", kanji), "");
    ASSERT_EQ(ORBFONTCONV::load_pcf(dir + "/shnm8x16r.pcf.gz", kana), "");
    const FontDef& f = createFontShinonome16_full(1, 0, 0, 0);
    // The baseline row for a 16-row cell places each reference glyph as the table generator would.
    const int base = ORBFONTCONV::baseline_row(kanji, 16);
    struct Case {
        uint16_t unicode, jis;
    } cases[] = {{0x3042, 0x2422}, {0x6F22, 0x3441}, {0x30A2, 0x2522}, {0x7199, 0x7426}, {0xFF5E, 0x2141}};
    for (auto& c : cases) {
        const uint8_t* g = wide_glyph(f, c.unicode);
        ASSERT_NE(g, nullptr) << std::hex << c.unicode;
        // The reference is the PCF glyph rendered into 16 × 16 pixels, 32 bytes, the same size as
        // one wide glyph.
        const auto want = ORBFONTCONV::render_glyph(kanji.glyphs.at(c.jis), base, 16, 16);
        EXPECT_EQ(std::memcmp(g, want.data(), 32), 0) << std::hex << c.unicode;
    }
    // Half-width ｱ U+FF71 is JIS X 0201 0xB1.
    const auto want =
        ORBFONTCONV::render_glyph(kana.glyphs.at(0xB1), ORBFONTCONV::baseline_row(kana, 16), 8, 16);
    // The kana table starts at U+FF60 with 16 one-byte rows per glyph, so U+FF71 starts at (0xFF71
    // − 0xFF60) × 16 = 272.
    EXPECT_EQ(std::memcmp(f.kana + (0xFF71 - 0xFF60) * 16, want.data(), 16), 0);
    // The kana glyph must differ from the first bytes of the ASCII table.
    EXPECT_NE(std::memcmp(f.kana + (0xFF71 - 0xFF60) * 16, f.ascii, 16), 0);
}

TEST_F(FontTables, LcdFontIsHalfWidthOnly) {
    const FontDef& f = createFontLcd8x6(3, 0, 0, 0);
    EXPECT_EQ(f.width, 6);
    EXPECT_EQ(f.height, 8);
    EXPECT_EQ(f.bmp_width, 6);
    // The bitmap holds 7 rows while the cell is 8 high.
    EXPECT_EQ(f.bmp_rows, 7);
    EXPECT_EQ(f.wide_count, 0);
    EXPECT_NE(f.wide_missing, nullptr);
    // 'A' has ink, ' ' has none.
    int ink_a = 0, ink_space = 0;
    for (int r = 0; r < 7; ++r) {
        // The ASCII table is indexed from code 0 at 7 bytes per glyph, so 'A' (65) starts at byte
        // 455.
        ink_a += f.ascii['A' * 7 + r] != 0;
        ink_space += f.ascii[' ' * 7 + r] != 0;
    }
    // More than 4 of the 7 rows of 'A' have ink.
    EXPECT_GT(ink_a, 4);
    EXPECT_EQ(ink_space, 0);
}
