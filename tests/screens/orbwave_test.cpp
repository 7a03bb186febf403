/*
 * Tests the standard-application screen, which decodes ASCII frames from the serial line into a
 * timestamp, id, serial number, four digital inputs and four analogue values. Helpers build frames
 * with the protocol composers so they can be fed in with rx. look reads a cell's colour index and
 * bold flag. The fixture opens the screen in SetUp, and tests check the main, information and
 * navigation terminals after each pass.
 */
#include "counting_link.h"
#include "fonts/fontdef.h"
#include "protocol/fmt_compose.h"
#include "protocol/fmt_pod.h"
#include "screen_fixture.h"
#include "screens/App_OrbWave.h"

#include <array>

using namespace ORB;
using namespace ORBCUI;
using screentest::row_text;

namespace {

// Fills a standard message from the arguments and wraps it in an ASCII frame ready for rx.
std::string std_frame(uint16_t ts, uint8_t lid, uint32_t addr, uint8_t lqi, uint8_t di,
                      std::array<uint16_t, 4> ad) {
    ORBFMT::DataOrbwave d;
    d.u16timestamp = ts;
    d.u8lid_src = lid;
    d.u32addr_src = addr;
    d.u8lqi = lqi;
    d.u8DI_state = di;
    for (int i = 0; i < 4; ++i)
        d.u16adc[i] = ad[size_t(i)];
    return ORBSERCMD::ascii_frame(ORBFMT::compose_orbwave(d));
}

// A message of another type, which the screen reports as Typ=2 without touching the main rows.
std::string pod_frame() {
    return ORBSERCMD::ascii_frame(ORBFMT::PodComposer(0x81000001, 90, 7, 0x82000002, 1, ORBFMT::POD_AMB)
                                      .data_info(false)
                                      .volt(3000)
                                      .payload());
}

// Renders one analogue value exactly as the screen writes it, escape sequences included.
std::string analogue(uint16_t mv) {
    std::string s;
    ORBSERCMD::StringOut out(s);
    put_analogue(out, mv);
    return s;
}

// Colour index and bold of a cell (0xFF: no colour set).
struct Look {
    int fg;
    bool bold;
    friend bool operator==(const Look&, const Look&) = default;
};
// A cell without the foreground flag reports 0xFF. Otherwise the masked colour index is returned.
Look look(const ORBTERM::ITerm& t, int row, int index) {
    const uint16_t a = t.line(row).cells[index].attr;
    return {a & ORBTERM::ATTR_FG ? a & ORBTERM::ATTR_FG_MASK : 0xFF, (a & ORBTERM::ATTR_BOLD) != 0};
}

} // namespace

class OrbWave : public screentest::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        s_bstarted = 1;
        start(APPID_STDAPP);
    }
    App_OrbWave* ow() { return screen<App_OrbWave>(); }
    std::wstring main_row(int r) { return row_text(ow()->scr_term, r); }
    std::wstring info(int r) { return row_text(ow()->info_term, r); }
};

// Each built-in test message must give exactly one complete frame of 23 bytes. It carries its
// timestamp, all inputs clear and all analogue values 0xFFFF.
TEST(OrbWaveTestData, AreGoodStatusMessages) {
    const uint16_t stamps[3] = {9929, 10117, 10319};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ORBSERCMD::AsciiParser p(256);
        int complete = 0;
        for (const char* c = App_OrbWave::TEST_DATA[i]; *c; ++c)
            complete += p(uint8_t(*c)) == ORBSERCMD::E_ORBSERCMD_COMPLETE;
        ASSERT_EQ(complete, 1); // so the checksum is right too
        EXPECT_EQ(p.get_buf().size(), 23u);
        auto pkt = ORBFMT::newOrbPacket(p.get_buf());
        ASSERT_TRUE(pkt && pkt->is_valid());
        auto& d = ORBFMT::refOrbPacketGen<ORBFMT::OrbPacketOrbwave>(pkt);
        EXPECT_EQ(d.u16timestamp, stamps[i]);
        EXPECT_EQ(d.u8DI_state, 0);
        for (uint16_t a : d.u16adc)
            EXPECT_EQ(a, 0xFFFF);
    }
}

// Values are right-aligned in four columns. Below 500 is bold blue, 500 to 999 green, 1000 to 1499
// yellow, 1500 to 4999 red, and 5000 or more is "----" with no colour.
TEST(OrbWaveAnalogue, ColourByRange) {
    struct {
        uint16_t mv;
        const char* text;
    } cases[] = {
        {499, "\033[1;34m 499\033[0m"},
        {500, "\033[1;32m 500\033[0m"},
        {999, "\033[1;32m 999\033[0m"},
        {1000, "\033[1;33m1000\033[0m"},
        {1499, "\033[1;33m1499\033[0m"},
        {1500, "\033[1;31m1500\033[0m"},
        {4999, "\033[1;31m4999\033[0m"},
        {5000, "----"},
        {0xFFFF, "----"},
    };
    for (auto& c : cases)
        EXPECT_EQ(analogue(c.mv), c.text) << c.mv;
}

TEST_F(OrbWave, StartShowsLabelsAndTheFont) {
    EXPECT_EQ(main_row(0), L"TimCT  Id# SerialNo");
    EXPECT_EQ(main_row(2), L" D1   D2   D3   D4 ");
    EXPECT_EQ(main_row(4), L" A1   A2   A3   A4 ");
    for (int r : {1, 3, 5})
        EXPECT_EQ(main_row(r), L"") << r;
    const std::wstring wide = std::to_wstring(ORBFONT::queryFont(11).wide_count);
    EXPECT_EQ(info(0), L"Font: Shinonome font 16dot (Shinonome16_std, " + wide + L")");
    EXPECT_EQ(info(1), L"      ID=11 H:16 W:8 W_CHRs:" + wide);
    EXPECT_EQ(row_text(ow()->nav_term, 0), L"     --/Long:MENU          Font/test              --/RST");
    EXPECT_EQ(row_text(ow()->title_term, 0), L"ORBWAVE®BENCH Std App (stat 0x81)");
}

// Long B walks the test messages from DATA2 to DATA3, then wraps to DATA1. Clear inputs show as 〇
// in colour 5, and missing analogue values show as "----".
TEST_F(OrbWave, LongPressOfBFeedsTheTestMessagesInTurn) {
    const wchar_t* rows[4] = {L"10117  120 81000038", L"10319  120 81000038", L" 9929  120 81000038",
                              L"10117  120 81000038"};
    const wchar_t* names[4] = {L"DATA2", L"DATA3", L"DATA1", L"DATA2"};
    for (int i = 0; i < 4; ++i) {
        key(KEY_BUTTON_B_LONG);
        pass(1);
        EXPECT_EQ(main_row(1), rows[i]);
        EXPECT_EQ(info(0), std::wstring(L"TEST DATA: ") + names[i]);
    }
    EXPECT_EQ(main_row(3), L" 〇   〇   〇   〇");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(look(ow()->scr_term, 3, 1 + 4 * i), (Look{5, false}));
    EXPECT_EQ(main_row(5), L"---- ---- ---- ----");
    EXPECT_EQ(ow()->packet_count(), 4);
}

TEST_F(OrbWave, StandardMessageFillsTheDisplay) {
    rx(std_frame(1234, 5, 0x81234567, 80, 0x05, {496, 500, 1500, 0xFFFF}));
    pass(1);
    EXPECT_EQ(main_row(1), L" 1234    5 81234567");
    // DI 0x05 marks D1 and D3 as ●. Set inputs get colours 1 and 3, and clear ones colour 5.
    EXPECT_EQ(main_row(3), L" ●   〇   ●   〇");
    const int dots[4] = {1, 5, 3, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(look(ow()->scr_term, 3, 1 + 4 * i), (Look{dots[i], false})) << i;
    EXPECT_EQ(info(0), L"PKT(0):Typ=1:Lq=80:Ad=81234567:ID=05:DI=0101");

    struct {
        std::array<uint16_t, 4> ad;
        const wchar_t* row;
        int colours[4];
    } cases[] = {
        {{496, 500, 1500, 0xFFFF}, L" 496  500 1500 ----", {4, 2, 1, 0xFF}},
        {{996, 1000, 1496, 4076}, L" 996 1000 1496 4076", {2, 3, 3, 1}},
        {{0, 0xFFFF, 0xFFFF, 0xFFFF}, L"   0 ---- ---- ----", {4, 0xFF, 0xFF, 0xFF}},
    };
    for (auto& c : cases) {
        rx(std_frame(1, 1, 0x81000001, 1, 0, c.ad));
        pass(1);
        EXPECT_EQ(main_row(5), c.row);
        // The value cells start at columns 3, 8, 13 and 18, and only coloured values are bold.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(look(ow()->scr_term, 5, 5 * i + 3), (Look{c.colours[i], c.colours[i] != 0xFF}))
                << c.ad[size_t(i)];
    }
}

// Only the low four input bits are used, so 0xF5 shows exactly like 0x05.
TEST_F(OrbWave, InputBitsAboveTheFourDoNotWidenTheSummary) {
    rx(std_frame(1, 1, 0x81000001, 1, 0xF5, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    pass(1);
    EXPECT_EQ(info(0), L"PKT(0):Typ=1:Lq=1:Ad=81000001:ID=01:DI=0101");
    EXPECT_EQ(main_row(3), L" ●   〇   ●   〇");
}

// Other message types change only the information line and the count. A bad checksum or digit is
// dropped without counting. A frame without CRLF counts once the line end arrives.
TEST_F(OrbWave, OtherMessagesOnlyTouchTheInformationLine) {
    rx(std_frame(1234, 5, 0x81234567, 80, 0x05, {496, 500, 1500, 0xFFFF}));
    pass(1);
    const std::wstring before = main_row(1);
    struct {
        std::string frame;
        const wchar_t* info;
        int count;
    } cases[] = {
        {pod_frame(), L"PKT(1):Typ=2", 2},   {":0102FD\r\n", L"PKT(2):Typ=0", 3},
        {":0102FE\r\n", L"PKT(2):Typ=0", 3}, // bad checksum: nothing at all
        {":01G2FD\r\n", L"PKT(2):Typ=0", 3}, // bad digit
        {":0102FD", L"PKT(2):Typ=0", 3},     // not complete yet
        {"\r\n", L"PKT(3):Typ=0", 4},        // now it is
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.frame);
        rx(c.frame);
        pass(1);
        EXPECT_EQ(info(0), c.info);
        EXPECT_EQ(ow()->packet_count(), c.count);
        EXPECT_EQ(main_row(1), before);
    }
}

// Test data injected mid-frame does not break the partial frame: its remaining bytes still
// complete it.
TEST_F(OrbWave, TestDataLeaveAHalfReceivedMessageWhole) {
    const std::string f = std_frame(1234, 5, 0x81234567, 80, 0x05, {496, 500, 1500, 0xFFFF});
    rx(f.substr(0, 20));
    pass(1);
    key(KEY_BUTTON_B_LONG);
    pass(1);
    EXPECT_EQ(main_row(1), L"10117  120 81000038");
    rx(f.substr(20));
    pass(1);
    EXPECT_EQ(main_row(1), L" 1234    5 81234567");
    EXPECT_EQ(info(0), L"PKT(1):Typ=1:Lq=80:Ad=81234567:ID=05:DI=0101");
}

// Two ESCs less than 500 ms apart leave, and a right-button release may stand for the first. The
// root menu then gets APPID_STDAPP as launch_opt.
TEST_F(OrbWave, EscapePairAndRightReleaseLeave) {
    const int right_up = mouse_code(MOUSE_UP | MOUSE_RIGHT, 100, 100);
    const int left_up = mouse_code(MOUSE_UP, 100, 100);
    struct {
        int first;
        uint32_t gap;
        bool leaves;
    } cases[] = {
        {KEY_ESC, 400, true},  {KEY_ESC, 499, true},  {KEY_ESC, 500, false},
        {KEY_ESC, 600, false}, {right_up, 300, true}, {left_up, 300, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.gap);
        start(APPID_STDAPP);
        key(c.first);
        pass(1);
        // The first pass already moved the clock 6 ms, so the second ESC comes gap ms after the
        // first. The unsigned gap must be at least 6.
        clock.advance(c.gap - 6);
        key(KEY_ESC);
        pass(1);
        EXPECT_EQ(screen<App_RootMenu>() != nullptr, c.leaves);
        if (c.leaves) {
            EXPECT_EQ(screen<App_RootMenu>()->launch_opt, APPID_STDAPP);
        }
    }
}

// The ESC from before leaving must not pair with the first ESC after reopening.
TEST_F(OrbWave, AnEscapeOfAnEarlierVisitDoesNotCount) {
    key(KEY_ESC);
    key(KEY_BUTTON_A_LONG);
    pass(1);
    ASSERT_TRUE(screen<App_RootMenu>());
    start(APPID_STDAPP);
    key(KEY_ESC);
    pass(1);
    EXPECT_TRUE(ow());
}

// B cycles the fonts 11, 10, 12, 13 and back to 11, keeping a 19×6 grid and the received values.
TEST_F(OrbWave, ButtonBCyclesTheFonts) {
    rx(std_frame(1234, 5, 0x81234567, 80, 0x05, {496, 500, 1500, 0xFFFF}));
    pass(1);
    for (int id : {10, 12, 13, 11}) {
        key(KEY_BUTTON_B);
        pass(1);
        auto& t = ow()->scr_term;
        EXPECT_EQ(t.get_font_id(), id);
        EXPECT_EQ(t.get_cols(), 19);
        EXPECT_EQ(t.get_rows(), 6);
        EXPECT_EQ(main_row(0), L"TimCT  Id# SerialNo");
        EXPECT_EQ(main_row(1), L" 1234    5 81234567");
        EXPECT_EQ(main_row(5), L" 496  500 1500 ----");
        EXPECT_EQ(info(1).rfind(L"      ID=" + std::to_wstring(id) + L" ", 0), 0u) << info(1);
    }
}

// Short A and C are ignored. Long C resets the module once, and long A returns to the menu.
TEST_F(OrbWave, ButtonsAAndCOnlyWhenLong) {
    screentest::CountingLink link;
    key(KEY_BUTTON_A);
    key(KEY_BUTTON_C);
    pass(1);
    EXPECT_TRUE(ow());
    EXPECT_EQ(link.resets, 0);
    key(KEY_BUTTON_C_LONG);
    pass(1);
    EXPECT_EQ(link.resets, 1);
    key(KEY_BUTTON_A_LONG);
    pass(1);
    ASSERT_TRUE(screen<App_RootMenu>());
    EXPECT_EQ(screen<App_RootMenu>()->launch_opt, APPID_STDAPP);
}

TEST_F(OrbWave, JapaneseLabels) {
    // g_lang 0 selects Japanese, and the screen is started again so its labels are rebuilt.
    g_lang = 0;
    start(APPID_STDAPP);
    EXPECT_EQ(main_row(0), L"ﾀｲﾑCT  Id# ｼﾘｱﾙ番号");
    EXPECT_EQ(row_text(ow()->nav_term, 0), L"     --/長押:MENU          ﾌｫﾝﾄ/ﾃｽﾄdat            --/ﾘｾｯﾄ");
}
