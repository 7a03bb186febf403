/*
 * Checks the terminal model's starting state, and how plain text with CR LF fills rows, moves the
 * cursor and marks rows dirty.
 */
#include "term_fixture.h"

#include <gtest/gtest.h>

using orbtest::feed;
using orbtest::ModelTerm;
using orbtest::row_text;

TEST(TermModel, FreshTerminalIsEmptyAndClean) {
    ModelTerm t(80, 24);
    EXPECT_EQ(t.get_cols(), 80);
    EXPECT_EQ(t.get_rows(), 24);
    EXPECT_EQ(t.get_cursor_x(), 0);
    EXPECT_EQ(t.get_cursor_y(), 0);
    EXPECT_EQ(t.get_dirty_rows(), 0u);
    for (int r = 0; r < 24; ++r)
        EXPECT_EQ(t.line(r).len, 0);
}

TEST(TermModel, TextAndLineEnds) {
    ModelTerm t(10, 3);
    feed(t, "ab\r\ncd");
    EXPECT_EQ(row_text(t, 0), "ab");
    EXPECT_EQ(row_text(t, 1), "cd");
    EXPECT_EQ(t.get_cursor_y(), 1);
    EXPECT_EQ(t.get_cursor_x(), 2);
    // One bit per row: rows 0 and 1.
    EXPECT_EQ(t.get_dirty_rows(), 0b11u);
}
