// The settings menu as the user sees it: keys in, terminal rows out.
#include "menu_fixture.h"
#include "util/rgb565.h"

#include <filesystem>

#include <algorithm>

using namespace stgtest;

namespace {

using Rows = std::vector<std::string>;

// Takes n rows starting at row from; the caller must keep from + n within the row count.
Rows slice(const Rows& r, int from, int n) { return Rows(r.begin() + from, r.begin() + from + n); }

TEST_F(MenuTest, RootMenuListsSlotsThenMenus) {
    start();
    EXPECT_EQ(title.row(0), "[Settings Menu]");
    EXPECT_EQ(slice(term.rows(), 0, 12),
              (Rows{"", "0: Common", "1:  Terminal", "2:  Std App Viewer", "3:  Graph Viewer(Accl, Sensors)",
                    "4:  Simple monitor (KIP/LUMO/Ravavaz)", "5:  Commander", "6:  Wrt Firmware",
                    "7:  Interactive settings mode", "8: Save Data Utils(Dump/Erase)", "9: Info", ""}));
    EXPECT_EQ(term.row(12), " [ESC]:Back");
    EXPECT_TRUE(term.row_is_reverse(1, 0)); // the key character
    EXPECT_FALSE(term.row_is_reverse(1, 3));

    // Nothing is highlighted at first, so the first down selects row 1 and the second row 2.
    key(ORBCUI::KEY_DOWN);
    key(ORBCUI::KEY_DOWN);
    EXPECT_TRUE(term.row_is_reverse(2, 4)); // line 1 selected
    key(ORBCUI::KEY_UP);
    EXPECT_TRUE(term.row_is_reverse(1, 3));
}

TEST_F(MenuTest, SlotSevenAndWrapping) {
    start();
    type("7");
    EXPECT_EQ(title.row(0), "[BENCH Settings:Interactive settings mode]");
    EXPECT_EQ(slice(term.rows(), 1, 3),
              (Rows{"f: (0x00FFFFFF) FG color", "b: (0x005A0032) BG color", "B: (    115200) Baud Rate"}));
    EXPECT_EQ(term.row(4), "");

    // From slot 7 '>' wraps to slot 0 and '<' wraps back to 7; five ticks are 80 ms of polling.
    type(">");
    ticks(5);
    EXPECT_EQ(title.row(0), "[BENCH Settings:Common]");
    EXPECT_EQ(my_menu.get_slot(), 0);
    type("<");
    ticks(5);
    EXPECT_EQ(title.row(0), "[BENCH Settings:Interactive settings mode]");
    EXPECT_EQ(my_menu.get_slot(), 7);
    type("3");
    ticks(5);
    EXPECT_EQ(my_menu.get_slot(), 3);
}

TEST_F(MenuTest, SlotsListTheirOwnElements) {
    start();
    type("1");
    EXPECT_EQ(slice(term.rows(), 1, 4), (Rows{"f: (0x00FFFFFF) FG color", "b: (0x005A0032) BG color",
                                              "B: (    115200) Baud Rate", ""}));
    type("6");
    ticks(5);
    EXPECT_EQ(slice(term.rows(), 1, 6), (Rows{"f: (0x00FFFFFF) FG color", "b: (0x005A0032) BG color",
                                              "j: (         0) Number of make jobs at build time",
                                              "v: (         0) Open a folder with VSCode",
                                              "n: (         0) Screen after rewriting is completed", ""}));
    // Slot 0 lists a, G and F of its own ahead of the f, b and B elements the other slots also
    // show.
    type("0");
    ticks(5);
    EXPECT_EQ(slice(term.rows(), 1, 7),
              (Rows{"a: (      0x00) Startup App.", "G: (      0x02) Screen size and drawing method",
                    "F: (          ) Serial Device ID", "f: (0x00FFFFFF) FG color",
                    "b: (0x005A0032) BG color", "B: (    115200) Baud Rate", ""}));
}

TEST_F(MenuTest, EditValidAndInvalidValues) {
    start();
    type("1f");
    EXPECT_EQ(term.row(1), "f: (0x00FFFFFF) FG color");
    EXPECT_TRUE(term.shows("Specify the character color as 6 hexadecimal characters of RRGGBB."));
    // The 'g' is dropped and the other six digits are kept.
    type("ff00g00"); // 'g' is not hexadecimal
    EXPECT_TRUE(term.shows("Input: ff0000"));
    // After Enter and 96 ticks (1536 ms) the message has cleared and the row shows '*', the
    // modified mark.
    enter();
    ticks(96);
    EXPECT_EQ(term.row(1), "f:*(0x00FF0000) FG color");
    EXPECT_TRUE(term.shows("- [S]:Save [R]:Reload settings"));

    // 1200 is rejected, so the baud rate keeps 115200.
    type("B1200");
    enter();
    EXPECT_TRUE(term.shows("Input: 1200(invalid data)"));
    ticks(96);
    EXPECT_EQ(term.row(3), "B: (    115200) Baud Rate");

    // A control byte cancels the line.
    type("b12");
    key(0x01);
    EXPECT_TRUE(term.shows("Input: 12(canceled)"));
    ticks(64);
    EXPECT_EQ(term.row(2), "b: (0x005A0032) BG color");
}

TEST_F(MenuTest, SaveMarksAndMessage) {
    start();
    // Saving with nothing changed writes nothing, so all 3840 bytes of storage still read 0xFF.
    type("0S");
    EXPECT_TRUE(term.shows("!!! not saved."));
    ticks(96);
    const std::vector<uint8_t> erased(3840, 0xFF);
    uint8_t img[3840];
    ASSERT_TRUE(EEP_6x_bRead(0, 3840, img));
    EXPECT_EQ(std::vector<uint8_t>(img, img + 3840), erased);

    type("b000080");
    enter();
    ticks(96);
    type("S");
    EXPECT_TRUE(term.shows("!!! Settings SAVED. !!!"));
    ticks(96);
    // Row 5 of slot 0 is b; '$' marks a value that is saved.
    EXPECT_EQ(term.row(5), "b:$(0x00000080) BG color");
    EXPECT_EQ(term.row(7), "!!! Saved, Please RESET to take effect.");
    EXPECT_TRUE(term.shows("- [S]:Save [R]:DEFAULT settings"));
    EXPECT_EQ(sAppData.u32_bg_color, 0x000080u);

    // A fresh load of the same slot shows the stored value.
    ASSERT_TRUE(my_menu.begin(0));
    EXPECT_EQ(sAppData.u32_bg_color, 0x000080u);
}

TEST_F(MenuTest, FailedSaveSaysSoAndKeepsTheMarks) {
    // A folder where the settings file should be: nothing can be written.
    std::filesystem::create_directory(dir.path() / "blocked.sav");
    std::filesystem::create_directory(dir.path() / "blocked.sav.tmp");
    ORBNVM::set_file_path((dir.path() / "blocked.sav").string());
    start();
    type("0");
    ticks(96);
    type("b000080");
    enter();
    ticks(96);
    const std::string before = term.row(5);
    testing::internal::CaptureStderr();
    type("S");
    // The stderr text must name the file and give the system error for a directory.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(term.shows("!!! Settings NOT saved (file not writable). !!!")) << term.dump();
    EXPECT_FALSE(term.shows("SAVED"));
    EXPECT_NE(err.find("blocked.sav: Is a directory"), std::string::npos) << err;
    ticks(96);
    EXPECT_EQ(term.row(5), before); // still modified, not "$"
}

// R reverts to the defaults and marks the value '*' again, so the default has to be saved before a
// fresh load returns it.
TEST_F(MenuTest, RevertToDefaultsThenSave) {
    start();
    type("1f123456");
    enter();
    ticks(96);
    type("S");
    ticks(96);
    EXPECT_EQ(term.row(1), "f:$(0x00123456) FG color");

    type("R");
    EXPECT_TRUE(term.shows("!!! Revert to DEFAULT !!!"));
    ticks(96);
    EXPECT_EQ(term.row(1), "f:*(0x00FFFFFF) FG color");
    EXPECT_TRUE(term.shows("!!! Reverted, Please SAVE and RESET to take effect."));
    EXPECT_TRUE(term.shows("- [S]:Save [R]:Reload settings"));

    type("S");
    ticks(96);
    ASSERT_TRUE(my_menu.begin(1));
    EXPECT_EQ(sAppData.u32_fg_color, 0xFFFFFFu);
}

TEST_F(MenuTest, CommonForegroundAppliesToSlotsWithoutTheirOwn) {
    start();
    type("0f00FF00");
    enter();
    ticks(96);
    type("S");
    ticks(96);
    type("5");
    ticks(5);
    // '^' marks a value taken from slot 0 because slot 5 has none of its own.
    EXPECT_EQ(term.row(1), "f:^(0x0000FF00) FG color");

    type("2b000000");
    enter();
    ticks(96);
    type("S");
    ticks(96);

    // Each app maps to its slot; all take the common foreground, and only app 2, whose slot got
    // its own background, shows 0.
    for (int app : {1, 2, 3, 4, 5, 7, 8}) {
        ASSERT_TRUE(my_menu.begin(appid_to_slotid(app)));
        EXPECT_EQ(sAppData.u32_fg_color, 0x00FF00u) << app;
        EXPECT_EQ(sAppData.u32_bg_color, app == 2 ? 0u : 0x5A0032u) << app;
    }
}

TEST_F(MenuTest, SectorDumpAndErase) {
    start();
    type("8");
    EXPECT_EQ(title.row(0), "[Save Data Utils(Dump/Erase)]");
    EXPECT_EQ(slice(term.rows(), 1, 4),
              (Rows{"r: Read sector.", "R: Read ALL sectors.", "e: Erase sector.", "E: Erase ALL sectors."}));
    const uint8_t rec[] = {0xA5, 0x01, 0xEF, 0x5A};
    // Four bytes at address 128 (0x80) show up on the 0080 line of the sector 2 dump.
    ASSERT_TRUE(EEP_6x_bWrite(128, 4, rec));
    type("r2");
    enter();
    EXPECT_TRUE(term.shows("Input Sector to READ: 2"));
    EXPECT_TRUE(term.shows("0080: a501ef5a ffffffff ffffffff ffffffff"));
    EXPECT_TRUE(term.shows("00b0: ffffffff ffffffff ffffffff ffffffff"));

    type("1");
    EXPECT_EQ(term.row(1), "0100: ffffffff ffffffff ffffffff ffffffff");
    EXPECT_EQ(term.row(16), "01f0: ffffffff ffffffff ffffffff ffffffff");

    type("e2");
    enter();
    type("Y");
    enter();
    EXPECT_TRUE(term.shows("(ERASED)"));
    uint8_t b[4];
    ASSERT_TRUE(EEP_6x_bRead(128, 4, b));
    EXPECT_EQ(b[0], 0xFF);

    ticks(96);
    // Sector 99 cannot be read, so the dump reports an error.
    type("r99");
    enter();
    EXPECT_TRUE(term.shows("(READ ERROR)"));
}

TEST_F(MenuTest, EscapeLeavesMenusThenInteractiveMode) {
    start();
    type("9");
    EXPECT_EQ(title.row(0), "[Info]");
    EXPECT_TRUE(term.shows("Enjoy ORBWAVE wireless module!"));
    EXPECT_TRUE(term.shows("PHYS_CPU_COUNT="));
    type("\x1b");
    // ESC alone only acts once 100 ms pass without another byte.
    EXPECT_EQ(title.row(0), "[Info]"); // ESC is held back: it may start a sequence
    clock.advance(100);
    poll();
    EXPECT_EQ(title.row(0), "[Settings Menu]");
    unhandled();

    // ESC on the root menu leaves interactive mode and queues a long A press for the app.
    type("\x1b");
    clock.advance(100);
    poll();
    EXPECT_TRUE(term.shows("!INF EXIT INTERACTIVE MODE."));
    const std::vector<int> keys_out = unhandled();
    ASSERT_FALSE(keys_out.empty());
    EXPECT_EQ(keys_out.front(), ORBCUI::KEY_BUTTON_A_LONG);
}

TEST_F(MenuTest, PlusPlusPlusTogglesInteractiveMode) {
    start();
    // Each '+' comes 300 ms after the last, so the three arrive as separate keys with a pause
    // before each.
    auto plus3 = [&] {
        for (int i = 0; i < 3; ++i) {
            clock.advance(300);
            type("+");
        }
    };
    plus3(); // the first "+++" enters (it is already on): the home menu again
    EXPECT_EQ(title.row(0), "[Settings Menu]");
    EXPECT_TRUE(ORBINTRCT_bGetInteractive());
    clock.advance(300);
    plus3();
    EXPECT_FALSE(ORBINTRCT_bGetInteractive());
    EXPECT_TRUE(term.shows("!INF EXIT INTERACTIVE MODE."));
    const std::vector<int> out = unhandled();
    EXPECT_NE(std::find(out.begin(), out.end(), ORBCUI::KEY_BUTTON_A_LONG), out.end());
}

TEST_F(MenuTest, KeyAssembly) {
    start();
    // ESC [ B arrives at once and is assembled into one cursor-down key without the 100 ms wait.
    type("\x1b[B"); // cursor down at once
    EXPECT_TRUE(term.row_is_reverse(1, 3));
    type("\x1b[B\r\n"); // CR LF is one Enter: opens slot 1, not a second action
    EXPECT_EQ(title.row(0), "[BENCH Settings:Terminal]");
    type("f");
    // Only six of the thirty characters are kept; 0x7F then deletes the last one.
    type(std::string(30, '1')); // at most 6 characters for this element
    EXPECT_TRUE(term.shows("Input: 111111"));
    key(0x7F);
    EXPECT_TRUE(term.shows("Input: 11111"));
    EXPECT_FALSE(term.shows("Input: 111111"));
}

TEST_F(MenuTest, LongLineCancelsAtThirtyOneCharacters) {
    // The 31st byte in any mode cancels the line instead of being stored.
    ORBINPSTR_tsInpStr in;
    ORBINPSTR_vInit(&in, nullptr);
    ORBINPSTR_vStart(&in, ORBINPSTR_MODE_ANY, 0, 0);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(ORBINPSTR_u8InputByte(&in, 'x'), ORBINPSTR_TYPING);
    EXPECT_EQ(ORBINPSTR_u8InputByte(&in, 'x'), ORBINPSTR_CANCELED);

    ORBINPSTR_vStart(&in, ORBINPSTR_MODE_DEC, 0, 0);
    // In decimal mode '-' is answered with TYPING yet not kept, so the finished buffer holds only
    // "7".
    EXPECT_EQ(ORBINPSTR_u8InputByte(&in, '-'), ORBINPSTR_TYPING);
    EXPECT_EQ(ORBINPSTR_u8InputByte(&in, '7'), ORBINPSTR_TYPING);
    EXPECT_EQ(ORBINPSTR_u8InputByte(&in, '\n'), ORBINPSTR_FINISHED);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(in.au8Buf)), "7");
}

TEST_F(MenuTest, ApplyPostsWindowModeAndSdkValues) {
    std::vector<int32_t> events;
    std::pair<int, bool> sdk{-1, true};
    ORB::g_bench_settings_hooks.post_window_event = [&](int32_t c) { events.push_back(c); };
    ORB::g_bench_settings_hooks.set_sdk_env = [&](uint8_t j, bool lto) { sdk = {j, lto}; };
    start();
    // G12 sets slot 0's G element and j4 slot 6's j element, each saved before the next.
    type("0G12");
    enter();
    ticks(96);
    type("S");
    ticks(96);
    type("6j4");
    enter();
    ticks(96);
    type("S");
    // Applying posts two window events and passes 4 jobs with false to the SDK hook; the menu ends
    // on slot 0.
    ORB::apply_bench_settings();
    EXPECT_EQ(events, (std::vector<int32_t>{0x1000001, 0x2000002}));
    EXPECT_EQ(sdk, (std::pair<int, bool>{4, false}));
    EXPECT_EQ(my_menu.get_slot(), 0);
}

TEST_F(MenuTest, JapaneseTablesHaveTheSameSlots) {
    // Language 0 rebuilds the tables with Japanese labels; slot 6 still has the same five
    // elements, and the tables are rebuilt in English afterwards for the tests that follow.
    ORB::g_lang = 0;
    my_menu.gen_SetList();
    ASSERT_TRUE(my_menu.begin(6));
    const ORBSTG_tsFinal& f = my_menu.final_record();
    std::vector<std::string> labels;
    for (int i = 0; i < f.u8ElementCount; ++i)
        labels.push_back(f.apEle[i]->sStr.strLabel);
    EXPECT_EQ(labels, (std::vector<std::string>{"文字色", "背景色", "ビルド時のmakeジョブ数",
                                                "codeでフォルダを開く(VSCode)", "書換完了後の画面"}));
    EXPECT_STREQ(my_menu.get_slot_name(3), "グラフ表示 (加速度ﾘｱﾙﾀｲﾑ/ｾﾝｻｰ)");
    ORB::g_lang = 1;
    my_menu.gen_SetList();
    ASSERT_TRUE(my_menu.begin(6));
    EXPECT_STREQ(my_menu.final_record().apEle[0]->sStr.strLabel, "FG color");
}

TEST(BenchSettings, SlotOfScreen) {
    // Apps 5 and 6 share slot 5, and apps 9 to 12 fall back to slot 0.
    const int want[13] = {0, 1, 2, 3, 4, 5, 5, 6, 7, 0, 0, 0, 0};
    for (int app = 0; app < 13; ++app)
        EXPECT_EQ(appid_to_slotid(app), want[app]) << app;
    EXPECT_EQ(ORBUTILS::rgb565(0xFFFFFF), 0xFFDF);
    EXPECT_EQ(ORBUTILS::rgb565(0xFF0000), 0xF800);
    // 0x5A >> 3 is 11 in the top five bits (0x5800) and 0x32 >> 3 is 6 in the low five (0x06),
    // giving 0x5806.
    EXPECT_EQ(ORBUTILS::rgb565(0x5A0032), 0x5806);
    // A 45-character path is returned as it is; the 54-character one keeps 14 leading characters,
    // adds "..." and keeps the last 28, which makes 45.
    EXPECT_EQ(bench_info_short_path(std::wstring(45, L'a')), std::wstring(45, L'a'));
    const std::wstring longp = L"/home/user/ORBWAVE/BENCH/sdk/orbnet/library/src/common";
    EXPECT_EQ(bench_info_short_path(longp), L"/home/user/ORB..." + longp.substr(longp.size() - 28));
}

} // namespace
