/*
 * Checks the application change table and launch texts. For each requested id and option, APP_MGR
 * must end with a current entry and a reported cur_id. query_app_launch_message must give the
 * short or long text in the language chosen by g_lang, or an empty string.
 */
#include "screens/app_table.h"
#include "settings/engine/orbnvm.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

using namespace ORB;

// Columns: requested id, id current before, option, the expected app_id of the entry, and the
// cur_id after the change. Requests for 6 or 9 from 3, and for -1, end on 0. Id 11 keeps cur_id
// 11, but its entry reports app_id -1.
TEST(ChangeTable, IdsAndReturnedValues) {
    orbtest::TempDir dir; // the settings screen opens the settings file
    ORBNVM::set_file_path((dir.path() / "t.sav").string());
    struct {
        int next, current, option;
        int app_id, returned;
    } cases[] = {
        {1, 0, 0, 1, 1},      {2, 0, 3, 2, 2}, {3, 0, -1, 3, 3},   {4, 0, -1, 4, 4},   {5, 0, 0, 5, 5},
        {7, 1, 0x1001, 7, 7}, {8, 0, 0, 8, 8}, {10, 0, 0, 10, 10}, {11, 5, 0, -1, 11}, {12, 0, 0, 12, 12},
        {6, 3, 0, 0, 0},      {9, 3, 0, 0, 0}, {-1, 1, 1, 0, 0},
    };
    for (auto& c : cases) {
        // A fresh manager for each row, so no pending request or current id carries over between
        // cases.
        APP_MGR mgr;
        mgr.change_fn = s_change_app;
        mgr.cur_id = c.current;
        mgr.request(c.next, c.option);
        mgr.change_if_pending();
        EXPECT_EQ(mgr.cur_id, c.returned) << "next " << c.next;
        ASSERT_TRUE(mgr.current());
        EXPECT_EQ(mgr.current()->app_id, c.app_id) << "next " << c.next;
        EXPECT_EQ(mgr.next_id, 0);
    }
    ORBNVM::set_file_path("");
}

TEST(ChangeTable, LaunchMessages) {
    // g_lang is global, so it is restored at the end. Language 1 gives English texts. Id 6, id 0
    // and language 2 give empty strings, and passing false gives a longer description.
    int saved = g_lang;
    g_lang = 1;
    EXPECT_STREQ(query_app_launch_message(1, true), L"Terminal (SERIAL In/Out)");
    EXPECT_STREQ(query_app_launch_message(2, true), L"Std App Viewer");
    EXPECT_STREQ(query_app_launch_message(5, true), L"Commander (send an order to a child device)");
    EXPECT_EQ(std::wstring(query_app_launch_message(5, false)).rfind(L"Commander will send an order", 0), 0u);
    EXPECT_STREQ(query_app_launch_message(6, true), L"");
    EXPECT_STREQ(query_app_launch_message(0, false), L"");
    g_lang = 2;
    EXPECT_STREQ(query_app_launch_message(1, true), L"");
    g_lang = saved;
}
