/*
 * Checks the list tab of the simple monitor and the app around it. Packets arrive as framed bytes
 * or typed keys, the fixture's passes let the app handle them, and each test reads the list rows,
 * the information line, the title's status, or the tab's entries, sel and solo fields. The Ravavaz
 * fixture starts on the list tab, while RavavazApp stays on the opening list to test choosing a
 * tab and leaving the app. s_pkt_count is static, so tests compare it with its value before they
 * send rather than with a fixed number.
 */
#include "ravavaz_fixture.h"
#include "screens/App_RootMenu.h"

using namespace ORB;
using namespace ORBCUI;
using namespace ORBFMT;
using ravtest::board;
using ravtest::orbwave;

namespace {

class Ravavaz : public ravtest::RavavazTest {
  protected:
    void SetUp() override {
        RavavazTest::SetUp();
        tab(App_Ravavaz::TAB_RAVAVAZ);
    }
    // n senders 0x81000001.., each with one packet, listed with `rows` rows per page.
    void fill(int n, int rows = 10) {
        // rows sets the page length; all the frames are queued first and one pass handles every
        // one of them, which the paging tests rely on.
        rv().rows = rows;
        for (int i = 0; i < n; ++i)
            rx(ORBSERCMD::ascii_frame(orbwave(0x81000001 + uint32_t(i), uint8_t(i + 1))));
        pass(1);
    }
    std::vector<uint32_t> order() {
        std::vector<uint32_t> a;
        for (auto& e : rv().entries)
            a.push_back(e->get_addr());
        return a;
    }
    // The status part of the title: the text after the last " : ".
    std::wstring status() {
        const std::wstring t = title();
        const size_t at = t.rfind(L" : ");
        return at == std::wstring::npos ? t : t.substr(at + 3);
    }
};

TEST_F(Ravavaz, StatusPacketIsListedWithItsFieldsAndTheInformationLine) {
    const int before = SCR_RAVAVAZ::s_pkt_count;
    // pass advances the clock 6 ms before running, so the packet is handled at tick 12345 and its
    // time shows as 12.3s.
    clock.set(12345 - 6);
    rx(":7881150175810000380026C9000C04220000FFFFFFFFFFA7\r\n");
    pass(1);
    EXPECT_EQ(main_row(0), L" 1:ORB120/x81000038 117Lq 3076mV   12.3s");
    // The PKT number is the counter before this packet; the counter then rises by one.
    EXPECT_EQ(info(), L"PKT(" + std::to_wstring(before) + L"):Typ=1:Lq=117:Ad=81000038(78),Tms=12345");
    EXPECT_EQ(SCR_RAVAVAZ::s_pkt_count, before + 1);
    EXPECT_EQ(status(), L"[1/1]");
}

TEST_F(Ravavaz, SameSenderUpdatesItsLineInPlaceAndANewOneAppends) {
    send(orbwave(0x81000001, 1, 50));
    send(orbwave(0x81000002, 2, 60));
    // The third packet repeats the first sender, so its line is updated in place with LQ 70 and no
    // third entry appears.
    send(orbwave(0x81000001, 1, 70));
    EXPECT_EQ(rv().entries.size(), 2u);
    EXPECT_NE(main_row(0).find(L" 70Lq"), std::wstring::npos) << main_row(0);
    EXPECT_NE(main_row(1).find(L"x81000002"), std::wstring::npos);
    send(orbwave(0x81000003, 3));
    EXPECT_EQ(main_row(2).substr(0, 3), L" 3:");
}

TEST_F(Ravavaz, TimeColumnRoundsToTenthsAndWrapsAt10000Seconds) {
    const struct {
        uint32_t tick;
        const wchar_t* shown;
    } cases[] = {{12345, L"   12.3s"}, {12351, L"   12.4s"}, {9999949, L" 9999.9s"}, {9999950, L"    0.0s"}};
    // Times round to tenths of a second: 12351 ms gives 12.4, and 9999950 ms rounds to 10000.0,
    // which wraps to 0.0.
    for (auto& c : cases) {
        send_at(c.tick, orbwave(0x81000001));
        const std::wstring r = main_row(0);
        EXPECT_EQ(r.substr(r.size() - 8), c.shown) << c.tick;
    }
}

TEST_F(Ravavaz, PageCountFollowsTheEntries) {
    const struct {
        int n;
        const wchar_t* status;
    } cases[] = {{0, L"[1/1]"}, {10, L"[1/1]"}, {11, L"[1/2]"}, {25, L"[1/3]"}};
    // With ten rows to a page, 11 entries need two pages and 25 need three; an empty list still
    // shows one page.
    for (auto& c : cases) {
        start(APPID_RAVAVAZ);
        tab(App_Ravavaz::TAB_RAVAVAZ);
        fill(c.n);
        // With no entries, no packet arrives to redraw the title, so the status is refreshed
        // directly.
        if (c.n == 0) rv().update_status();
        EXPECT_EQ(status(), c.status) << c.n;
    }
}

TEST_F(Ravavaz, PagesWrapAndTheSelectionLeavesAPageItIsNotOn) {
    fill(25);
    for (int i = 0; i < 3; ++i)
        key(KEY_DOWN);
    pass(1);
    // sel counts entries from 1, with 0 on an empty list, so three DOWN presses select the third
    // entry.
    EXPECT_EQ(rv().sel, 3);
    // Turning the page sets sel to the last entry of the page before, 10 here, so the next DOWN
    // reaches 11, the first row shown.
    key(KEY_RIGHT);
    pass(1);
    EXPECT_EQ(status(), L"[2/3]");
    EXPECT_EQ(rv().sel, 10); // just before the page: nothing highlighted
    EXPECT_EQ(main_row(0).substr(0, 3), L"11:");
    key(KEY_DOWN);
    pass(1);
    EXPECT_EQ(rv().sel, 11);
    key(KEY_RIGHT);
    pass(1);
    EXPECT_EQ(status(), L"[3/3]");
    key(KEY_RIGHT);
    pass(1);
    EXPECT_EQ(status(), L"[1/3]");
    key(KEY_LEFT);
    pass(1);
    EXPECT_EQ(status(), L"[3/3]");
}

TEST_F(Ravavaz, CursorWrapsAtBothEndsAndStaysAtZeroOnAnEmptyList) {
    key(KEY_UP);
    key(KEY_DOWN);
    pass(1);
    EXPECT_EQ(rv().sel, 0);
    fill(25);
    key(KEY_DOWN);
    key(KEY_UP);
    pass(1);
    // From the first entry, UP wraps to the last, 25, and the page follows it to 3/3; DOWN from
    // there wraps back to 1.
    EXPECT_EQ(rv().sel, 25);
    EXPECT_EQ(status(), L"[3/3]");
    key(KEY_DOWN);
    pass(1);
    EXPECT_EQ(rv().sel, 1);
    EXPECT_EQ(status(), L"[1/3]");
}

TEST_F(Ravavaz, SixLongPressesOfBSortByEachKeyInTurn) {
    // Arrival order E3, E1, E2.
    const uint32_t E1 = 0x8F000000, E2 = 0x81000001, E3 = 0x80000002;
    send(orbwave(E3, 3, 50, 2000));
    send(orbwave(E1, 1, 200, 3000));
    send(orbwave(E2, 1, 100, 3300));
    // With arrival order E3, E1, E2 and LIDs 3, 1, 1, each key gives a distinct order: LID
    // ascending with E1 ahead of E2 by arrival, SerialNo ascending by address, Link Quality
    // descending 200, 100, 50, Vcc ascending 2000, 3000, 3300, and Time newest first. The second
    // LID sort starts from E2, E1, E3 and keeps E2 ahead.
    const struct {
        const wchar_t* name;
        std::vector<uint32_t> order;
    } presses[] = {
        {L"LID", {E1, E2, E3}},    {L"SerialNo", {E3, E2, E1}}, {L"Link Quality", {E1, E2, E3}},
        {L"Vcc mV", {E3, E1, E2}}, {L"Time s", {E2, E1, E3}},   {L"LID", {E2, E1, E3}}, // ties keep order
    };
    for (auto& p : presses) {
        key(KEY_BUTTON_B_LONG);
        pass(1);
        EXPECT_EQ(order(), p.order) << p.name;
        EXPECT_EQ(info(), std::wstring(L"Sorted by [") + p.name + L"]");
    }
    EXPECT_EQ(main_row(0).substr(0, 6), L" 1:ORB");
}

TEST_F(Ravavaz, SortMessageHoldsTheInformationLineFor3Seconds) {
    send(orbwave(0x81000001));
    key(KEY_BUTTON_B_LONG);
    pass(1);
    const int n = SCR_RAVAVAZ::s_pkt_count;
    // The sort message went up in the pass before; 2900 ms plus this pass's 6 stays under 3000,
    // while the next 100 ms and pass bring it to 3012, and the packet line returns.
    clock.advance(2900);
    send(orbwave(0x81000002));
    EXPECT_EQ(info(), L"Sorted by [LID]");
    EXPECT_EQ(SCR_RAVAVAZ::s_pkt_count, n + 1); // counted all the same
    EXPECT_EQ(rv().entries.size(), 2u);
    clock.advance(100);
    send(orbwave(0x81000003));
    EXPECT_EQ(info().substr(0, 4), L"PKT(");
}

TEST_F(Ravavaz, ShortNamesByPacketAndBoardKind) {
    const uint32_t A = 0x82000010;
    DataAppWIRE w;
    w.u8cmd = 0xAA;
    w.u32addr_src = A;
    DataAppPorts ports;
    ports.u32addr_src = A;
    const struct {
        const char* what;
        std::vector<uint8_t> payload;
        const wchar_t* name;
    } cases[] = {
        {"KIP", board(A, POD_KIP).data_info(false).payload(), L"KIP"},
        {"LUMO", board(A, POD_LUMO).data_info(false).payload(), L"LUM"},
        {"event, no flag", board(A, POD_MAG).data_info(true).u32(0x05, 0x00, 0x01000000).payload(), L"EVT"},
        {"kind 4, flag", board(A, 4, true).volt(3000).payload(), L"EVT"},
        {"KIP kind, flag", board(A, POD_KIP, true).volt(3000).payload(), L"POD"},
        {"motion with event, flag", board(A, POD_MOT, true).u32(0x05, 0x00, 0x01000000).payload(), L"POD"},
        {"environment, no flag", board(A, POD_AMB).data_info(false).payload(), L"POD"},
        {"ports", compose_ports(ports), L"IO "},
        {"sketch", compose_wire(w), L"OPUS"},
    };
    for (auto& c : cases) {
        // Payloads are parsed directly, without framing or the screen, so only name_of is checked;
        // the name depends on both the board kind and the flag, so KIP with the flag clear gives
        // KIP but gives POD with the flag set.
        auto pkt = newOrbPacket(c.payload.data(), uint16_t(c.payload.size()));
        ASSERT_TRUE(pkt && pkt->is_valid()) << c.what;
        EXPECT_STREQ(SCR_RAVAVAZ::name_of(*pkt), c.name) << c.what;
    }
}

TEST_F(Ravavaz, UnlistablePacketsAreCountedButNotListed) {
    const int before = SCR_RAVAVAZ::s_pkt_count;
    send(board(0x82000010, POD_MAG).data_info(true).volt(3000).payload()); // event announced, none there
    send(orbwave(0x01000001));                                             // top address bit clear
    rx(":0102X");                                                          // not recognised
    pass(1);
    // All three, including the frame that is not recognised, add to the counter although none
    // makes an entry; the last one leaves :Typ=0 on the information line.
    EXPECT_EQ(SCR_RAVAVAZ::s_pkt_count, before + 3);
    EXPECT_TRUE(rv().entries.empty());
    EXPECT_EQ(info().substr(info().size() - 6), L":Typ=0");
}

TEST_F(Ravavaz, SoloViewKeepsThe32NewestPacketsAndCountsAll) {
    send(orbwave(0x81000001, 1, 10));
    send(orbwave(0x81000002, 2));
    key(KEY_DOWN);
    key(KEY_BUTTON_B); // Enter
    pass(2);
    ASSERT_TRUE(rv().solo);
    // DOWN selects the first sender, whose only packet so far had LQ 10, and Enter opens it alone
    // with a footer on row 19.
    EXPECT_EQ(main_row(19), L"Total=1pkt LQav=10(of1)");
    EXPECT_NE(ravtest::rtrim(screentest::row_text(app()->nav_term, 0)).find(L"--/Long:BACK"),
              std::wstring::npos);
    int sum = 0;
    for (int i = 1; i <= 32; ++i) {
        rx(ORBSERCMD::ascii_frame(orbwave(0x81000001, 1, uint8_t(100 + i))));
        rx(ORBSERCMD::ascii_frame(orbwave(0x81000002, 2)));
        sum += 100 + i;
    }
    pass(1);
    // History keeps the 32 newest packets, so LQ 10 drops out of the average: 101 to 132 sum to
    // 3728, and 3728 / 32 floors to 116, while Total still counts all 33.
    EXPECT_EQ(rv().history.size(), 32);
    EXPECT_EQ(main_row(19), L"Total=33pkt LQav=" + std::to_wstring(sum / 32) + L"(of32)");
    EXPECT_NE(main_row(18).find(L"132Lq"), std::wstring::npos); // newest last, above the footer
    EXPECT_EQ(status(), L"---");
    // Cursor keys and sorting wait for the list; ESC goes back to it.
    key(KEY_DOWN);
    key(KEY_BUTTON_B_LONG);
    pass(1);
    EXPECT_EQ(rv().sel, 1);
    key(KEY_ESC);
    pass(1);
    EXPECT_FALSE(rv().solo);
    EXPECT_EQ(status(), L"[1/1]"); // no tail of an earlier status
    EXPECT_EQ(main_row(1).substr(0, 3), L" 2:");
}

TEST_F(Ravavaz, EnterFollowsOnlyAHighlightedEntry) {
    fill(25);
    key(KEY_DOWN);
    key(KEY_RIGHT); // selection 10 is on page 1, page 2 is shown
    key(KEY_CR);
    pass(1);
    EXPECT_FALSE(rv().solo);
}

TEST_F(Ravavaz, TypedMessageEndsWithXInPlaceOfItsChecksum) {
    for (char c : std::string(":7881150175812345670026C9000C04220000FFFFFFFFFFX"))
        key(c);
    // The keys before this typed a whole message one character at a time; an X where the checksum
    // belongs is accepted, and the message is listed without opening the single view.
    key(KEY_CR);
    key(KEY_LF);
    pass(1);
    ASSERT_EQ(rv().entries.size(), 1u);
    EXPECT_EQ(main_row(0).substr(0, 19), L" 1:ORB120/x81234567");
    EXPECT_FALSE(rv().solo);
}

TEST_F(Ravavaz, ReenteringTheTabKeepsAndRedrawsTheList) {
    send(orbwave(0x81000001));
    tab(App_Ravavaz::TAB_KIP);
    // The KIP tab starts from empty rows, but the list's entries are kept and drawn again on
    // return.
    EXPECT_TRUE(main_row(0).empty());
    tab(App_Ravavaz::TAB_RAVAVAZ);
    EXPECT_EQ(main_row(0).substr(0, 6), L" 1:ORB");
    EXPECT_EQ(status(), L"[1/1]");
}

class RavavazApp : public ravtest::RavavazTest {};

TEST_F(RavavazApp, OpeningListChoosesATabByItsHotKey) {
    // Lines are broken between words.
    EXPECT_EQ(info(),
              L"Displays a list of many types of ORBWAVE radio packets (App_Orbwave, various PODs, etc.).");
    EXPECT_EQ(ravtest::rtrim(screentest::row_text(app()->info_term, 1)),
              L"Displayed content is minimal, like addresses and LQI.");
    key('3');
    pass(1);
    clock.advance(301);
    pass(2);
    EXPECT_EQ(app()->tabs.cur_tab, App_Ravavaz::TAB_LUMO);
    EXPECT_NE(title().find(L": LUMO Packet Mon"), std::wstring::npos);
}

TEST_F(RavavazApp, EscTwiceOrALongPressOfALeavesWithTheScreenHighlighted) {
    struct {
        std::vector<int> codes;
        uint32_t gap;
        bool leaves;
    } cases[] = {
        {{KEY_ESC, KEY_ESC}, 0, true},
        {{KEY_ESC, KEY_ESC}, 499, true},
        {{KEY_ESC, KEY_ESC}, 500, false},
        {{KEY_BUTTON_A_LONG}, 0, true},
        {{KEY_ESC, mouse_code(MOUSE_UP | MOUSE_RIGHT, 10, 10)}, 100, true},
    };
    // Two ESC presses leave only when the second comes within 499 ms of the first, not at 500 ms;
    // an ESC followed 100 ms later by a right-button release also leaves.
    for (auto& c : cases) {
        start(APPID_RAVAVAZ);
        for (size_t i = 0; i < c.codes.size(); ++i) {
            if (i) clock.advance(c.gap);
            key(c.codes[i]);
            // With a gap, each key gets its own pass without advancing the clock, so the time
            // between keys is exactly the gap; with gap 0 all keys wait in the queue for the final
            // passes.
            if (c.gap) pass(1, 0);
        }
        pass(2);
        auto* menu = screen<App_RootMenu>();
        ASSERT_EQ(menu != nullptr, c.leaves) << c.gap << " " << c.codes.back();
        if (menu) {
            // The root menu comes back with the Ravavaz row selected.
            EXPECT_EQ(menu->view.get_value(menu->view.sel), APPID_RAVAVAZ);
        }
    }
}

TEST_F(RavavazApp, MenuTextsExistInBothLanguages) {
    for (int l : {0, 1}) {
        g_lang = l;
        EXPECT_GT(std::wcslen(query_app_launch_message(APPID_RAVAVAZ, true)), 0u);
        EXPECT_GT(std::wcslen(query_app_launch_message(APPID_RAVAVAZ, false)), 0u);
    }
}

} // namespace
