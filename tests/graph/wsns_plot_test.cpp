/*
 * Draws graphs into an emulated M5Stack screen and checks pixel colours at positions derived from
 * the geometry. Pic fills its Bins with a UTC day starting at DAY0 and calls plot_graph with the
 * Geometry G. It then reads pixels back, and save writes the whole screen as a PPM when
 * WSNS_PLOT_PPM is set. In the upper panel x 36 is column 0, so noon's column 225 is x 261, and 20
 * degrees is row 152.
 */
#include "graph/wsns_plot.h"
#include "tests/graph/wsnsdb_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace WSnsView;
using ORBARD::RGBA;
using wsnstest::msg;

namespace {

constexpr uint32_t SID = 0x8201ABCD;
constexpr int64_t DAY0 = 1706659200; // 2024-01-31 00:00:00 UTC
// The area's top-left corner is (0, 40); the panel, scroll and track rectangles derived from it
// are checked in the view tests.
const Geometry G = Geometry::from_area({0, 40, 490, 400});
const RGBA RED = RGBA::from565(colour::RED), RED_L = RGBA::from565(colour::RED_L),
           GREEN = RGBA::from565(colour::GREEN);

// A bare picture with the graph's fonts; WSNS_PLOT_PPM=<dir> keeps each picture for a look.
struct Pic {
    // Declared first, so the zone is set before the other members are built and stays set for the
    // Pic's whole life.
    wsnstest::TzScope tz{"UTC"};
    ORBARD::M5Stack dev;
    const ORBFONT::FontDef& font = ORBFONT::createFontMP12_std(14, 0, 0, 0);
    const ORBFONT::FontDef& hover = ORBFONT::createFontMP10_std(16, 0, 0, 0);
    Bins b;

    // en chooses the label language, as the "hover_jp" picture taken with false shows; the final
    // false asks for the full graph, not the preview.
    bool plot(int px = 0, int py = 0, bool en = true) {
        PlotCtx c{dev, font, hover, en, px, py};
        return plot_graph(b, G, c, false);
    }
    RGBA at(int x, int y) const { return dev.Lcd.get_pixel(x, y); }
    // Both corners are inclusive, so a row from 262 to 485 holds 224 pixels.
    int count(RGBA c, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += at(x, y) == c;
        return n;
    }
    // Writes all 640 × 480 pixels as binary RGB, not just the graph area; nothing is written
    // without the variable.
    void save(const char* name) const {
        const char* dir = std::getenv("WSNS_PLOT_PPM");
        if (!dir) return;
        std::ofstream f(std::string(dir) + "/" + name + ".ppm", std::ios::binary);
        f << "P6\n640 480\n255\n";
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                RGBA p = at(x, y);
                f << char(p.r) << char(p.g) << char(p.b);
            }
    }
    // Fills the per-second buffer of the day at DAY0, then bins it at the current level.
    void day(std::initializer_list<SD> rows) {
        b.load_day_begin(DAY0);
        for (const SD& d : rows)
            b.raw_put(d);
        b.preudo_reload();
    }
};

// A type-2 record: value is temperature, value1 humidity and value2 illuminance, which is absent
// unless given; supply 3000 mV and LQI 100 are fixed.
SD env(int sec, double t, std::optional<double> hum = 45.0, std::optional<double> lux = std::nullopt) {
    SD d = msg(SID, DAY0 + sec, t, 2);
    d.value1 = hum;
    d.value2 = lux;
    d.val_vcc_mv = 3000;
    d.lqi = 100;
    return d;
}

TEST(WSnsPlot, OneRecordAtNoonIsOnePointAndALightLineToTheEnd) {
    Pic p;
    p.day({env(43200, 20.0)});
    p.plot();
    p.save("noon");
    EXPECT_EQ(p.at(50, 60), colour::BG);
    // The record sits at x 36 + 225 = 261 and row 152, the row of 20 degrees.
    EXPECT_EQ(p.at(261, 152), RED);
    // The light pixels directly above and below the point are part of the light trace.
    EXPECT_EQ(p.at(261, 151), RED_L);
    EXPECT_EQ(p.at(261, 153), RED_L);
    // From the next column through x 485, the panel's last column (36 + 450 − 1), the light line
    // fills every pixel of row 152.
    EXPECT_EQ(p.count(RED_L, 262, 152, 485, 152), 485 - 262 + 1);
    EXPECT_EQ(p.count(RED, 36, 55, 485, 296), 1);           // one temperature point
    EXPECT_EQ(p.at(261, 352), RED);                         // 3000 mV
    EXPECT_EQ(p.at(261, 364), RGBA::from565(colour::GREY)); // LQI 100
    EXPECT_EQ(p.count(GREEN, 0, 40, 489, 439), 0);          // no illuminance: no green trace or legend
    // One pixel left of and above the upper panel's corner (36, 54).
    EXPECT_EQ(p.at(35, 53), colour::FRAME);
    // Row 100 is no horizontal grid row, so this is the vertical line at column 75: 75 × 192 s = 4
    // h into the day.
    EXPECT_EQ(p.at(111, 100), colour::GRID);
    // Time labels below the lower panel, left, centre and right.
    RGBA grey = RGBA::from565(colour::GREY);
    // Left label spans x 36–83, the centre one is around x 261, and the right one ends at 485; the
    // gap between them stays empty.
    EXPECT_GT(p.count(grey, 36, 417, 83, 430), 0);
    EXPECT_GT(p.count(grey, 237, 417, 284, 430), 0);
    EXPECT_GT(p.count(grey, 438, 417, 485, 430), 0);
    EXPECT_EQ(p.count(grey, 86, 417, 230, 430), 0);
    EXPECT_EQ(p.count(colour::THUMB, 0, 430, 489, 439), 0); // no scroll bar at level 1
}

TEST(WSnsPlot, IlluminanceOnlyWithItsBitAndNothingUpperForOtherTypes) {
    Pic p;
    p.day({env(43200, 20.0, 45.0, 1000.0)});
    p.plot();
    EXPECT_GT(p.count(GREEN, 36, 55, 485, 296), 0);
    // The legend sits in the strip above the upper panel, rows 40 to 53.
    EXPECT_GT(p.count(GREEN, 300, 40, 489, 53), 0); // "Lumi[lx]"

    // A type-259 record carrying value and value1, which the upper panel does not draw for this
    // type.
    SD u = msg(SID, DAY0 + 43200, 1.0, 259);
    u.value1 = 2.0;
    u.val_vcc_mv = 3000;
    p.day({u});
    // Picks noon so that the plot below would have a sample for a hover box.
    p.b.pick_day(225);
    p.plot(261, 150);
    p.save("type259");
    for (RGBA c : {RED, RGBA::from565(colour::BLUE), GREEN})
        EXPECT_EQ(p.count(c, 36, 55, 485, 296), 0);
    EXPECT_EQ(p.count(colour::PICK, 262, 55, 489, 296), 0); // no hover box
    EXPECT_EQ(p.at(261, 352), RED);                         // the lower panel still shows
}

TEST(WSnsPlot, HoverBoxAndThumb) {
    Pic p;
    p.day({env(43200, 20.0), env(43300, 22.0)});
    // The pick returns the second of the day, 43200 for column 225.
    ASSERT_EQ(p.b.pick_day(225), 43200);
    EXPECT_TRUE(p.plot(261, 150));
    p.save("hover");
    EXPECT_EQ(p.at(271, 160), colour::PICK);        // box corner 10 px right of and below the pick
    EXPECT_EQ(p.at(261, 100), colour::PICK);        // the pick line
    EXPECT_GT(p.count(RED, 273, 162, 330, 172), 0); // "Te:20.00"
    // With Japanese labels the box keeps the same corner.
    p.plot(261, 150, false);
    p.save("hover_jp");
    EXPECT_EQ(p.at(271, 160), colour::PICK);

    // At level 2 there are 900 slots and noon stays under column 225, so offset 225 shows slots
    // 225–674: the thumb is the middle half of the track, x 148 to 372 inclusive.
    p.b.pseudo_scale_up(KEYBOARD);
    p.plot();
    EXPECT_EQ(p.at(148, 434), colour::THUMB);
    EXPECT_EQ(p.at(372, 434), colour::THUMB);
    EXPECT_EQ(p.at(147, 434), colour::TRACK);
    EXPECT_EQ(p.at(373, 434), colour::TRACK);
    // The scroll frame is one pixel left of and above the track.
    EXPECT_EQ(p.at(35, 430), colour::SCROLL_FRAME);
}

TEST(WSnsPlot, PreviewShowsTheTracesOnTheBareFrame) {
    Pic p;
    p.day({env(43200, 20.0)});
    // A pick position is passed, yet the preview draws no pick line or box.
    PlotCtx c{p.dev, p.font, p.hover, true, 261, 152};
    // true selects the preview, which returns false here.
    EXPECT_FALSE(plot_graph(p.b, G, c, true));
    p.save("preview");
    EXPECT_EQ(p.at(50, 60), colour::BG_PREVIEW);
    EXPECT_EQ(p.at(261, 152), RED);
    // The light line still reaches the panel's last column.
    EXPECT_EQ(p.at(485, 152), RED_L);
    EXPECT_EQ(p.at(261, 352), RED);                // supply
    EXPECT_EQ(p.at(111, 100), colour::BG_PREVIEW); // no grid, labels or legends
    EXPECT_EQ(p.count(RGBA::from565(colour::GREY), 36, 417, 485, 430), 0);
    EXPECT_EQ(p.count(colour::PICK, 0, 40, 489, 439), 0);
}

TEST(WSnsPlot, EmptyFrameShowsItsNotice) {
    Pic p;
    p.day({});
    EXPECT_FALSE(p.plot(300, 200, false));
    p.save("empty");
    // Grey text of the notice in the middle of the frame.
    EXPECT_GT(p.count(RGBA::from565(colour::GREY), 48, 160, 485, 190), 0);
    EXPECT_EQ(p.at(35, 53), colour::BG); // no panel frames
}

} // namespace
