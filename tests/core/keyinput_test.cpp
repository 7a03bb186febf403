/*
 * These tests check that mouse and wheel codes pack and unpack their values with signs intact, and
 * that KeyInput drops its oldest entry when full.
 */
#include "core/keyinput.h"

#include <gtest/gtest.h>

using namespace ORBCUI;

TEST(KeyCodes, MousePositionRoundTripsWithSign) {
    struct {
        int x, y;
    } cases[] = {{160, 120}, {0, 0}, {639, 479}, {-5, -1}, {-2048, 2047}};
    for (auto c : cases) {
        int code = mouse_code(MOUSE_UP, c.x, c.y);
        EXPECT_EQ(mouse_kind(code), MOUSE_UP);
        EXPECT_EQ(mouse_x(code), c.x);
        EXPECT_EQ(mouse_y(code), c.y);
    }
    // The exact packed value is checked so that any change to the bit layout fails here.
    EXPECT_EQ(uint32_t(mouse_code(MOUSE_DOWN, 160, 120)), 0x810780A0u);
    EXPECT_EQ(wheel_amount(wheel_code(-3)), -3);
}

TEST(KeyInput, DropsOldestWhenFull) {
    // With capacity 3, pushing 1 to 4 loses 1, the oldest value.
    KeyInput k(3);
    for (int i = 1; i <= 4; ++i)
        k.push(i);
    EXPECT_EQ(k.get_a_byte(), 2);
    EXPECT_EQ(k.get_a_byte(), 3);
    EXPECT_EQ(k.get_a_byte(), 4);
    EXPECT_EQ(k.get_a_byte(), -1);
}
