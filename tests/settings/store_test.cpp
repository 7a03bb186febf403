// Settings store: defaults with custom streams, loading with inheritance, saving only
// what differs, and the validators.
#include "stg_fixture.h"

#include "util/checksum.h"

using namespace stgtest;

namespace {

using Ids = std::vector<uint16_t>;
// Namespace-scope list filled in by CustomDefaultWithoutSlotIsStillSaved, so it lives for the
// whole program.
ORBSTG_tsSettingsListItem five_list[2];

// Slot 2 loses element 3, so index 2 holds element 4 and the menu keys move with it; slot 1 keeps
// only 4, 5 and 6; slot 3 takes element 2's default from its stream and flags it; slot 6 appends
// element 0x33 from table C.
TEST_F(StgTest, CustomStreamsRemoveAndReplaceDefaults) {
    Record r;
    ASSERT_TRUE(r.load(2)); // 02 03 00
    EXPECT_EQ(r.ids(), (Ids{1, 2, 4, 5, 6}));
    EXPECT_EQ(r.keys[2], 'f'); // menu keys follow the moved elements

    ASSERT_TRUE(r.load(1)); // 06 01 00 02 00 03 00
    EXPECT_EQ(r.ids(), (Ids{4, 5, 6}));

    ASSERT_TRUE(r.load(3)); // 03 02 11 05
    EXPECT_EQ(r.value(2), 5u);
    EXPECT_EQ(r.stat(2) & ORBSTG_DATASTAT_CUSTOMDEF, ORBSTG_DATASTAT_CUSTOMDEF);
    EXPECT_EQ(r.d(2).u8CustomDefault, 0x80);

    ASSERT_TRUE(r.load(6)); // table C appended after A
    EXPECT_EQ(r.ids(), (Ids{4, 5, 6, 0x33}));
    EXPECT_EQ(r.stat(0x33) & 3, 2);
}

// Slot 3's record is read from sector 3*4+1 = 13. Element 2 typed as 5 equals its custom default,
// so only element 4 goes out: 6 slice-header bytes plus a 6-byte entry.
TEST_F(StgTest, StoredValueEqualToCustomDefaultIsNotWritten) {
    Record r;
    ASSERT_TRUE(r.load(3));
    ASSERT_TRUE(r.enter(2, "5"));
    ASSERT_TRUE(r.enter(4, "123456"));
    ASSERT_TRUE(r.save(3));
    uint8_t raw[128];
    ORB_tsBuffer b{raw, sizeof(raw), 0};
    ASSERT_TRUE(ORBNVM_bRead(&b, 3 * 4 + 1));
    // Only element 4 is kept: id, type 0x54, four bytes.
    ASSERT_EQ(b.u8bufflen, 6 + 6);
    EXPECT_EQ(raw[6], 4);

    // 2 matches the table default but not the custom default 5, so element 2 is now stored, adding
    // a 3-byte entry: 6+6+3 = 15.
    ASSERT_TRUE(r.enter(2, "2")); // the table default now differs from the custom one
    ASSERT_TRUE(r.save(3));
    ASSERT_TRUE(ORBNVM_bRead(&b, 3 * 4 + 1));
    EXPECT_EQ(b.u8bufflen, 6 + 6 + 3);
}

// Element 6 loads 9600 from the stream but has u8CustomDefault 0; typing the table default 115200
// must still be stored, or reloading would give 9600 again.
TEST_F(StgTest, CustomDefaultWithoutSlotIsStillSaved) {
    // Five customized numbers, room for four custom defaults: BAU's is not kept.
    static const uint8_t five[] = {21, 0x01, 0x11, 0x07, 0x02, 0x11, 0x03, 0x04, 0x54, 0,    0,
                                   0,  0x01, 0x05, 0x11, 0x09, 0x06, 0x54, 0x00, 0x00, 0x25, 0x80};
    five_list[0] = {0, 0, {0, 0}, {kBase, nullptr, nullptr}, {five, nullptr, nullptr}};
    five_list[1] = {0xFF, 0, {0, 0}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}};
    Record r;
    ASSERT_TRUE(r.load(0, 0, five_list));
    ASSERT_EQ(r.value(6), 9600u);
    ASSERT_EQ(r.d(6).u8CustomDefault, 0);
    ASSERT_TRUE(r.enter(6, "115200")); // the table default, not the effective one
    ASSERT_TRUE(r.save(0));
    ASSERT_TRUE(r.load(0, 0, five_list));
    EXPECT_EQ(r.value(6), 115200u);
}

// Slot 1 has no record, so element 4 takes slot 0's value with the inherited status, while element
// 5 keeps its table default with both high status bits clear.
TEST_F(StgTest, UnsavedSlotInheritsCommonSlot) {
    Record r;
    ASSERT_TRUE(r.load(0));
    ASSERT_TRUE(r.enter(4, "00FF00"));
    ASSERT_TRUE(r.save(0));

    ASSERT_TRUE(r.load(1));
    EXPECT_EQ(r.value(4), 0x00FF00u);
    EXPECT_EQ(r.stat(4) & 0xC0, ORBSTG_DATASTAT_INHERITED);
    EXPECT_EQ(r.value(5), 0x5A0032u); // default
    EXPECT_EQ(r.stat(5) & 0xC0, 0);

    // The slot's own value wins over the common one.
    ASSERT_TRUE(r.enter(4, "0000FF"));
    ASSERT_TRUE(r.save(1));
    ASSERT_TRUE(r.load(1));
    EXPECT_EQ(r.value(4), 0x0000FFu);
    EXPECT_EQ(r.stat(4) & 0xC0, ORBSTG_DATASTAT_SAVED);
}

// FFFFFF is element 4's table default, yet slot 1 must store it, or slot 0's 00FF00 would be
// inherited again on reload.
TEST_F(StgTest, InheritedValueSetBackToDefaultIsKeptBySlot) {
    Record r;
    ASSERT_TRUE(r.load(0));
    ASSERT_TRUE(r.enter(4, "00FF00"));
    ASSERT_TRUE(r.save(0));
    ASSERT_TRUE(r.load(1));
    ASSERT_TRUE(r.enter(4, "FFFFFF")); // equal to the default, but overrides slot 0
    ASSERT_TRUE(r.save(1));
    ASSERT_TRUE(r.load(1));
    EXPECT_EQ(r.value(4), 0xFFFFFFu);
}

// A saved non-default value reloads with the 0x80 status bit; saving the default back leaves both
// high bits clear after reload.
TEST_F(StgTest, SavingValueEqualToDefaultRemovesIt) {
    Record r;
    ASSERT_TRUE(r.load(0));
    ASSERT_TRUE(r.enter(4, "123456"));
    ASSERT_TRUE(r.save(0));
    ASSERT_TRUE(r.load(0));
    EXPECT_EQ(r.stat(4) & 0x80, 0x80);

    ASSERT_TRUE(r.enter(4, "FFFFFF"));
    ASSERT_TRUE(r.save(0));
    ASSERT_TRUE(r.load(0));
    EXPECT_EQ(r.value(4), 0xFFFFFFu);
    EXPECT_EQ(r.stat(4) & 0xC0, 0);
}

// DEFAULTS_ONLY skips the loaded slot's own record: for slot 0 that brings back 0x5A0032, for slot
// 1 it drops 0x111111 but still inherits slot 0's 000000 for element 5.
TEST_F(StgTest, DefaultsOnlyRevertsBothCommonAndOwnSlots) {
    Record r;
    ASSERT_TRUE(r.load(0));
    ASSERT_TRUE(r.enter(5, "000000"));
    ASSERT_TRUE(r.save(0));
    ASSERT_TRUE(r.load(0, ORBSTG_LOAD_OPT_DEFAULTS_ONLY));
    EXPECT_EQ(r.value(5), 0x5A0032u);

    ASSERT_TRUE(r.load(1));
    ASSERT_TRUE(r.enter(4, "111111"));
    ASSERT_TRUE(r.save(1));
    ASSERT_TRUE(r.load(1, ORBSTG_LOAD_OPT_DEFAULTS_ONLY));
    EXPECT_EQ(r.value(4), 0xFFFFFFu); // own value gone
    EXPECT_EQ(r.value(5), 0u);        // common value stays, as inherited
    EXPECT_EQ(r.stat(5) & 0xC0, ORBSTG_DATASTAT_INHERITED);
}

// Element 3 accepts at most 8 characters, so the 9-character line is rejected and the 8-character
// text is what gets saved.
TEST_F(StgTest, TextRoundTripsIncludingEmpty) {
    Record r;
    ASSERT_TRUE(r.load(0));
    ASSERT_TRUE(r.enter(3, "")); // empty text before a number must not hide it
    ASSERT_TRUE(r.enter(4, "ABCDEF"));
    ASSERT_TRUE(r.save(0));
    ASSERT_TRUE(r.load(0));
    EXPECT_EQ(r.d(3).u8Len, 0);
    EXPECT_EQ(r.value(4), 0xABCDEFu);

    ASSERT_TRUE(r.enter(3, "FT12AB34"));
    EXPECT_FALSE(r.enter(3, "FT12AB345")); // longer than 8
    ASSERT_TRUE(r.save(0));
    ASSERT_TRUE(r.load(0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.d(3).uDatum.pu8), r.d(3).u8Len), "FT12AB34");
}

// The slice of slot 0 as it would be stored, with its header bytes exposed for corruption.
struct StoredSlice {
    // Raw slice bytes, written as one record to sector 1, where slot 0's slice is kept; the length
    // is passed as uint8_t.
    std::vector<uint8_t> bytes;
    void write(uint8_t sector = 1) {
        ORB_tsBuffer b{bytes.data(), uint8_t(bytes.size()), uint8_t(bytes.size())};
        ASSERT_TRUE(ORBNVM_bWrite(&b, sector));
    }
};

// Header bytes by position: marker, CRC8 of the app id, version, kind, slot, then N, the byte
// count of the entries; the sole entry is element 4, type 0x54, value 0x123456. Any header
// mismatch, or an N that disagrees with the entry bytes, leaves element 4 at its default.
TEST_F(StgTest, ForeignOrOlderSliceIsIgnored) {
    const uint8_t crc = ORB_CRC8_u8CalcU32(kAppId);
    struct Case {
        const char* what;
        std::vector<uint8_t> slice;
        bool loads;
    } cases[] = {
        {"good", {1, crc, 1, 0, 0, 6, 4, 0x54, 0, 0x12, 0x34, 0x56}, true},
        {"foreign crc", {1, uint8_t(crc ^ 1), 1, 0, 0, 6, 4, 0x54, 0, 0x12, 0x34, 0x56}, false},
        {"marker", {2, crc, 1, 0, 0, 6, 4, 0x54, 0, 0x12, 0x34, 0x56}, false},
        {"old version", {1, crc, 0, 0, 0, 6, 4, 0x54, 0, 0x12, 0x34, 0x56}, false},
        {"other kind", {1, crc, 1, 1, 0, 6, 4, 0x54, 0, 0x12, 0x34, 0x56}, false},
        {"other slot", {1, crc, 1, 0, 1, 6, 4, 0x54, 0, 0x12, 0x34, 0x56}, false},
        {"N too long", {1, crc, 1, 0, 0, 9, 4, 0x54, 0, 0x12, 0x34, 0x56}, false},
        {"truncated entry", {1, crc, 1, 0, 0, 5, 4, 0x54, 0, 0x12, 0x34}, false},
    };
    // Each case overwrites sector 1 and reloads from scratch, so no case depends on another.
    for (auto& c : cases) {
        StoredSlice s{c.slice};
        s.write();
        Record r;
        ASSERT_TRUE(r.load(0));
        EXPECT_EQ(r.value(4), c.loads ? 0x123456u : 0xFFFFFFu) << c.what;
    }
}

TEST_F(StgTest, SaveThatDoesNotFitErasesSlot) {
    // Thirty text elements of 15 bytes cannot fit one 128-byte slice.
    static std::vector<ORBSTG_tsElement> many;
    // 15 characters, the full width of each text element.
    static const char* fill = "ABCDEFGHIJKLMNO";
    // The vector is static, so it is cleared first; a repeated run would otherwise append a second
    // set of thirty.
    many.clear();
    for (uint16_t id = 1; id <= 30; ++id)
        many.push_back({id,
                        0,
                        {ORBSTG_DATATYPE_STRING, 15, 0, 0, {.cpu8 = nullptr}},
                        {"T", "T", ""},
                        {0, 15, 'x', 0},
                        {0, 0},
                        ORBSTGS_VLD_u32String,
                        0});
    many.push_back({0xFF, 0, {}, {}, {}, {}, nullptr, 0});
    const ORBSTG_tsSettingsListItem list[] = {
        {0, 0, {0, 0}, {kBase, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
        {0, 1, {0, 0}, {many.data(), nullptr, nullptr}, {nullptr, nullptr, nullptr}},
        {0xFF, 0, {0, 0}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}}};

    // A larger text buffer for thirty 15-byte texts, since Record's own holds only 64 bytes.
    struct BigRecord : Record {
        uint8_t bigtext[255];
    } r;
    // textbuf must point at bigtext before load, because load hands textbuf to the final.
    r.textbuf = {r.bigtext, sizeof(r.bigtext), 0};
    ASSERT_TRUE(r.load(1, 0, list));
    ASSERT_EQ(r.fin.u8ElementCount, 30);
    ASSERT_TRUE(r.enter(1, "X"));
    // Slot 1 is stored at sector 1*4+1 = 5.
    ASSERT_TRUE(r.save(1)); // one short entry fits
    uint8_t raw[128];
    ORB_tsBuffer b{raw, sizeof(raw), 0};
    ASSERT_TRUE(ORBNVM_bRead(&b, 5));

    int stored = 0;
    // Only elements that received text storage, a non-null pu8, are filled.
    for (int i = 0; i < r.fin.u8ElementCount; ++i)
        if (r.datum[i].uDatum.pu8 && r.enter(r.ele[i]->u16Id, fill)) ++stored;
    // At 17 bytes per filled entry, the total must exceed 122, the room left in a 128-byte slice
    // after the 6-byte header.
    ASSERT_GT(stored * 17, 122);
    // The save fails, and slot 1's earlier record is erased rather than left in place.
    EXPECT_FALSE(r.save(1));
    EXPECT_FALSE(ORBNVM_bRead(&b, 5));
}

// Mode 1 parses a channel list into a 16-bit mask, and mode 2 prints the mask back as text.
TEST(StgValidators, ChannelList) {
    const ORBSTG_tsElement e = {7,
                                0,
                                {ORBSTG_DATATYPE_UINT16, 2, 0, 0, {.u32 = 0x0010}},
                                {"CHL", "ch", ""},
                                {0x80, 11, 'c', 0},
                                {0, 0},
                                ORBSTGS_VLD_u32ChList,
                                0};
    // Bit n stands for channel 11+n: "11,15,24" sets bits 0, 4 and 13, giving 0x2011. Duplicates
    // collapse, '.' also separates, 10 and 27 are dropped while 26 sets bit 15, "5" alone fails,
    // and empty input takes the default 0x0010. Output is printed in ascending order.
    struct Case {
        const char* in;
        bool ok;
        uint32_t mask;
        const char* back;
    } cases[] = {
        {"11,15,24", true, 0x2011, "11,15,24"},
        {"24.11", true, 0x2001, "11,24"},
        {"11,11", true, 0x0001, "11"},
        {"26,10,27", true, 0x8000, "26"},
        {"5", false, 0, nullptr},
        {"x", false, 0, nullptr},
        {"", true, 0x0010, "15"}, // the table default
    };
    for (auto& c : cases) {
        // Each datum starts at 0x4000, so a rejected input can be seen to leave it unchanged.
        ORBSTG_tsDatum d{ORBSTG_DATATYPE_UINT16, 2, 0, 0, {.u32 = 0x4000}};
        std::string in = c.in;
        // The capacity counts the string's terminating zero; the length does not.
        ORB_tsBuffer b{reinterpret_cast<uint8_t*>(in.data()), uint8_t(in.size() + 1), uint8_t(in.size())};
        ORB::APIRET r = ORBSTGS_VLD_u32ChList(&e, &d, 1, &b);
        ASSERT_EQ(ORB_APIRET_IS_SUCCESS(r), c.ok) << c.in;
        EXPECT_EQ(d.uDatum.u16, c.ok ? c.mask : 0x4000u) << c.in;
        if (!c.ok) continue;
        uint8_t out[40];
        ORB_tsBuffer ob{out, sizeof(out), 0};
        ASSERT_TRUE(ORB_APIRET_IS_SUCCESS(ORBSTGS_VLD_u32ChList(&e, &d, 2, &ob)));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), ob.u8bufflen), c.back);
    }
    ORBSTG_tsDatum none{ORBSTG_DATATYPE_UINT16, 2, 0, 0, {.u32 = 0}};
    uint8_t out[40];
    ORB_tsBuffer ob{out, sizeof(out), 0};
    // An all-zero mask has no channel to print, so formatting it fails.
    EXPECT_FALSE(ORB_APIRET_IS_SUCCESS(ORBSTGS_VLD_u32ChList(&e, &none, 2, &ob)));
}

// Mode 1 parses baud rate and frame format into a 16-bit value, mode 2 prints it in canonical
// form: "38400.o18" reads back as "38400,8O1", and a missing format becomes 8N1. Baud rates 1200
// and 250000 are rejected, as are formats that are short, long or hold an unknown letter.
TEST(StgValidators, UartBaudOption) {
    const ORBSTG_tsElement e = {8,
                                0,
                                {ORBSTG_DATATYPE_UINT16, 2, 0, 0, {.u32 = 0x0480}},
                                {"UOP", "baud", ""},
                                {0x80, 16, 'u', 0},
                                {0, 0},
                                ORBSTGS_VLD_u32UartBaudOpt,
                                0};
    struct Case {
        const char* in;
        bool ok;
        uint32_t v;
        const char* back;
    } cases[] = {
        {"115200,8N1", true, 0x0480, "115200,8N1"},
        {"9600,7E2", true, 0xE060, "9600,7E2"},
        {"38400.o18", true, 0x1180, "38400,8O1"},
        {"19200", true, 0x00C0, "19200,8N1"},
        {"1200", false, 0, nullptr},
        {"250000", false, 0, nullptr},
        {"115200,8N", false, 0, nullptr},
        {"115200,8N1X", false, 0, nullptr},
        {"115200,8X1", false, 0, nullptr},
        {"115200,78N", false, 0, nullptr},
    };
    for (auto& c : cases) {
        // The starting value 0x1234 must survive every rejected input.
        ORBSTG_tsDatum d{ORBSTG_DATATYPE_UINT16, 2, 0, 0, {.u32 = 0x1234}};
        std::string in = c.in;
        ORB_tsBuffer b{reinterpret_cast<uint8_t*>(in.data()), uint8_t(in.size() + 1), uint8_t(in.size())};
        ASSERT_EQ(ORB_APIRET_IS_SUCCESS(ORBSTGS_VLD_u32UartBaudOpt(&e, &d, 1, &b)), c.ok) << c.in;
        EXPECT_EQ(d.uDatum.u16, c.ok ? c.v : 0x1234u) << c.in;
        if (!c.ok) continue;
        uint8_t out[40];
        ORB_tsBuffer ob{out, sizeof(out), 0};
        ASSERT_TRUE(ORB_APIRET_IS_SUCCESS(ORBSTGS_VLD_u32UartBaudOpt(&e, &d, 2, &ob)));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), ob.u8bufflen), c.back);
    }
}

TEST(StgValidators, MinMaxAndAppId) {
    // Builds a throwaway element with default 77 and limits mn..mx, starts the datum at before,
    // validates in mode 1, and returns the result with the value read back as u32.
    auto run = [](ORBSTG_tpfValidate fn, uint8_t type, uint8_t fmt, uint32_t mn, uint32_t mx, const char* in,
                  uint32_t before, uint32_t& after) {
        ORBSTG_tsElement e = {
            1, 0, {type, 4, 0, 0, {.u32 = 77}}, {"X", "x", ""}, {fmt, 10, 'x', 0}, {mn, mx}, fn, 0};
        ORBSTG_tsDatum d{type, ORBSTG_u8TypeWidth(type), 0, 0, {.u32 = before}};
        std::string s = in;
        ORB_tsBuffer b{reinterpret_cast<uint8_t*>(s.data()), uint8_t(s.size() + 1), uint8_t(s.size())};
        bool ok = ORB_APIRET_IS_SUCCESS(fn(&e, &d, 1, &b));
        after = ORBSTG_u32GetU32FrUDatum(type, &d.uDatum);
        return ok;
    };
    // Format 2 parses hex ("ff0000" gives 0xFF0000), format 1 decimal; the lower limit
    // uint32_t(-10) is signed -10, so "-10" is inside -10..10 and "-11" is not. Empty input takes
    // the default 77, and format 0x80 rejects digits.
    struct Case {
        ORBSTG_tpfValidate fn;
        uint8_t type, fmt;
        uint32_t mn, mx;
        const char* in;
        bool ok;
        uint32_t v;
    } cases[] = {
        {ORBSTGS_VLD_u32MinMax, 5, 2, 0, 0xFFFFFF, "ff0000", true, 0xFF0000},
        {ORBSTGS_VLD_u32MinMax, 5, 2, 0, 0xFFFFFF, "1000000", false, 0},
        {ORBSTGS_VLD_u32MinMax, 5, 2, 0, 0xFFFFFF, "GG", false, 0},
        {ORBSTGS_VLD_u32MinMax, 5, 1, 9600, 1000000, "9600", true, 9600},
        {ORBSTGS_VLD_u32MinMax, 5, 1, 9600, 1000000, "9599", false, 0},
        {ORBSTGS_VLD_u32MinMax, 5, 1, 9600, 1000000, "-1", false, 0},
        {ORBSTGS_VLD_u32MinMax, 6, 1, uint32_t(-10), 10, "-10", true, uint32_t(-10)},
        {ORBSTGS_VLD_u32MinMax, 6, 1, uint32_t(-10), 10, "-11", false, 0},
        {ORBSTGS_VLD_u32MinMax, 2, 1, uint32_t(-10), 10, "-3", true, uint32_t(-3)},
        {ORBSTGS_VLD_u32MinMax, 5, 0x80, 0, 10, "3", false, 0}, // no numeric format
        {ORBSTGS_VLD_u32MinMax, 5, 1, 9600, 1000000, "", true, 77},
        {ORBSTGS_VLD_u32AppId, 5, 2, 0, 0, "67720102", true, 0x67720102},
        {ORBSTGS_VLD_u32AppId, 5, 2, 0, 0, "0000FFFF", false, 0},
        {ORBSTGS_VLD_u32AppId, 5, 2, 0, 0, "FFFF0001", false, 0},
        {ORBSTGS_VLD_u32AppId, 3, 2, 0, 0, "00010001", false, 0},
    };
    for (auto& c : cases) {
        uint32_t after = 0;
        // Every datum starts at 5, so a rejected input must leave 5 behind.
        bool ok = run(c.fn, c.type, c.fmt, c.mn, c.mx, c.in, 5, after);
        EXPECT_EQ(ok, c.ok) << c.in;
        EXPECT_EQ(after, c.ok ? c.v : 5u) << c.in;
    }
}

} // namespace
