/*
 * Drives the commander screen through the screen fixture. Key and mouse codes go in, each pass
 * runs the screen once, and whatever the screen wrote to the first pseudo-terminal is drained and
 * compared. "t" and "n" switch to two tabs that start from default values, and each key on a tab
 * sends one frame. Other tests check the drawn rows, the send log, leaving by escape pairs or long
 * presses, help pages opened through a replaced shell runner, and line breaking of descriptions in
 * both languages. start restarts the screen, so each loop case begins from the defaults.
 */
#include "counting_link.h"
#include "firmware/cwd.h"
#include "firmware/file.h"
#include "screen_fixture.h"
#include "screens/App_Commander.h"

#include <algorithm>

using namespace ORB;
using namespace ORBCUI;
using screentest::row_text;

namespace {
// Frame the first tab sends at its default values, also sent by space or button B there.
const char kDefault80[] = ":78800103030333FFFFFFFFFFFFD1\r\n";
// Frame the second tab sends at its defaults, by space or by button B alone.
const char kDefaultOn[] = ":0190020100000F02FF003C20\r\n";

// Splits drained output after each CR LF. A last piece without CR LF is kept as its own element,
// so ":A\r\n:B" gives ":A\r\n" and ":B".
std::vector<std::string> frames(const std::string& s) {
    std::vector<std::string> out;
    for (size_t at = 0; at < s.size();) {
        size_t end = s.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(s.substr(at));
            break;
        }
        out.push_back(s.substr(at, end + 2 - at));
        at = end + 2;
    }
    return out;
}
} // namespace

class Commander : public screentest::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        s_bstarted = 1;
        make_ports(1);
        open_port(0);
        start(APPID_COMMANDER);
    }
    App_Commander* cmd() { return screen<App_Commander>(); }
    int tab() { return cmd()->tabs.cur_tab; }
    // Drains the port, so each call returns only what was written since the previous call. Tests
    // also call it just to discard earlier output.
    std::string sent() { return ptys[0]->drain(); }
    std::wstring row(int r) { return row_text(cmd()->scr_term, r); }
    // Each code in its own pass.
    void codes(const std::vector<int>& list) {
        for (int c : list) {
            key(c);
            pass(1);
        }
    }
    void keys(const std::string& s) {
        for (char c : s)
            codes({int(uint8_t(c))});
    }
    // Screen position of the middle of a cell of the main terminal (8 × 16 cells, the grid 6
    // pixels below y 40).
    static int at_cell(uint32_t kind, int col, int row) {
        // Example: the cell at column 31, row 3 maps to x = 31 * 8 + 4 = 252 and y = 46 + 48 + 8 =
        // 102.
        return mouse_code(kind, col * 8 + 4, 46 + row * 16 + 8);
    }
};

// Each case restarts the screen and switches tab with "t", which sends nothing. Every other key
// sends exactly one frame, and only the last frame of the case is compared.
TEST_F(Commander, OrbwaveFramesFromTheDefaults) {
    struct {
        std::vector<int> keys;
        const char* last;
    } cases[] = {
        {{' '}, kDefault80},
        {{KEY_BUTTON_B}, kDefault80},
        {{'i'}, ":00800103030333FFFFFFFFFFFF49\r\n"},
        {{'I'}, ":08800103030333FFFFFFFFFFFF41\r\n"},
        {{'I', 'I'}, ":07800103030333FFFFFFFFFFFF42\r\n"},
        {{'i', 'I'}, kDefault80}, // down from 0: all children again
        {{'1'}, ":78800102030333FFFFFFFFFFFFD2\r\n"},
        {{'3'}, ":78800107030333FFFFFFFFFFFFCD\r\n"},
        {{'q'}, ":78800103020333FFFFFFFFFFFFD2\r\n"},
        {{'e'}, ":78800103070333FFFFFFFFFFFFCD\r\n"},
        {{'r'}, ":788001030B0333FFFFFFFFFFFFC9\r\n"},
        {{'a'}, ":78800103030399FFFFFFFFFFFF6B\r\n"},
        {{'a', 'a'}, ":78800103030400FFFFFFFFFFFF03\r\n"},
        {{'a', 'a', 'a'}, ":7880010303FFFFFFFFFFFFFFFF09\r\n"},
        {{'a', 'a', 'a', 'a'}, ":78800103030000FFFFFFFFFFFF07\r\n"},
        {{'s'}, ":788001030303330000FFFFFFFFCF\r\n"},
        {{'1', 'q', 'a', 't', ' '}, kDefault80}, // "t" restarts the tab with the defaults
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.keys.size());
        start(APPID_COMMANDER);
        keys("t");
        ASSERT_EQ(tab(), 1);
        EXPECT_EQ(sent(), "");
        codes(c.keys);
        auto got = frames(sent());
        // Counts the "t" presses, which restart the tab and send nothing. For example, "1 q a t
        // space" yields four frames.
        const size_t quiet = std::count(c.keys.begin(), c.keys.end(), 't');
        ASSERT_EQ(got.size(), c.keys.size() - quiet);
        EXPECT_EQ(got.back(), c.last);
    }
}

// The second tab is reached with "n". Every key in these strings sends one frame, so the count
// equals the string length.
TEST_F(Commander, LedFramesFromTheDefaults) {
    struct {
        std::string keys;
        const char* last;
    } cases[] = {
        {" ", kDefaultOn},
        {"x", ":019001010000006D\r\n"},
        {"cx", ":019001010100006C\r\n"},
        {"bx", ":019001010000006D\r\n"}, // off carries brightness 0 whatever is set
        {"c", ":0190020101000F02FF003C1F\r\n"},
        {"C", ":0190020107000F02FF003C19\r\n"},
        {"b", ":0190020100000002FF003C2F\r\n"},
        {"B", ":0190020100000E02FF003C21\r\n"},
        {"p", ":0190020100010F02FF003C1F\r\n"},
        {"P", ":0190020100030F02FF003C1D\r\n"},
        {"d", ":0190020100000F02FF005A02\r\n"},
        {"dd", ":0190020100000F02FF0078E4\r\n"},
        {"ddd", ":0190020100000F02FF012C2F\r\n"},
        {"dddd", ":0190020100000F02FF000A52\r\n"},
        {"D", ":0190020100000F02FF002D2F\r\n"},
        {"i", ":0290020100000F02FF003C1F\r\n"},
        {"I", ":0890020100000F02FF003C19\r\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.keys);
        start(APPID_COMMANDER);
        keys("n");
        ASSERT_EQ(tab(), 2);
        keys(c.keys);
        auto got = frames(sent());
        ASSERT_EQ(got.size(), c.keys.size());
        EXPECT_EQ(got.back(), c.last);
    }
    // On a fresh second tab, button B alone sends the same default frame as space.
    start(APPID_COMMANDER);
    keys("n");
    codes({KEY_BUTTON_B});
    EXPECT_EQ(sent(), kDefaultOn);
}

// Before a tab is chosen the title ends in "---". Each tab then changes the title, the labels of
// the navigation row and the rows below.
TEST_F(Commander, RowsAtTheDefaults) {
    pass(1);
    EXPECT_EQ(tab(), 0);
    EXPECT_EQ(row_text(cmd()->title_term, 0), L"ORBWAVE®BENCH Commander: ---");
    EXPECT_EQ(row_text(cmd()->nav_term, 0), L"    ↑/Long:BACK         SELECT/--                ↓/RST");
    keys("t");
    EXPECT_EQ(row_text(cmd()->title_term, 0), L"ORBWAVE®BENCH Commander: ORBWAVE");
    EXPECT_EQ(row_text(cmd()->nav_term, 0), L"    --/Long:BACK           Trns/--                --/RST");
    EXPECT_EQ(row(1), L"             [Std App  0x80 cmd]");
    EXPECT_EQ(row(3), L"    DestID       (I)▽   ALL  △(i)");
    EXPECT_EQ(row(5), L"    DI1(1) ●   DI2(2) ●   DI3(3) 〇   DI4(4) 〇 ");
    EXPECT_EQ(row(7), L"    SEL(q) Ｙ   SEL(w) Ｙ   SEL(e) Ｎ   SEL(r) Ｎ ");
    EXPECT_EQ(row(9), L"    PWM1(a) |0123456789|    PWM2(s) |----------|");
    // After one "i" the destination reads 0 instead of ALL.
    keys("i");
    EXPECT_EQ(row(3), L"    DestID       (I)▽     0  △(i)");
    keys("n");
    EXPECT_EQ(row_text(cmd()->title_term, 0), L"ORBWAVE®BENCH Commander: ZEDOZO");
    EXPECT_EQ(row_text(cmd()->nav_term, 0), L"    --/Long:BACK             ON/--                --/RST");
    EXPECT_EQ(row(1), L"             [ZEDOZO POD LED ON/OFF CONTROL]");
    EXPECT_EQ(row(3), L"    LD(Chld)     (I)▽     1  △(i)");
    EXPECT_EQ(row(5), L"    Color        (C)▽0:Rd    △(c)");
    EXPECT_EQ(row(7), L"    Brightness   (B)▽ 15/15  △(b)");
    EXPECT_EQ(row(9), L"    Blink        (P)▽ Con't  △(p)");
    EXPECT_EQ(row(11), L"    Light Dur    (D)▽  60s.  △(d)");
}

// Cells 13 to 22 of row 9 are the ten PWM1 step digits. At the default step 8, the first eight are
// reversed. Two more presses reach 10 and reverse all of them, and a third press shows dashes.
TEST_F(Commander, PwmStepsShowInReverseVideo) {
    keys("t");
    auto& t = cmd()->scr_term;
    // PWM1 at step 8: "0" to "7" reversed, "8" and "9" not.
    const auto& l = t.line(9);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ((l.cells[13 + i].attr & ORBTERM::ATTR_REVERSE) != 0, i < 8) << i;
    keys("aa"); // 10: all of them
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(t.line(9).cells[13 + i].attr & ORBTERM::ATTR_REVERSE, 0) << i;
    keys("a");
    EXPECT_EQ(row(9), L"    PWM1(a) |----------|    PWM2(s) |----------|");
}

TEST_F(Commander, FrameKeysWithoutSending) {
    keys("t");
    EXPECT_EQ(tab(), 1);
    keys("n");
    EXPECT_EQ(tab(), 2);
    EXPECT_EQ(sent(), "");

    // A hot key of the opening list: the tab changes once the choice completes.
    start(APPID_COMMANDER);
    // After "2" the tab is still 0 once 50 passes have run, and it is 2 after three more. The
    // change therefore waits for the choice to finish, not for the key.
    keys("2");
    EXPECT_EQ(tab(), 0);
    pass(49); // 294 ms
    EXPECT_EQ(tab(), 0);
    pass(3);
    EXPECT_EQ(tab(), 2);
    EXPECT_EQ(sent(), "");
}

TEST_F(Commander, TabClickAsksAndNCancels) {
    pass(1);
    // "/ORBWAVE\" starts at column 7 of the tab bar (y 24 to 40).
    key(mouse_code(MOUSE_DOWN, 7 * 8 + 20, 30));
    pass(1);
    pass(60);
    ASSERT_TRUE(cmd()->tabs.confirm_mode);
    // Answering "n" to the confirmation keeps tab 0 and the screen, and sends nothing.
    key('n');
    pass(60);
    EXPECT_FALSE(cmd()->tabs.confirm_mode);
    EXPECT_EQ(tab(), 0);
    EXPECT_TRUE(cmd());
    EXPECT_EQ(sent(), "");
}

TEST_F(Commander, EscapePairLeaves) {
    struct {
        uint32_t gap;
        bool leaves;
    } cases[] = {{300, true}, {499, true}, {500, false}, {600, false}};
    // 499 ms still leaves and 500 does not, so the pair must be less than 500 ms apart. Leaving
    // opens the root menu with the commander as launch_opt.
    for (auto& c : cases) {
        SCOPED_TRACE(c.gap);
        start(APPID_COMMANDER);
        key(KEY_ESC);
        pass(1);
        // The pass between the presses adds 6 ms itself, as the 294 ms of 49 passes shows. So gap
        // - 6 puts the two presses exactly gap apart.
        clock.advance(c.gap - 6);
        key(KEY_ESC);
        pass(1);
        ASSERT_EQ(screen<App_RootMenu>() != nullptr, c.leaves);
        if (c.leaves) {
            EXPECT_EQ(screen<App_RootMenu>()->launch_opt, APPID_COMMANDER);
        }
    }
    // Both presses in one pass are still compared; a right release counts too.
    start(APPID_COMMANDER);
    key(mouse_code(MOUSE_UP | MOUSE_RIGHT, 300, 200));
    key(KEY_ESC);
    pass(1);
    EXPECT_TRUE(screen<App_RootMenu>());
}

TEST_F(Commander, LongPressesOfAAndC) {
    // Replaces orb_prog's link for this test's scope. The C long press is therefore seen as one
    // counted reset, while the screen stays open.
    screentest::CountingLink link;
    codes({KEY_BUTTON_C_LONG});
    EXPECT_EQ(link.resets, 1);
    EXPECT_TRUE(cmd());
    codes({KEY_BUTTON_A_LONG});
    ASSERT_TRUE(screen<App_RootMenu>());
    EXPECT_EQ(screen<App_RootMenu>()->launch_opt, APPID_COMMANDER);
}

TEST_F(Commander, LogShowsWhatWasSent) {
    keys("t");
    // Set 6 ms early, so the pass inside keys() stamps the entry 12345. The entry after it is
    // stamped 12351, one pass later.
    clock.set(12345 - 6);
    keys(" ");
    auto& log = cmd()->log_term;
    EXPECT_EQ(row_text(log, 0), L"[12345] :78800103030333FFFFFFFFFFFFD1");
    EXPECT_EQ(log.get_cursor_y(), 1);
    EXPECT_EQ(log.get_cursor_x(), 0);
    EXPECT_EQ(sent(), kDefault80);

    // With the port closed the frame is still logged, marked "(no port)". Nothing is written to
    // the port.
    Serial2.close();
    keys(" ");
    EXPECT_EQ(row_text(log, 1), L"[12351] (no port) :78800103030333FFFFFFFFFFFFD1");
}

// A click on the increase button does not send in the pass that handles it. The frame appears only
// after 51 more passes.
TEST_F(Commander, ClickOnAButtonSendsAfterThePress) {
    keys("t");
    sent();
    key(at_cell(MOUSE_DOWN, 31, 3)); // "△(i)"
    key(at_cell(MOUSE_UP, 31, 3));
    pass(1);
    EXPECT_EQ(sent(), "");
    pass(51);
    EXPECT_EQ(sent(), ":00800103030333FFFFFFFFFFFF49\r\n");
}

TEST_F(Commander, HelpPagesOpenThroughTheDesktop) {
    std::vector<std::string> opened;
    // Records each program and argument instead of launching anything. Pressing "h" on each tab
    // then shows which page was asked for.
    set_shell_runner(
        [&](const char* prog, const char* arg) { opened.push_back(std::string(prog) + " " + arg); });
    // The location is restored afterwards, so later tests keep their own program location.
    const WBuf saved_loc = the_cwd._dir_app_loc;
    the_cwd._dir_app_loc.redim(0);
    the_cwd._dir_app_loc << "/opt/bench/ORBWAVE_Bench"; // beside the program, as start-up sets it
    keys("th");
    keys("nh");
    the_cwd._dir_app_loc = saved_loc;
    set_shell_runner(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_NE(opened[0].find("xdg-open "), std::string::npos);
    EXPECT_NE(opened[0].find("ORBWAVE_Bench/MANUAL/en/commander_0x80.html"), std::string::npos) << opened[0];
    EXPECT_NE(opened[1].find("ORBWAVE_Bench/MANUAL/en/commander_0x90.html"), std::string::npos) << opened[1];
    EXPECT_EQ(sent(), "");
}

TEST_F(Commander, DescriptionsKeepEveryCharacterWhenBroken) {
    // For both languages, rows 5 to 8 must each be narrower than the terminal in display columns,
    // with wide characters counted by char_columns. The rows are joined without spaces in Japanese
    // and with one space in English. The sentence is found whole only if no character was lost at
    // a break.
    for (int lang : {0, 1}) {
        g_lang = lang;
        start(APPID_COMMANDER);
        pass(1);
        std::wstring text;
        for (int r = 5; r < 9; ++r) {
            std::wstring line = row(r);
            while (!line.empty() && line.back() == L' ')
                line.pop_back();
            int cols = 0;
            for (wchar_t c : line)
                cols += char_columns(c);
            EXPECT_LT(cols, cmd()->scr_term.get_cols()) << r;
            text += line + (lang == 0 ? L"" : L" ");
        }
        EXPECT_NE(text.find(lang == 0 ? L"コマンドは無線経由で相手側"
                                      : L"The 0x80 command controls the other side's"),
                  std::wstring::npos)
            << text;
    }
}

TEST_F(Commander, JapaneseTexts) {
    // Language 0 gives Japanese navigation labels and values. The row names "Color" and "Light
    // Dur" stay as they are.
    g_lang = 0;
    start(APPID_COMMANDER);
    pass(1);
    EXPECT_EQ(row_text(cmd()->nav_term, 0), L"    ↑/長押:戻る           選択/--                ↓/ﾘｾｯﾄ");
    keys("t");
    EXPECT_EQ(row(1), L"             [標準ｱﾌﾟﾘ 0x80ｺﾏﾝﾄﾞ]");
    EXPECT_EQ(row_text(cmd()->nav_term, 0), L"    --/長押:戻る           送信/--                --/ﾘｾｯﾄ");
    keys("n");
    EXPECT_EQ(row(5), L"    Color        (C)▽0:赤    △(c)");
    EXPECT_EQ(row(11), L"    Light Dur    (D)▽  60秒  △(d)");
    EXPECT_EQ(row_text(cmd()->nav_term, 0), L"    --/長押:戻る           点灯/--                --/ﾘｾｯﾄ");
}
