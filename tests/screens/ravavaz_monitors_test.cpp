/*
 * Checks the KIP and LUMO tabs of the simple monitor. Each test composes board packets with the
 * fixture's encoders, sends each one as a framed message handled in one pass, and compares rows of
 * the list terminal and the information line. Both fixtures start the app through the base fixture
 * and then switch to their tab, so every test begins there in English. The Japanese tests set
 * g_lang to 0 and switch to the tab again before sending. A later packet from the same board
 * replaces what the tab showed, which the looped cases rely on.
 */
#include "ravavaz_fixture.h"

using namespace ORB;
using namespace ORBFMT;
using ravtest::board;
using ravtest::orbwave;
using ravtest::samples;

namespace {

// Both addresses have the top bit set; the list tab leaves out senders whose top bit is clear.
constexpr uint32_t KIP_ADDR = 0x82000050, LUMO_ADDR = 0x82000060;

class Kip : public ravtest::RavavazTest {
  protected:
    void SetUp() override {
        RavavazTest::SetUp();
        tab(App_Ravavaz::TAB_KIP);
    }
    // Every KIP packet comes from KIP_ADDR with LID 7, shown as ID=07, and a clear flag; `event`
    // goes to data_info and is set by the tests that add an event value.
    PodComposer kip(bool event = false) { return board(KIP_ADDR, POD_KIP, false, 7).data_info(event); }
};

TEST_F(Kip, DicePictureAndItsAttribute) {
    const struct {
        uint8_t id;
        const wchar_t* rows[3];
        uint16_t attr;
    } cases[] = {
        {3, {L"●　　", L"　●　", L"　　●"}, 248},
        {1, {L"　　　", L"　●　", L"　　　"}, 249},
        {6, {L"●　●", L"●　●", L"●　●"}, 248},
    };
    for (auto& c : cases) {
        // The event id rides in the top byte of the 32-bit value under code 0x05, and the 0x01
        // beside it is shown as SRC: id 3 becomes 0x03000000 and reads ID=0x03.
        auto p = kip(true).volt(3000).u32(0x05, 0x01, uint32_t(c.id) << 24);
        send(samples(p, 10).payload());
        EXPECT_EQ(main_row(3), L"■ EVENT(ID=0x0" + std::to_wstring(c.id) + L" SRC=0x01) = Dice");
        for (int i = 0; i < 3; ++i) {
            // The three picture lines follow from row 4, indented by 16 cells; the attribute of
            // the first picture cell differs by face, 249 for id 1 and 248 for ids 3 and 6.
            EXPECT_EQ(main_row(4 + i), std::wstring(16, L' ') + c.rows[i]) << int(c.id);
            EXPECT_EQ(app()->list_term.line(4 + i).cells[16].attr, c.attr);
        }
        EXPECT_NE(info().find(L":EVENT=" + std::to_wstring(c.id)), std::wstring::npos);
    }
}

TEST_F(Kip, ShakeMoveAndOtherEvents) {
    const struct {
        uint8_t id;
        const wchar_t* name;
        const wchar_t* pic1; // second picture line, empty: none
    } cases[] = {{8, L"SHAKE", L"(( ⇔___/| ))"}, {16, L"MOVE", L" ⊃★___/|"}, {7, L"その他", L""}};
    for (auto& c : cases) {
        send(kip(true).u32(0x05, 0x01, uint32_t(c.id) << 24).payload());
        EXPECT_EQ(main_row(3).substr(main_row(3).rfind(L"= ") + 2), c.name);
        // Row 5 is the second picture line; an id without a picture, 7 here, leaves it blank,
        // which the empty string stands for.
        EXPECT_EQ(ravtest::rtrim(main_row(5)), *c.pic1 ? std::wstring(16, L' ') + c.pic1 : L"") << int(c.id);
    }
}

TEST_F(Kip, SectionsForAKipUnit) {
    auto p = kip().volt(3012).u8(0x00, 0x00, 1);
    send(samples(p, 10).payload());
    EXPECT_EQ(main_row(0).substr(0, 11), L"■ Packet (#");
    EXPECT_NE(main_row(0).find(L", Type:05)"), std::wstring::npos);
    EXPECT_EQ(main_row(1), L"  ID=07 AD=0x82000050 LQ=100 SQ=0001");
    EXPECT_EQ(main_row(8), L"■ Volt VCC=3012mV");
    EXPECT_EQ(main_row(10), L"■ MAG N po");
    EXPECT_EQ(main_row(12), L"■ Accel (Smpl=10, RateID=04)");
    EXPECT_EQ(main_row(13), L"   X=0000mG, Y=0007mG, Z=1000mG"); // y: 0,2..14 -> 56 / 8
    EXPECT_NE(info().find(L":KIP:VCC=3012:MAG=(N POLE):SAMPLES=10:SR=4:(0,7,1000)"), std::wstring::npos)
        << info();
    // A bare packet from the same board replaces every section: without a voltage or samples the
    // rows fall back to No data and zero counts.
    send(kip().payload());
    EXPECT_EQ(main_row(8), L"■ Volt No data");
    EXPECT_EQ(main_row(12), L"■ Accel (Smpl=00, RateID=00)");
}

TEST_F(Kip, AccelerationMeanTakesTheFirstEightSamplesAndFloors) {
    auto five = kip();
    send(samples(five, 5).payload());
    EXPECT_EQ(main_row(12), L"■ Accel (Smpl=05, RateID=04)");
    EXPECT_EQ(main_row(13), L" No data");

    auto eight = kip();
    // Seven samples of -1 and an eighth of -2 add to -9; truncating -9 / 8 would give -1, so -002
    // shows that the mean rounds down.
    samples(eight, 7, -1).u16(0x04, 0x47, {uint16_t(-2), 0, 0});
    send(eight.payload());
    EXPECT_EQ(main_row(13).substr(0, 11), L"   X=-002mG"); // -9 / 8 floored

    auto ten = kip();
    // Samples nine and ten lie past the first eight and are ignored, so the mean stays 8; taking
    // all ten would give 60064 / 10, about 6006.
    samples(ten, 8, 8).u16(0x04, 0x48, {30000, 0, 0}).u16(0x04, 0x49, {30000, 0, 0});
    send(ten.payload());
    EXPECT_EQ(main_row(13).substr(0, 11), L"   X=0008mG");
}

TEST_F(Kip, MagnetStates) {
    const struct {
        uint8_t raw;
        const wchar_t* row;
        const wchar_t* info;
    } cases[] = {
        {1, L"■ MAG N po", L":MAG=(N POLE)"},
        {2, L"■ MAG S po", L":MAG=(S POLE)"},
        {0x80, L"■ MAG None", L":MAG=(NO MANGET)"},
        {5, L"■ MAG  No data", nullptr},
    };
    for (auto& c : cases) {
        send(kip().u8(0x00, 0x00, c.raw).payload());
        EXPECT_EQ(main_row(10), c.row);
        // The information line carries a :MAG= field only for the three known values; an unknown
        // raw value such as 5 drops it, and the row reads No data.
        EXPECT_EQ(info().find(L":MAG=") != std::wstring::npos, c.info != nullptr);
        if (c.info) {
            EXPECT_NE(info().find(c.info), std::wstring::npos);
        }
    }
}

TEST_F(Kip, MotionBoardHasNoMagnetRowAndOtherPacketsOnlyTheInformationLine) {
    send(kip().u8(0x00, 0x00, 1).payload());
    auto mot = board(0x82000030, POD_MOT, true, 3).volt(2900);
    send(samples(mot, 16).payload());
    EXPECT_NE(info().find(L":POD=3:ID=3 MOT:VCC=2900"), std::wstring::npos) << info();
    EXPECT_TRUE(main_row(10).empty());
    EXPECT_EQ(main_row(12), L"■ Accel (Smpl=16, RateID=04)");
    const std::wstring row0 = main_row(0);
    // A status packet draws nothing on this tab: the rows keep the last board's content, and only
    // the information line changes, ending in its type.
    send(orbwave(0x81000038));
    EXPECT_EQ(main_row(0), row0);
    EXPECT_EQ(info().substr(info().size() - 6), L":Typ=1");
}

TEST_F(Kip, JapaneseTexts) {
    g_lang = 0;
    tab(App_Ravavaz::TAB_KIP);
    send(kip(true).u32(0x05, 0x01, 0x03000000).payload());
    EXPECT_EQ(main_row(3), L"■ イベント (ID=0x03 SRC=0x01) = ダイス");
    EXPECT_EQ(main_row(8), L"■ 電圧 データなし");
    EXPECT_EQ(main_row(12), L"■ 加速度 (ｻﾝﾌﾟﾙ=00, ﾚｰﾄID=00)");
}

class Lumo : public ravtest::RavavazTest {
  protected:
    void SetUp() override {
        RavavazTest::SetUp();
        tab(App_Ravavaz::TAB_LUMO);
    }
    // The defaults give 25.12 C, 50.34 % and magnet None; the data_info arguments 3 and 4 reappear
    // as EX(3,4) on the information line, while 9 does not appear there.
    PodComposer lumo(uint8_t lid = 6, int16_t t = 2512, uint16_t h = 5034, uint8_t mag = 0) {
        return board(LUMO_ADDR, POD_LUMO, false, lid)
            .data_info(false, 3, 9, 4)
            .volt(3000)
            .u8(0x00, 0x00, mag)
            .u16(0x01, 0x00, {uint16_t(t)})
            .u16(0x02, 0x00, {h});
    }
    std::wstring data(int i) { return main_row(5 + i); }
};

TEST_F(Lumo, TableRowOfALumoUnit) {
    send_at(12345, lumo().payload());
    EXPECT_EQ(main_row(2), L"┌-------┬---┬-------┬-------┬-------┬------┐");
    EXPECT_EQ(main_row(3), L"｜TIME(s)｜ ID｜VCC(mV)｜TEMP(C)｜HUM (%)｜ MAG  ｜");
    EXPECT_EQ(data(0), L"｜   12.3｜  6｜  3000 ｜  25.12｜  50.34｜ None ｜");
    EXPECT_EQ(main_row(14), L"└-------┴---┴-------┴-------┴-------┴------┘");
    EXPECT_NE(info().find(L":LUMO:EX(3,4):VCC=3000:TMP=2512:HUM=5034:MAG=(NO MANGET)"), std::wstring::npos)
        << info();
}

TEST_F(Lumo, NegativeTemperaturesAndHumidityAboveFullScale) {
    const struct {
        int16_t t;
        uint16_t h;
        const wchar_t* temp;
        const wchar_t* hum;
    } cases[] = {
        {-325, 10050, L"  -3.25", L" 100.00"},
        {-25, 10000, L"  -0.25", L" 100.00"},
        {-5, 0, L"  -0.05", L"   0.00"},
        {-2000, 9999, L" -20.00", L"  99.99"},
    };
    for (auto& c : cases) {
        // Hundredths survive for small negatives, so -5 reads -0.05 rather than 0.00, and a
        // humidity of 10050 is capped at 100.00.
        send(lumo(6, c.t, c.h).payload());
        const std::wstring r = data(0);
        // ｜ TIME ｜ ID ｜ VCC ｜ TEMP ｜ HUM ｜ MAG ｜: cells 4 and 5 of the ruling.
        EXPECT_NE(r.find(std::wstring(L"｜") + c.temp + L"｜" + c.hum + L"｜"), std::wstring::npos) << r;
    }
}

TEST_F(Lumo, TenthPacketOverwritesTheOldestAndNewestComesFirst) {
    // Ten packets go into nine rows: the first, LID 1, is overwritten, and the table lists LID 10
    // down to 2.
    for (int i = 1; i <= 10; ++i) {
        clock.advance(1000);
        send(lumo(uint8_t(i)).payload());
    }
    for (int i = 0; i < 9; ++i) {
        const int lid = 10 - i;
        // Characters 8 to 11 are the rule and the right-aligned ID, with one pad space fewer for
        // the two-digit 10.
        EXPECT_EQ(data(i).substr(8, 4), (lid >= 10 ? L"｜ " : L"｜  ") + std::to_wstring(lid)) << i;
    }
    tab(App_Ravavaz::TAB_RAVAVAZ);
    tab(App_Ravavaz::TAB_LUMO);
    EXPECT_NE(data(0).find(L"｜ 10｜"), std::wstring::npos);
    EXPECT_NE(data(8).find(L"｜  2｜"), std::wstring::npos);
}

TEST_F(Lumo, EnvironmentBoardsMissingValuesAndPacketsLeftOut) {
    send_at(12345, board(0x82000020, POD_AMB, true, 2).volt(3100).u16(0x01, 0x00, {2000}).payload());
    // An environment board with its flag set is listed, with ---- for the humidity and magnet it
    // did not send.
    EXPECT_EQ(data(0), L"｜   12.3｜  2｜  3100 ｜  20.00｜  ---- ｜ ---- ｜");
    EXPECT_NE(info().find(L":POD_AMB:EX()"), std::wstring::npos);
    const std::wstring row = data(0);
    // With the flag clear the same board is left out, as is the status packet after it, so the row
    // stays and no second row appears.
    send(board(0x82000020, POD_AMB, false, 2).data_info(false).volt(3100).payload()); // flag clear
    send(orbwave(0x81000038));
    EXPECT_EQ(data(0), row);
    EXPECT_TRUE(data(1).empty());
    EXPECT_EQ(info().substr(info().size() - 6), L":Typ=1");
}

TEST_F(Lumo, JapaneseHeaderAndMagnet) {
    g_lang = 0;
    tab(App_Ravavaz::TAB_LUMO);
    send(lumo(6, 100, 100, 2).payload());
    EXPECT_EQ(main_row(3), L"｜時間(s)｜ ID｜VCC(mV)｜温度(C)｜湿度(%)｜ 磁石 ｜");
    EXPECT_EQ(data(0).substr(data(0).size() - 6), L"｜[Ｓ極]｜");
}

} // namespace
