// A small element table and a record with its own storage, for the store and menu tests.
#pragma once
#include "settings/engine/orbnvm.h"
#include "settings/engine/orbstg.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace stgtest {

// Application id used both when building the record and when loading and saving;
// ForeignOrOlderSliceIsIgnored puts its CRC8 in each slice header, and a mismatch makes the slice
// ignored.
inline constexpr uint32_t kAppId = 0x12345678;

// Builds one numeric element: id, its default datum of the given type and width, names with a
// "-label" suffix, input format, max input length and menu key, min and max limits, and the
// min/max validator. It is undefined after the tables.
#define STG_NUM(id, type, w, def, name, fmt, maxin, key, mn, mx)                                             \
    {                                                                                                        \
        id, 0, {type, w, 0, 0, {.u32 = def}}, {name, name "-label", ""}, {fmt, maxin, key, 0}, {mn, mx},     \
            ORBSTGS_VLD_u32MinMax, 0                                                                         \
    }

// Table A, ended by an element with id 0xFF; element 3 is an 8-byte text checked by the string
// validator, the rest are numbers.
inline const ORBSTG_tsElement kBase[] = {
    STG_NUM(1, ORBSTG_DATATYPE_UINT8, 1, 0, "AID", ORBSTG_INPUT_HEX, 8, 'a', 0, 0xFF),
    STG_NUM(2, ORBSTG_DATATYPE_UINT8, 1, 2, "SCM", ORBSTG_INPUT_HEX, 3, 'G', 0, 0xFF),
    {3,
     0,
     {ORBSTG_DATATYPE_STRING, 8, 0, 0, {.cpu8 = reinterpret_cast<const uint8_t*>("")}},
     {"FTA", "FTA-label", "text"},
     {ORBSTG_INPUT_STRING, 8, 'F', 0},
     {0, 0},
     ORBSTGS_VLD_u32String,
     0},
    STG_NUM(4, ORBSTG_DATATYPE_UINT32, 4, 0xFFFFFF, "FGC", ORBSTG_INPUT_HEX, 6, 'f', 0, 0xFFFFFF),
    STG_NUM(5, ORBSTG_DATATYPE_UINT32, 4, 0x5A0032, "BGC", ORBSTG_INPUT_HEX, 6, 'b', 0, 0xFFFFFF),
    STG_NUM(6, ORBSTG_DATATYPE_UINT32, 4, 115200, "BAU", ORBSTG_INPUT_DEC, 6, 'B', 9600, 1000000),
    {0xFF, 0, {}, {nullptr, nullptr, nullptr}, {}, {}, nullptr, 0},
};
// Table C with the single decimal element 0x33, appended after table A for slot 6.
inline const ORBSTG_tsElement kExtra[] = {
    STG_NUM(0x33, ORBSTG_DATATYPE_UINT8, 1, 0, "JOBS", ORBSTG_INPUT_DEC, 2, 'j', 0, 0xFFFFFF),
    {0xFF, 0, {}, {nullptr, nullptr, nullptr}, {}, {}, nullptr, 0},
};
#undef STG_NUM

// Custom streams used by kList; as the store tests load them, kRemove3 drops element 3, kUnuseBaud
// leaves only elements 4, 5 and 6 of table A, and kCustom2 gives element 2 a custom default of 5.
inline const uint8_t kRemove3[] = {0x02, 0x03, 0x00};
inline const uint8_t kCustom2[] = {0x03, 0x02, 0x11, 0x05};
inline const uint8_t kUnuseBaud[] = {0x06, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00};

// The second field is the slot: 0 plain, 1 with kUnuseBaud, 2 with kRemove3, 3 with kCustom2, 6
// with kUnuseBaud and table C; the 0xFF entry ends the list.
inline const ORBSTG_tsSettingsListItem kList[] = {
    {0, 0, {0, 0}, {kBase, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
    {0, 1, {0, 0}, {kBase, nullptr, nullptr}, {nullptr, kUnuseBaud, nullptr}},
    {0, 2, {0, 0}, {kBase, nullptr, nullptr}, {kRemove3, nullptr, nullptr}},
    {0, 3, {0, 0}, {kBase, nullptr, nullptr}, {kCustom2, nullptr, nullptr}},
    {0, 6, {0, 0}, {kBase, nullptr, kExtra}, {nullptr, kUnuseBaud, nullptr}},
    {0xFF, 0, {0, 0}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
};

// One working record with its storage, loaded the way the bench loads a slot.
struct Record {
    // These capacities go to ORBSTG_vInit_tsFinal: up to 32 elements, 4 custom default values, and
    // 64 bytes of text storage reached through textbuf.
    ORBSTG_tsDatum datum[32];
    const ORBSTG_tsElement* ele[32];
    uint8_t keys[32];
    uint32_t custom[4];
    uint8_t text[64];
    ORB_tsBuffer textbuf{text, sizeof(text), 0};
    ORBSTG_tsFinal fin;

    // Re-initialises the final on every call, so nothing from a previous load survives; the result
    // of loading stored data is not checked, so a missing or rejected record still leaves the
    // defaults and returns true.
    bool load(uint8_t slot, uint32_t opt = 0, const ORBSTG_tsSettingsListItem* list = kList) {
        ORBSTG_vInit_tsFinal(&fin, &textbuf, datum, ele, keys, 32, custom, 4);
        ORBSTG_u32SetBaseInfoToFinal(&fin, kAppId, 1, 1, 1);
        if (ORB_APIRET_IS_FAIL(ORBSTG_u32SetSettingsToFinal(&fin, 0, slot, list))) return false;
        ORBSTG_u32LoadDataFrAppstrg(&fin, 0, slot, kAppId, 1, opt);
        return true;
    }
    int idx(uint16_t id) const { return ORBSTG_iFinalFindId(&fin, id); }
    // On an unknown id the expectation fails but the first datum is returned, so the test goes on
    // without indexing out of range.
    ORBSTG_tsDatum& d(uint16_t id) {
        int i = idx(id);
        EXPECT_GE(i, 0) << "no element " << id;
        return datum[i < 0 ? 0 : i];
    }
    uint32_t value(uint16_t id) { return ORBSTG_u32GetU32FrUDatum(d(id).u8Type, &d(id).uDatum); }
    uint8_t stat(uint16_t id) { return d(id).u8Stat; }
    // What the menu does with a line the user typed.
    bool enter(uint16_t id, const std::string& line) {
        int i = idx(id);
        if (i < 0) return false;
        // The copy gets one trailing zero byte, counted in the buffer's capacity but not in its
        // length.
        std::vector<uint8_t> b(line.begin(), line.end());
        b.resize(line.size() + 1);
        ORB_tsBuffer buf{b.data(), uint8_t(b.size()), uint8_t(line.size())};
        // Mode 1 parses the typed text into the datum; on a rejected line this returns before the
        // status bits are touched.
        if (ORB_APIRET_IS_FAIL(ele[i]->pfValidate(ele[i], &datum[i], 1, &buf))) return false;
        datum[i].u8Stat |= 0x90;
        return true;
    }
    bool save(uint8_t slot, uint32_t opt = 0) {
        return ORB_APIRET_IS_SUCCESS(ORBSTG_u32SaveDataToAppStrg(&fin, 0, slot, kAppId, 1, opt));
    }
    // Ids in the order the final holds them after custom streams and appended tables.
    std::vector<uint16_t> ids() const {
        std::vector<uint16_t> v;
        for (int i = 0; i < fin.u8ElementCount; ++i)
            v.push_back(ele[i]->u16Id);
        return v;
    }
};

// Every test gets its own settings file in a fresh folder.
class StgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test points the store at bench.sav inside its own TempDir, where no file exists
        // yet.
        file = (dir.path() / "bench.sav").string();
        ORBNVM::set_file_path(file);
    }
    void TearDown() override {
        // Clears the write hook and the path so no test's file or hook leaks into the next.
        ORBNVM::on_write_progress = nullptr;
        ORBNVM::set_file_path("");
    }
    // Returns an empty vector when the file does not exist.
    std::vector<uint8_t> file_bytes() const {
        std::vector<uint8_t> v;
        if (FILE* f = std::fopen(file.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF)
                v.push_back(uint8_t(c));
            std::fclose(f);
        }
        return v;
    }
    void write_file(const std::vector<uint8_t>& bytes) const {
        FILE* f = std::fopen(file.c_str(), "wb");
        // ASSERT_NE needs a void function; on failure it returns before anything is written.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    orbtest::TempDir dir;
    std::string file;
};

} // namespace stgtest
