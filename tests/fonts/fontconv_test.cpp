// The converter's reader and code maps, checked against the installed source fonts.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "tools/fontconv/jis.h"
#include "tools/fontconv/pcf.h"
#include "tools/fontconv/tables.h"

using namespace ORBFONTCONV;

namespace {

std::string font_path(const char* name) { return std::string(ORB_FONT_DIR) + "/" + name; }

std::vector<uint8_t> read_gz(const std::string& path) {
    std::vector<uint8_t> out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    for (int r; (r = gzread(f, buf, sizeof buf)) > 0;)
        out.insert(out.end(), buf, buf + r);
    gzclose(f);
    return out;
}

} // namespace

TEST(JisMap, KnownCharacters) {
    JisMap map;
    ASSERT_TRUE(map.ok());
    struct Case {
        uint16_t jis;
        std::vector<uint32_t> unicode;
    } cases[] = {
        {0x2422, {0x3042}},         // あ
        {0x2522, {0x30A2}},         // ア
        {0x3441, {0x6F22}},         // 漢 (level 1)
        {0x5021, {0x5F0C}},         // 弌, first of level 2
        {0x7426, {0x7199}},         // 熙, last of level 2
        {0x2141, {0x301C, 0xFF5E}}, // wave dash, and the Windows form as an alias
        {0x2171, {0x00A2, 0xFFE0}}, // ¢
        {0x213D, {0x2015, 0x2014}}, // horizontal bar, and the em dash texts use
        {0x2D21, {0x2460}},         // ① of row 13
        {0x2221, {0x25C6}},         // ◆
        {0x2F21, {}},               // unassigned row
    };
    for (auto& c : cases)
        EXPECT_EQ(map.to_unicode(c.jis), c.unicode) << std::hex << c.jis;
}

TEST(JisMap, HalfWidthKana) {
    EXPECT_EQ(jis0201_kana_to_unicode(0xB1), 0xFF71u); // ｱ
    EXPECT_EQ(jis0201_kana_to_unicode(0xA1), 0xFF61u);
    EXPECT_EQ(jis0201_kana_to_unicode(0xDF), 0xFF9Fu);
    EXPECT_EQ(jis0201_kana_to_unicode(0xE0), 0u);
    EXPECT_EQ(jis0201_kana_to_unicode(0x41), 0u);
}

TEST(Pcf, ReadsShinonomeKanjiFont) {
    PcfFont f;
    ASSERT_EQ(load_pcf(font_path("shnmk16.pcf.gz"), f), "");
    EXPECT_EQ(f.ascent + f.descent, 16);
    EXPECT_EQ(f.glyphs.size(), 6879u); // all of JIS X 0208
    ASSERT_TRUE(f.glyphs.count(0x2422));
    EXPECT_EQ(f.glyphs.at(0x2422).advance, 16);
}

// Every cut of a real file must fail cleanly: the reader checks each table against the end.
TEST(Pcf, TruncatedFilesFailCleanly) {
    const auto data = read_gz(font_path("5x7.pcf.gz"));
    ASSERT_GT(data.size(), 1000u);
    PcfFont f;
    ASSERT_EQ(parse_pcf(data, f), "");
    for (size_t n : {size_t(0), size_t(3), size_t(8), size_t(40), size_t(200), data.size() / 3,
                     data.size() / 2, data.size() * 9 / 10}) {
        std::vector<uint8_t> cut(data.begin(), data.begin() + std::ptrdiff_t(n));
        EXPECT_NE(parse_pcf(cut, f), "") << n;
    }
    EXPECT_NE(load_pcf(font_path("no-such-font.pcf.gz"), f), "");
}

TEST(Tables, RenderPlacesGlyphOnTheBaseline) {
    PcfFont font;
    font.ascent = 3;
    font.descent = 1;
    PcfGlyph g;
    g.lsb = 1;
    g.ascent = 1; // one row above the baseline, one below
    g.w = 2;
    g.h = 2;
    g.px = {1, 0, 0, 1};
    font.glyphs[0x41] = g;
    // A 6-row bitmap centres the 4-row line box: baseline at row 3 + 1.
    EXPECT_EQ(baseline_row(font, 6), 4);
    const auto bits = render_glyph(g, 4, 8, 6);
    EXPECT_EQ(bits, (std::vector<uint8_t>{0, 0, 0, 0x40, 0x20, 0}));
}

// A font taller than its cell keeps the descenders of ASCII even when accents on Latin-1
// capitals lose more pixels.
TEST(Tables, TallFontKeepsAsciiDescenders) {
    PcfFont font;
    font.ascent = 3;
    font.descent = 1;
    PcfGlyph g; // one pixel above the baseline, one below
    g.ascent = 1;
    g.w = 1;
    g.h = 2;
    g.px = {1, 1};
    PcfGlyph accented; // three pixels on the top row
    accented.ascent = 3;
    accented.w = 3;
    accented.h = 3;
    accented.px = {1, 1, 1, 0, 1, 0, 0, 1, 0};
    font.glyphs['g'] = g;
    font.glyphs[0xC9] = accented;
    EXPECT_EQ(baseline_row(font, 3), 2);
    EXPECT_EQ(render_glyph(g, 2, 8, 3), (std::vector<uint8_t>{0, 0x80, 0x80}));
}

TEST(Tables, MissingBoxIsHollow) {
    CellSize cell{4, 6, 4, 6};
    const auto box = missing_box(cell);
    ASSERT_EQ(box.size(), 12u);
    // 8 pixels wide: columns 1..6 on rows 1 and 4, the sides between.
    EXPECT_EQ(box[2], 0x7E);
    EXPECT_EQ(box[4], 0x42);
    EXPECT_EQ(box[8], 0x7E);
    EXPECT_EQ(box[0] | box[10], 0);
}
