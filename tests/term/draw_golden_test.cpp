// A whole terminal drawn into a picture, compared with a reviewed picture kept beside this
// file (draw_golden.png). To accept a deliberate change: ORB_UPDATE_GOLDEN=1 and look at it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "term/m5_console.h"
#include "tests/term/draw_png.h"

namespace {

constexpr const char* kGolden = "draw_golden.png"; // tests run in this folder

// Draws a fixed scene into a 336 × 144 picture. The top terminal is 40 × 6 with font 1, shows
// ASCII, kana, kanji, colours and attributes, and uses cursor mode 1; the bottom one is 64 × 2
// with font 2. Fonts are cleared at the end so later tests in the process start without them.
orbtest::Picture render_scene() {
    ORBFONT::clear_fonts();
    ORBFONT::createFontShinonome16_full(1, 0, 0, 0);
    ORBFONT::createFontMP12_std(2, 2, 0, 0);
    ORBARD::M5Stack dev(336, 144);
    dev.Lcd.fillScreen(ORBARD::RGBA::from565(0x4208)); // grey frame shows the margins
    ORBARD::ORBTerm_M5_Console t(40, 6, ORBARD::Rect{8, 8, 320, 96}, &dev);
    const char* text =
        "ASCII: Hello, world! {0123} <~|_>\r\n"
        "\xE3\x81\x8B\xE3\x81\xAA: \xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA "  // かな: ひらがな
        "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A "                            // カタカナ
        "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85\r\n"                         // ｶﾀｶﾅ
        "\xE6\xBC\xA2\xE5\xAD\x97: \xE8\xA1\xA8\xE7\xA4\xBA \xE8\xA8\xAD\xE5\xAE\x9A " // 漢字: 表示 設定
        "\xE7\xB5\x82\xE4\xBA\x86 \xE2\x91\xA0 \xE2\x96\xA0\r\n"                       // 終了 ① ■
        "\033[31mred \033[32mgreen \033[33myellow \033[34mblue \033[35mmag \033[36mcyan\033[0m\r\n"
        "\033[1mbold\033[0m \033[4munder\033[0m \033[7mreverse\033[0m \033[30;43m\xE9\xBB\x84\033[0m "
        "\033[41mbg\033[0m caf\xC3\xA9\r\n"
        "cursor>";
    for (const char* p = text; *p; ++p)
        t(*p);
    t.set_cursor_mode(1);
    t.refresh();
    // A second terminal below with another font and line gaps.
    ORBARD::ORBTerm_M5_Console small(64, 2, ORBARD::Rect{8, 108, 320, 30}, &dev);
    small.set_font(2);
    const char* text2 = "M+ 12: \xE8\xA8\xAD\xE5\xAE\x9A OK \033[32mgreen\033[0m";
    for (const char* p = text2; *p; ++p)
        small(*p);
    small.refresh();
    ORBFONT::clear_fonts();

    orbtest::Picture pic;
    pic.w = dev.Lcd.get_width();
    pic.h = dev.Lcd.get_height();
    // The buffer is sized at 4 bytes per pixel before the raw copy from the picture.
    pic.rgba.resize(size_t(pic.w * pic.h * 4));
    std::memcpy(pic.rgba.data(), dev.Lcd.get_pixels(), pic.rgba.size());
    return pic;
}

// CRC-32 of the raw RGBA bytes. Comparing checksums keeps the failure message short, and any
// single changed byte changes the value.
uint32_t checksum(const orbtest::Picture& p) {
    return uint32_t(crc32(0, p.rgba.data(), uInt(p.rgba.size())));
}

} // namespace

TEST(DrawGolden, TerminalPictureMatchesTheReviewedOne) {
    const orbtest::Picture got = render_scene();
    // Only a value starting with '1' rewrites the reference. The test then skips, so a freshly
    // written picture is never counted as a passing check.
    if (const char* u = std::getenv("ORB_UPDATE_GOLDEN"); u && *u == '1') {
        ASSERT_TRUE(orbtest::write_png(kGolden, got));
        GTEST_SKIP() << "wrote " << kGolden << ": review it before committing";
    }
    orbtest::Picture want;
    // A missing or unreadable reference fails here, and a size mismatch fails before any checksum
    // is taken.
    ASSERT_TRUE(orbtest::read_png(kGolden, want)) << kGolden;
    ASSERT_EQ(want.w, got.w);
    ASSERT_EQ(want.h, got.h);
    if (checksum(got) != checksum(want)) {
        // On a mismatch this run's picture is saved in the test temporary folder so it can be
        // viewed beside the reference.
        const std::string actual = ::testing::TempDir() + "draw_golden_actual.png";
        orbtest::write_png(actual, got);
        FAIL() << "picture checksum " << std::hex << checksum(got) << " differs from the reviewed "
               << checksum(want) << "; this run's picture: " << actual;
    }
}
