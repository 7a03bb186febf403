/*
 * Checks the font registry: unknown ids resolve to defaultFont, which queryFont restores to its
 * 6×8 one-glyph form, and registering an id again reuses its slot. Only FONT_SLOTS ids fit before
 * creation falls back to defaultFont, and id 0 is never stored. Every test clears the registry
 * before and after so registrations do not carry over.
 */
#include <gtest/gtest.h>

#include "fonts/fontdef.h"

using namespace ORBFONT;

namespace {

class Registry : public ::testing::Test {
  protected:
    void SetUp() override { clear_fonts(); }
    void TearDown() override { clear_fonts(); }
};

} // namespace

TEST_F(Registry, UnknownIdsGiveTheDefaultFont) {
    for (uint8_t id : {0, 1, 200}) {
        const FontDef& f = queryFont(id);
        EXPECT_EQ(&f, &defaultFont);
        EXPECT_EQ(f.id, 0);
        EXPECT_EQ(f.no_glyphs, 1);
        EXPECT_EQ(f.width, 6);
        EXPECT_EQ(f.height, 8);
        EXPECT_STREQ(f.name, "(default)");
    }
}

TEST_F(Registry, DefaultFontRepairsItself) {
    // Spoils the default font so that the next lookup of an unregistered id must restore it.
    defaultFont.width = 0;
    defaultFont.no_glyphs = 0;
    const FontDef& f = queryFont(9);
    EXPECT_EQ(f.width, 6);
    EXPECT_EQ(f.no_glyphs, 1);
}

TEST_F(Registry, ReRegisteringAnIdReusesItsSlot) {
    // Both creations use id 5, so the second rewrites the same FontDef and the first reference now
    // sees 14-row values.
    FontDef& a = createFontMP10_std(5, 0, 0, 0);
    FontDef& b = createFontShinonome14_std(5, 2, 0, 0);
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(&queryFont(5), &b);
    EXPECT_EQ(b.height, 14);
    EXPECT_EQ(b.line_gap, 2);
    // _queryFont gives a pointer, nullptr for an id with no slot.
    EXPECT_EQ(_queryFont(5), &b);
}

TEST_F(Registry, ThirtyTwoSlotsThenTheDefault) {
    // Ids 1 to FONT_SLOTS fill every slot.
    for (int id = 1; id <= FONT_SLOTS; ++id) {
        FontDef& f = createFontLcd8x6(uint8_t(id), 0, 0, 0);
        ASSERT_EQ(f.id, id);
    }
    EXPECT_EQ(_queryFont(100), nullptr);
    FontDef& full = createFontLcd8x6(100, 0, 0, 0);
    EXPECT_EQ(&full, &defaultFont);
    EXPECT_EQ(&queryFont(100), &defaultFont);
    // A registered id can still be replaced.
    EXPECT_EQ(createFontMP12_mini(FONT_SLOTS, 0, 0, 0).height, 12);
}

TEST_F(Registry, IdZeroIsNeverRegistered) {
    // Creating with id 0 hands back defaultFont and leaves its glyph count at 1.
    EXPECT_EQ(&createFontMP12_mini(0, 0, 0, 0), &defaultFont);
    EXPECT_EQ(defaultFont.no_glyphs, 1);
}
