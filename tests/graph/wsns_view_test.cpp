/*
 * Unit tests of the view's pure pieces: panel geometry and pixel rows, binning of a day, zoom and
 * scrolling, picking samples, text formatting and the node list. A day is a per-second buffer
 * binned into slots. At level L there are 450 × L slots of 192 / L seconds, and offset is the
 * first of the 450 visible slots. Level 1 shows the whole day at 192 s per column, and level 192
 * shows one second per column. Day builds such a buffer from (second, value) pairs and bins it at
 * level 1.
 */
#include "graph/wsns_view.h"
#include "tests/graph/wsnsdb_fixture.h"

#include <gtest/gtest.h>

using namespace WSnsView;
using wsnstest::msg;

namespace {

constexpr uint32_t SID = 0x8201ABCD;
constexpr int64_t DAY0 = 1706659200; // 2024-01-31 00:00:00 UTC

const Geometry G = Geometry::from_area({0, 40, 490, 400});

// A day loaded into the per-second buffer and binned at level 1.
struct Day {
    Bins b;
    // Each pair is (second of the day, value); msg makes them type-2 records of SID.
    explicit Day(std::initializer_list<std::pair<int, double>> rows) {
        b.load_day_begin(DAY0);
        for (auto [sec, v] : rows)
            b.raw_put(msg(SID, DAY0 + sec, v));
        b.preudo_reload();
    }
};

TEST(WSnsViewGeometry, RectanglesFromTheGraphArea) {
    EXPECT_EQ((std::array{G.upper.x, G.upper.y, G.upper.w, G.upper.h}), (std::array{36, 54, 450, 244}));
    EXPECT_EQ((std::array{G.lower.x, G.lower.y, G.lower.w, G.lower.h}), (std::array{36, 312, 450, 104}));
    // The scroll frame is one pixel larger than the track on each side: x 35 with width 452 around
    // x 36 with width 450.
    EXPECT_EQ((std::array{G.scroll.x, G.scroll.y, G.scroll.w, G.scroll.h}), (std::array{35, 430, 452, 10}));
    EXPECT_EQ((std::array{G.track.x, G.track.y, G.track.w, G.track.h}), (std::array{36, 431, 450, 8}));
}

TEST(WSnsViewGeometry, PixelRowsOfTheSeries) {
    // Temperature is mapped onto −10…40 °C, so 20 degrees is the fraction 0.6, giving row 152.
    EXPECT_EQ(plot_y(G.upper, (20.0 + 10) / 50), 152); // 20 degrees
    EXPECT_EQ(plot_y(G.upper, (21.0 + 10) / 50), 147);
    EXPECT_EQ(plot_y(G.upper, (22.0 + 10) / 50), 143);
    EXPECT_EQ(plot_y(G.upper, di_level(0) / 20.0), 116);
    EXPECT_EQ(plot_y(G.upper, di_level(15) / 20.0), 295);
    // Fractions outside 0…1 are clamped to the bottom row 295 and the top row 56.
    EXPECT_EQ(plot_y(G.upper, -3.0), 295);
    EXPECT_EQ(plot_y(G.upper, 7.0), 56);
    // Supply is placed over 2000–3600 mV, a range of 1600; 1900 mV clamps to the bottom row 413
    // like 2000 mV.
    const int vcc[][2] = {{3600, 314}, {3000, 352}, {2000, 413}, {1900, 413}};
    for (auto& c : vcc)
        EXPECT_EQ(plot_y_int(G.lower, c[0] - 2000, 1600), c[1]) << c[0];
    // LQI 100 of a range of 200 lands halfway between rows 314 and 413.
    EXPECT_EQ(plot_y_int(G.lower, 100, 200), 364); // LQI
    // Eleven horizontal grid rows run from 56 to 295, about 24 px apart.
    const int up[] = {56, 79, 103, 127, 151, 175, 199, 223, 247, 271, 295};
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(upper_grid_y(G.upper, i), up[i]) << i;
    // Five grid rows for the lower panel, from its top 314 to its bottom 413.
    const int low[] = {314, 338, 363, 388, 413};
    for (int j = 0; j <= 4; ++j)
        EXPECT_EQ(lower_grid_y(G.lower, j), low[j]) << j;
    // A set bit shows as L, with bit 0 as the first character: 1 gives LHHH.
    EXPECT_EQ(di_pattern(0), "HHHH");
    EXPECT_EQ(di_pattern(15), "LLLL");
    EXPECT_EQ(di_pattern(1), "LHHH");
}

TEST(WSnsViewBins, OneRecordAtNoonIsColumn225AndTwoInASlotAverage) {
    Day d({{43200, 20.0}});
    EXPECT_EQ(d.b.non_empty(), 1);
    EXPECT_EQ(d.b.count(225), 1u);
    EXPECT_EQ(G.upper.x + 225, 261);
    EXPECT_EQ(d.b.slot_time(0), DAY0);
    // Slot 225 starts at 225 × 192 = 43200 s.
    EXPECT_EQ(d.b.slot_time(225), DAY0 + 43200);
    // Slot 450 is the end of the day, one second after 86399.
    EXPECT_EQ(d.b.slot_time(450) - 1, DAY0 + 86399);

    Day two({{43200, 20.0}, {43201, 22.0}});
    // Seconds 43200 and 43201 both fall in slot 225 (both divide by 192 to 225), so the slot holds
    // their mean, 21.
    EXPECT_DOUBLE_EQ(*two.b.slot(225).value, 21.0);
    EXPECT_EQ(two.b.count(225), 2u);
    // At level 192 a slot is one second, so after rebinning each record has its own slot.
    two.b.set_level(192);
    two.b.preudo_reload();
    EXPECT_DOUBLE_EQ(*two.b.slot(43200).value, 20.0);
    EXPECT_DOUBLE_EQ(*two.b.slot(43201).value, 22.0);
}

TEST(WSnsViewBins, SameSecondKeepsTheLaterRowButBinsAverageBoth) {
    Bins b;
    b.load_day_begin(DAY0);
    b.raw_put(msg(SID, DAY0 + 100, 20.0));
    b.raw_put(msg(SID, DAY0 + 100, 22.0));
    b.preudo_reload();
    // The buffer holds one value per second, so the second write replaces the first and the slot
    // shows 22, not a mean.
    EXPECT_DOUBLE_EQ(*b.slot(0).value, 22.0);

    Bins live; // preview and live add records straight into the slots
    // 450 seconds over 450 slots: one second per slot.
    live.set_start_epoch_and_duration(DAY0, 450, 450);
    live.add_entry(msg(SID, DAY0 + 5, 20.0));
    live.add_entry(msg(SID, DAY0 + 5, 22.0));
    // Called after the last add_entry, before the slot values are read.
    live.finalize_entry();
    EXPECT_DOUBLE_EQ(*live.slot(5).value, 21.0);
    // A time equal to start + duration lies outside, like one before the start; add_entry returns
    // −1 for both.
    EXPECT_EQ(live.add_entry(msg(SID, DAY0 + 450, 1.0)), -1); // end exclusive
    EXPECT_EQ(live.add_entry(msg(SID, DAY0 - 1, 1.0)), -1);
}

TEST(WSnsViewBins, MaskAndDominantType) {
    Bins b;
    b.set_start_epoch_and_duration(DAY0, 86400, 450);
    SD a = msg(SID, DAY0 + 10, 1.0, 1);
    // With bits 28 and 24 set in val_dio, the mask gains M_MAGNET.
    a.val_dio = int32_t(1u << 28 | 1u << 24);
    SD c = msg(SID, DAY0 + 9000, 1.0, 6);
    c.value1 = 40;
    c.val_vcc_mv = 3000;
    b.add_entry(a);
    b.add_entry(c);
    b.finalize_entry();
    // The mask is the union over all records: a contributes M_VALUE and M_MAGNET, c adds M_VALUE1
    // and M_VCC.
    EXPECT_EQ(b.mask(), M_VALUE | M_VALUE1 | M_VCC | M_MAGNET);
    // With one record of each type, the expected dominant and visible type is 1.
    EXPECT_EQ(b.dominant_type(), 1);
    EXPECT_EQ(b.visible_type(), 1);
}

TEST(WSnsViewZoom, KeyboardZoomFromLevelOneKeepsNoonUnderColumn225) {
    Day d({{43200, 20.0}});
    // The level sequence of LEVELS after 1. The offset keeps noon's slot 225 × L under column 225,
    // so it is 225L − 225, e.g. 1800 − 225 = 1575 at level 8. The largest offset is 450L − 450.
    const int level[] = {2, 4, 8, 24, 48, 96, 192};
    const int offset[] = {225, 675, 1575, 5175, 10575, 21375, 42975};
    const int max_off[] = {450, 1350, 3150, 10350, 21150, 42750, 85950};
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(d.b.pseudo_scale_up(KEYBOARD), 1);
        EXPECT_EQ(d.b.level(), level[i]);
        EXPECT_EQ(d.b.slots(), 450 * level[i]);
        EXPECT_EQ(d.b.sec_per_slot(), 192 / level[i]);
        EXPECT_EQ(d.b.offset(), offset[i]) << level[i];
        EXPECT_EQ(d.b.slot_time(225), DAY0 + 43200) << level[i];
        // A huge offset is clamped to slots − 450.
        d.b.set_offset(1 << 30);
        EXPECT_EQ(d.b.offset(), max_off[i]);
        d.b.set_offset(offset[i]);
    }
    // 192 is the last level: the call returns 0 and leaves level and offset as they were.
    EXPECT_EQ(d.b.pseudo_scale_up(KEYBOARD), 0);
    EXPECT_EQ(d.b.level(), 192);
    EXPECT_EQ(d.b.offset(), 42975);
    EXPECT_EQ(d.b.pseudo_scale_down(KEYBOARD), 1);
    // Zooming out to 96 keeps noon at column 225: 225 × 96 − 225 = 21375.
    EXPECT_EQ(d.b.offset(), 21375);
    while (d.b.pseudo_scale_down(KEYBOARD)) {
    }
    EXPECT_EQ(d.b.level(), 1);
    EXPECT_EQ(d.b.offset(), 0);
    // At level 1 zooming out returns 0.
    EXPECT_EQ(d.b.pseudo_scale_down(0), 0);
}

TEST(WSnsViewZoom, WheelAnchorsAtThePointerColumnClamped) {
    // The argument is the pointer column. Going from level 1 to 2, slot c becomes 2c, so keeping
    // it under the pointer needs offset c; the column is clamped to 0…449 first, so 900 gives 449
    // and −5 gives 0.
    const int cases[][2] = {{0, 0}, {449, 449}, {900, 449}, {-5, 0}};
    for (auto& c : cases) {
        Day d({});
        d.b.pseudo_scale_up(c[0]);
        EXPECT_EQ(d.b.offset(), c[1]) << c[0];
    }
}

TEST(WSnsViewZoom, ThumbOnTheTrack) {
    Day d({});
    int x0 = 0, x1 = 0;
    // At level 1 the whole day is visible and there is no thumb.
    EXPECT_FALSE(d.b.thumb(G.track, x0, x1));
    d.b.pseudo_scale_up(KEYBOARD);
    ASSERT_TRUE(d.b.thumb(G.track, x0, x1));
    EXPECT_EQ(x0, 148);
    // Offset 225 of 900 slots starts the thumb at 36 + 450 × 225 / 900 = 148.5, reported as 148;
    // the end 373 is exclusive.
    EXPECT_EQ(x1, 373);
    d.b.set_level(192);
    d.b.preudo_reload();
    d.b.set_offset(85950);
    ASSERT_TRUE(d.b.thumb(G.track, x0, x1));
    // At the largest offset the thumb ends at the track's end, 36 + 450 = 486.
    EXPECT_EQ(x0, 483);
    EXPECT_EQ(x1, 486);
}

TEST(WSnsViewPick, DayPickReachAndBounds) {
    Day d({{43200, 20.0}, {86399, 5.0}});
    // Picking returns the second of the day and also sets pick_slot and picked.
    EXPECT_EQ(d.b.pick_day(225), 43200);
    EXPECT_EQ(d.b.pick_slot(), 225);
    EXPECT_DOUBLE_EQ(*d.b.picked().value, 20.0);
    EXPECT_EQ(d.b.pick_day(449), 86399); // 86208 + search, clipped at the day's end
    EXPECT_EQ(d.b.pick_day(450), -1);    // right of the panel
    EXPECT_EQ(d.b.pick_day(-1), -1);

    // A column's search reaches five slots minus one second past the column's start: 5 × 192 − 1 =
    // 959 at level 1, down to 5 × 1 − 1 = 4 at level 192.
    const int reach[] = {959, 479, 239, 119, 39, 19, 9, 4};
    Bins& b = d.b; // reused: a day buffer is large
    for (int i = 0; i < 8; ++i) {
        int L = LEVELS[i];
        for (int beyond = 0; beyond <= 1; ++beyond) {
            b.load_day_begin(DAY0);
            b.raw_put(msg(SID, DAY0 + 43200 + reach[i] + beyond, 1.0));
            b.set_level(L);
            b.preudo_reload();
            // Puts noon's slot under column 225 at level L: 43200 / (192 / L) − 225.
            b.set_offset(43200 / (192 / L) - 225);
            // One second beyond the reach finds nothing, and pick_sec shows that no pick is held.
            EXPECT_EQ(b.pick_day(225), beyond ? -1 : 43200 + reach[i]) << L;
            if (beyond) {
                EXPECT_EQ(b.pick_sec(), -1);
            }
        }
    }
}

TEST(WSnsViewPick, StepsWithTheKeysAndKeepsThePickVisible) {
    Day d({{100, 1.0}, {86399, 2.0}});
    // Each step goes to the next second that has a record.
    EXPECT_EQ(d.b.step_day(true), 100);
    EXPECT_EQ(d.b.step_day(true), 86399);
    // Nothing follows the last record: −1, and the pick stays where it was.
    EXPECT_EQ(d.b.step_day(true), -1);
    EXPECT_EQ(d.b.pick_sec(), 86399);

    Day e({{86399, 2.0}});
    e.b.set_level(192);
    e.b.preudo_reload();
    e.b.set_offset(85950);
    EXPECT_EQ(e.b.step_day(false), 86399); // starts at the last second, not past it

    struct {
        int level, offset, p, want;
    } adj[] = {{2, 0, 600, 225}, {2, 225, 50, 0}, {1, 0, 400, 0}, {2, 0, 100, 0}, {2, 450, 700, 450}};
    for (auto& c : adj) {
        // The second p × (192 / level) is the start of slot p, so the record lands exactly in that
        // slot.
        Day f({{c.p * (192 / c.level), 1.0}});
        f.b.set_level(c.level);
        f.b.preudo_reload();
        f.b.set_offset(c.offset);
        // Steps forward when the record lies at or after the offset, backward otherwise.
        f.b.step_day(c.p >= c.offset);
        EXPECT_EQ(f.b.offset(), c.want) << c.level << "/" << c.offset << " p " << c.p;
        EXPECT_EQ(f.b.pick_slot(), c.p);
    }
}

TEST(WSnsViewPick, LivePickOnlyInsideThePanelAndOfTheNode) {
    Bins b;
    b.set_start_epoch_and_duration(DAY0, 450, 450);
    b.add_entry(msg(SID, DAY0 + 10, 1.0));
    b.add_entry(msg(SID + 1, DAY0 + 20, 1.0));
    b.finalize_entry();
    // Column 14 reaches back to the record at second 10; column 15 no longer does.
    EXPECT_EQ(b.pick_live(14, SID), 10);
    EXPECT_EQ(b.pick_live(15, SID), -1);
    EXPECT_EQ(b.pick_live(20, SID), -1); // another node
    EXPECT_EQ(b.pick_live(500, SID), -1);
    EXPECT_EQ(b.pick_live(-3, SID), -1);
    b.pick_live(14, SID);
    // The only record of SID is the picked one, so no step finds another in either direction.
    EXPECT_EQ(b.step_live(true, SID), -1);
    EXPECT_EQ(b.step_live(false, SID), -1);
}

TEST(WSnsViewText, PrintDouble) {
    struct {
        std::optional<double> v;
        const char* want;
    } cases[] = {{3.14159, "   3.141"},  {1234.5, " 1234.50"},   {0.0, "   0.000"},
                 {-0.005, "-0.005000"},  {12345678, " 1.2e+07"}, {123456, "  123456"},
                 {99999.99, " 99999.9"}, {1e-6, " 1.0e-06"},     {std::nullopt, " ---.---"},
                 {-21.5, "- 21.500"},    {3e9, " 3.0e+09"}};
    for (auto& c : cases)
        EXPECT_EQ(print_double(c.v), c.want) << c.want;
}

TEST(WSnsViewText, CsvNumbers) {
    struct {
        double v;
        const char* want;
    } cases[] = {{21.5, "21.500"},
                 {-3.25, "-3.250"},
                 {1234.5, "1234.50"},
                 {0.0, "0.0"},
                 {-0.0, "0.0"},
                 {123456.7, "123456"},
                 {12345.67, "12345.6"},
                 {1234567.8, "1234567"},
                 {12345678.0, "1.234568e+07"},
                 {0.25, "0.250000"},
                 {0.26, "0.260000"},
                 {0.4, "0.400000"},
                 {0.001, "0.001000"},
                 {0.0001, "1.000000e-04"},
                 {1e10, "1.000000e+10"},
                 {-0.5, "-0.500000"}};
    for (auto& c : cases)
        EXPECT_EQ(csv_real(c.v), c.want) << c.want;
}

TEST(WSnsViewText, AgesOfTheNodeList) {
    struct {
        int64_t age;
        const wchar_t *en, *jp;
    } cases[] = {{5, L"\033[31mNEW!\033[130m", nullptr},
                 {15, L"\033[35mNEW!\033[130m", nullptr},
                 {45, L"\033[37mNEW!\033[130m", nullptr},
                 {59, L"\033[37mNEW!\033[130m", nullptr},
                 {60, L"1m", L"1分前"},
                 {89, L"1m", nullptr},
                 {90, L"2m", nullptr},
                 {3599, L"60m", nullptr},
                 {3600, L"1h", L"1時間前"},
                 {9000, L"3h", nullptr},
                 {86399, L"24h", nullptr},
                 {86400, L"1d", L"1日前"},
                 {133200, L"2d", nullptr},
                 {100000000, L"999d", nullptr}};
    for (auto& c : cases) {
        EXPECT_EQ(age_text(c.age, true), c.en) << c.age;
        // Japanese text is checked only where a case gives it, and for the NEW! cases, which match
        // English.
        if (c.age < 60 || c.jp) {
            EXPECT_EQ(age_text(c.age, false), c.jp ? c.jp : c.en) << c.age;
        }
    }
}

TEST(WSnsViewText, NodeLines) {
    SD d = msg(0x82000060, 0, 1.0, 6);
    d.lid = 6;
    d.val_vcc_mv = 3050;
    // With a LID the line shows it as three digits and only the low four hex digits of the sid.
    EXPECT_EQ(node_line_std(d), "LUM/006,0060");
    EXPECT_EQ(node_line_std2(d), "LUM/006,82000060/3050");
    d.lid.reset();
    d.val_vcc_mv.reset();
    EXPECT_EQ(node_line_std(d), "LUM/82000060");
    // Missing LID shows as dashes and missing supply as a right-aligned 0.
    EXPECT_EQ(node_line_std2(d), "LUM/---,82000060/   0");
    d.pkt_type = 259;
    EXPECT_STREQ(type_mark(d.pkt_type), "UNK");
    EXPECT_STREQ(type_mark(257), "OWV");
    // The escape and delete characters become spaces; the other characters stay.
    EXPECT_EQ(safe_desc(L"a\033[2Jb\x7f"), L"a [2Jb ");
}

} // namespace

namespace {

TEST(WSnsViewText, SideTextOfThePickedSample) {
    wsnstest::TzScope tz("UTC");
    SD d = msg(SID, DAY0 + 43200, 20.0, 2);
    d.ts_msec = 7;
    d.lqi = 100;
    d.value1 = 45.0;
    auto l = pick_info_lines(d, true);
    // Absent fields print as dashes; ts_msec 7 appears as the .007 after the time.
    const wchar_t* want[] = {L"[    Sensor Info     ]", L"  TS:12:00:00.007", L" SEQ: ----- LQI: 100",
                             L" LID: --- TYP: 2",       L" VCC: ----",        L" (  20.000,   45.000",
                             L"   ---.---,  ---.---)",  L" DIO: ----",        L" EV: ---"};
    ASSERT_EQ(l.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(l[i], want[i]) << i;
    EXPECT_EQ(pick_info_lines(d, false)[0], L"[    センサー情報    ]");
}

TEST(WSnsViewNodes, DisplayAndSortCyclesAndStableOrder) {
    NodeList n;
    const int64_t now = DAY0 + 1000;
    SD a = msg(0x82000060, now - 5, 1.0, 6), b = msg(0x82000010, now - 90, 1.0, 1),
       c = msg(0x82000020, now - 5, 1.0, 2);
    a.lid = 6;
    b.lid = 1;
    c.lid = 1;
    std::wstring desc = L"Hall\033[2J";
    // Only node a gets a description; the others show "-no desc--" in name mode.
    n.update(a, &desc);
    n.update(b);
    n.update(c);
    n.sort();
    auto sids = [&] {
        std::vector<uint32_t> v;
        for (auto& e : n.entries())
            v.push_back(*e.last.sid);
        return v;
    };
    EXPECT_EQ(sids(), (std::vector<uint32_t>{0x82000060, 0x82000020, 0x82000010})); // newest first, ties kept
    // 5 s old gives the red NEW!; node b, 90 s old, shows 2m.
    EXPECT_EQ(n.line(0, now, true, 24), L"LUM/006,0060 \033[31mNEW!\033[130m");
    EXPECT_EQ(n.line(2, now, true, 24), L"MAG/001,0010 2m");
    // The first cycle switches to the name display.
    n.cycle_disp();
    EXPECT_STREQ(n.disp_label(true), L"[Name]");
    EXPECT_EQ(n.line(0, now, true, 24), L"LUM Hall [2J"); // control characters shown as spaces
    EXPECT_EQ(n.line(1, now, true, 24), L"AMB -no desc--");
    n.cycle_disp();
    // The second cycle shows the long form with the full sid and supply.
    EXPECT_EQ(n.line(2, now, true, 24), L"MAG/001,82000010/   0");
    n.cycle_disp();
    // The third cycle is back at the standard display.
    EXPECT_EQ(n.disp(), NodeList::STD);

    n.cycle_key(); // LID, descending: 6 first, the two 1s in their order
    EXPECT_EQ(sids(), (std::vector<uint32_t>{0x82000060, 0x82000020, 0x82000010}));
    // Ascending order puts the two LID-1 nodes first, still in their earlier order, then LID 6.
    n.toggle_dir();
    EXPECT_STREQ(n.dir_label(), L"↑");
    EXPECT_EQ(sids(), (std::vector<uint32_t>{0x82000020, 0x82000010, 0x82000060}));
    // The next key orders these three by sid, ascending.
    n.cycle_key();
    EXPECT_EQ(sids(), (std::vector<uint32_t>{0x82000010, 0x82000020, 0x82000060}));
    for (int i = 0; i < 3; ++i)
        n.cycle_key();
    EXPECT_EQ(n.key(), NodeList::K_PKT_TIME);
    EXPECT_STREQ(n.key_label(false), L"[PktT]");
    // An update for a known sid returns false here and adds no entry.
    EXPECT_FALSE(n.update(a));
    EXPECT_EQ(n.entries().size(), 3u);
}

} // namespace
