// The graph area with the demo data, compared with a reviewed picture kept beside this file
// (accel_golden.png). To accept a deliberate change: ORB_UPDATE_GOLDEN=1, then look at it.
#include "core/appdefs.h"
#include "fonts/fontdef.h"
#include "graph/accel_fifo.h"
#include "tests/term/draw_png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kGolden = "accel_golden.png"; // tests run in this folder

// Switches to language 1 and a fresh 14-pixel font set, draws 512 demo samples on a 640×480
// device, then puts back the saved language and clears the fonts so other tests do not see them.
orbtest::Picture render_demo_frame() {
    const int saved = ORB::g_lang;
    ORB::g_lang = 1;
    ORBFONT::clear_fonts();
    ORBFONT::createFontMP12_std(14, 0, 0, 0);
    ORBARD::M5Stack dev(640, 480);
    ORB::AccelFifo f;
    f.logging = false;
    const int slot = f.locate_data_buffer(ORB::AccelFifo::DEMO_ID, true).first;
    for (int i = 0; i < 512; ++i) {
        f.slots[size_t(slot)]->history.push_force(ORB::AccelFifo::demo_sample(i, 20000));
        ++f.slots[size_t(slot)]->total;
    }
    f.zoom = 1;
    f.draw(dev, &ORBFONT::queryFont(14), 0x5806, 26000);
    ORBFONT::clear_fonts();
    ORB::g_lang = saved;

    const auto& g = f.geo;
    orbtest::Picture pic;
    pic.w = g.w;
    pic.h = g.h;
    pic.rgba.resize(size_t(pic.w * pic.h * 4));
    for (int y = 0; y < g.h; ++y)
        std::memcpy(&pic.rgba[size_t(y * g.w * 4)], dev.Lcd.get_pixels() + (g.y + y) * 640 + g.x,
                    size_t(g.w * 4));
    return pic;
}

uint32_t checksum(const orbtest::Picture& p) {
    // A CRC-32 over the RGBA bytes; the sizes are checked first, so only equal-sized pictures get
    // this far.
    return uint32_t(crc32(0, p.rgba.data(), uInt(p.rgba.size())));
}

} // namespace

TEST(AccelGolden, DemoFrameMatchesTheReviewedOne) {
    const orbtest::Picture got = render_demo_frame();
    // Only a value starting with '1' rewrites the reference picture, and the test is then skipped
    // instead of compared.
    if (const char* u = std::getenv("ORB_UPDATE_GOLDEN"); u && *u == '1') {
        ASSERT_TRUE(orbtest::write_png(kGolden, got));
        GTEST_SKIP() << "wrote " << kGolden << ": review it before committing";
    }
    orbtest::Picture want;
    ASSERT_TRUE(orbtest::read_png(kGolden, want)) << kGolden;
    ASSERT_EQ(want.w, got.w);
    ASSERT_EQ(want.h, got.h);
    if (checksum(got) != checksum(want)) {
        // On a mismatch, this run's picture is saved to the test temp folder, so it can be viewed
        // next to the reference one.
        const std::string actual = ::testing::TempDir() + "accel_golden_actual.png";
        orbtest::write_png(actual, got);
        FAIL() << "picture checksum " << std::hex << checksum(got) << " differs from the reviewed "
               << checksum(want) << "; this run's picture: " << actual;
    }
}
