// LIBS: orb_settings_engine
// Settings store on arbitrary bytes: a settings-file image loaded into every slot, a slice
// loaded directly (and saved and loaded again, which must give the same values), and a
// custom-default stream applied to the defaults.
#include "settings/engine/orbnvm.h"
#include "settings/engine/orbstg.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// NUM builds a numeric element from its id, type and byte width, a default held in the u32 member
// of the union, a format and key letter, a minimum and maximum, and a validator.
#define NUM(id, type, w, def, fmt, key, mn, mx, fn)                                                          \
    { id, 0, {type, w, 0, 0, {.u32 = def}}, {"N", "L", ""}, {fmt, 10, key, 0}, {mn, mx}, fn, 0 }
// TXT builds a string element whose default points at a string literal. max is used both as its
// width and in the format group, and it always uses the string validator.
#define TXT(id, max, def, key)                                                                               \
    {                                                                                                        \
        id, 0, {ORBSTG_DATATYPE_STRING, max, 0, 0, {.cpu8 = reinterpret_cast<const uint8_t*>(def)}},         \
            {"T", "L", ""}, {0, max, key, 0}, {0, 0}, ORBSTGS_VLD_u32String, 0                               \
    }
// An id of 0xFF ends an element table.
#define END                                                                                                  \
    { 0xFF, 0, {}, {nullptr, nullptr, nullptr}, {}, {}, nullptr, 0 }

// The elements cover signed and unsigned types of 8, 16 and 32 bits, two strings and both
// list-style validators. Element 2 is an INT8 whose stored default 0xFE is -2 in two's complement.
// Element 9 has both limits 0.
const ORBSTG_tsElement kA[] = {
    NUM(1, ORBSTG_DATATYPE_UINT8, 1, 0, 2, 'a', 0, 0xFF, ORBSTGS_VLD_u32MinMax),
    NUM(2, ORBSTG_DATATYPE_INT8, 1, 0xFE, 1, 'b', uint32_t(-100), 100, ORBSTGS_VLD_u32MinMax),
    TXT(3, 8, "", 'c'),
    NUM(4, ORBSTG_DATATYPE_UINT32, 4, 0xFFFFFF, 2, 'd', 0, 0xFFFFFF, ORBSTGS_VLD_u32MinMax),
    NUM(5, ORBSTG_DATATYPE_INT16, 2, 0, 1, 'e', uint32_t(-3000), 3000, ORBSTGS_VLD_u32MinMax),
    NUM(6, ORBSTG_DATATYPE_UINT16, 2, 0x0010, 0x80, 'f', 0, 0, ORBSTGS_VLD_u32ChList),
    NUM(7, ORBSTG_DATATYPE_UINT16, 2, 0x0480, 0x80, 'g', 0, 0, ORBSTGS_VLD_u32UartBaudOpt),
    TXT(8, 15, "default-text", 'h'),
    NUM(9, ORBSTG_DATATYPE_INT32, 4, 7, 1, 'i', 0, 0, ORBSTGS_VLD_u32MinMax),
    END,
};
// These two extra elements are attached only to the slot 1 and slot 2 entries of kList.
const ORBSTG_tsElement kC[] = {
    NUM(0x33, ORBSTG_DATATYPE_UINT8, 1, 0, 1, 'j', 0, 0xFFFFFF, ORBSTGS_VLD_u32MinMax),
    TXT(0x34, 4, "ab", 'k'),
    END,
};
const uint8_t kRemove[] = {0x04, 0x01, 0x00, 0x09, 0x00};

// The default mode fills this buffer before setting up slot 2. The slot 2 entry of kList points at
// it in two places, so whatever it holds at setup time is what gets applied.
uint8_t g_stream[256];

// Slots 0, 1, 2 and 7 are listed, and an id of 0xFF ends the list. Slot 1 adds kC and kRemove;
// slot 2 adds kC and g_stream.
const ORBSTG_tsSettingsListItem kList[] = {
    {0, 0, {0, 0}, {kA, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
    {0, 1, {0, 0}, {kA, nullptr, kC}, {nullptr, kRemove, nullptr}},
    {0, 2, {0, 0}, {kA, nullptr, kC}, {g_stream, nullptr, g_stream}},
    {0, 7, {0, 0}, {kA, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
    {0xFF, 0, {0, 0}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
};

// The same id is given to ORBSTG_u32SetBaseInfoToFinal and to ORBSTG_u32LoadDataFrAppstrg.
constexpr uint32_t kAppId = 0x4F524257;

// fin is set up to point at this record's own arrays and text buffer, so a Record is used only
// where it was built. The 12-element arrays bound how many elements a slot can hold.
struct Record {
    ORBSTG_tsDatum datum[12];
    const ORBSTG_tsElement* ele[12];
    uint8_t keys[12];
    uint32_t custom[2];
    uint8_t text[40]; // deliberately too small for every text element
    ORB_tsBuffer tb{text, sizeof(text), 0};
    ORBSTG_tsFinal fin;

    bool setup(uint8_t slot) {
        // Setup runs in a fixed order: initialise fin over the arrays, set the base info, then
        // apply the settings list for the slot. Only the last step's result decides success.
        ORBSTG_vInit_tsFinal(&fin, &tb, datum, ele, keys, 12, custom, 2);
        ORBSTG_u32SetBaseInfoToFinal(&fin, kAppId, 1, 1, 1);
        return ORB_APIRET_IS_SUCCESS(ORBSTG_u32SetSettingsToFinal(&fin, 0, slot, kList));
    }
    // Formats every value, as the menu does.
    void touch_all() {
        // Each validator is called with mode 2 and its own 40-byte output buffer. String bytes are
        // XORed into a volatile so every byte is really read.
        for (int i = 0; i < fin.u8ElementCount; ++i) {
            uint8_t out[40];
            ORB_tsBuffer ob{out, sizeof(out), 0};
            if (ele[i]->pfValidate) ele[i]->pfValidate(ele[i], &datum[i], 2, &ob);
            if (datum[i].u8Type == ORBSTG_DATATYPE_STRING && datum[i].uDatum.pu8) {
                volatile uint8_t sink = 0;
                for (int k = 0; k < datum[i].u8Len; ++k)
                    sink = sink ^ datum[i].uDatum.pu8[k];
                (void)sink;
            }
        }
    }
};

std::string g_dir;
std::string g_file;

// The directory is created once per process by mkdtemp. The atexit handler removes the file, its
// ".tmp" companion and the directory.
void init_dir() {
    if (!g_dir.empty()) return;
    char tmpl[] = "/tmp/fuzz_settings_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_dir = tmpl;
    g_file = g_dir + "/f.sav";
    atexit([] {
        unlink(g_file.c_str());
        unlink((g_file + ".tmp").c_str());
        rmdir(g_dir.c_str());
    });
}

// The whole input becomes the file that the store is pointed at. Each slot is then loaded from it,
// and each sector is read both through ORBNVM_bRead and raw.
void fuzz_image(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_file.c_str(), "wb");
    if (!f) abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ORBNVM::set_file_path(g_file);
    Record r;
    // Slot 9 is not in kList; when its setup fails, the slot is skipped.
    for (uint8_t slot : {0, 1, 7, 9}) {
        if (!r.setup(slot)) continue;
        ORBSTG_u32LoadDataFrAppstrg(&r.fin, 0, slot, kAppId, 1, 0);
        r.touch_all();
    }
    uint8_t sec[64];
    for (uint8_t s = 0; s < ORBNVM_SECTOR_COUNT; ++s) {
        uint8_t raw[255];
        ORB_tsBuffer b{raw, sizeof(raw), 0};
        ORBNVM_bRead(&b, s);
        ORBNVM_bReadSectorRaw(sec, s, 0);
    }
}

// Strings are compared by length and bytes and are skipped when either pointer is null. Any other
// type is compared as the u32 value that ORBSTG_u32GetU32FrUDatum gives.
bool same_values(Record& a, Record& b) {
    if (a.fin.u8ElementCount != b.fin.u8ElementCount) return false;
    for (int i = 0; i < a.fin.u8ElementCount; ++i) {
        const ORBSTG_tsDatum& x = a.datum[i];
        const ORBSTG_tsDatum& y = b.datum[i];
        if (x.u8Type == ORBSTG_DATATYPE_STRING) {
            if (!x.uDatum.pu8 || !y.uDatum.pu8) continue;
            if (x.u8Len != y.u8Len || std::memcmp(x.uDatum.pu8, y.uDatum.pu8, x.u8Len) != 0) return false;
        } else if (ORBSTG_u32GetU32FrUDatum(x.u8Type, &x.uDatum) !=
                   ORBSTG_u32GetU32FrUDatum(y.u8Type, &y.uDatum)) {
            return false;
        }
    }
    return true;
}

void fuzz_slice(const uint8_t* data, size_t size, uint8_t slot) {
    uint8_t raw[255];
    // At most 255 bytes are copied, so the length fits a uint8_t; a longer input is cut.
    const uint8_t n = uint8_t(size < sizeof(raw) ? size : sizeof(raw));
    std::memcpy(raw, data, n);
    ORB_tsBuffer b{raw, sizeof(raw), n};
    ORBSTG_tsSlice s;
    ORBSTG_vInit_tsSlice(&s);
    if (ORB_APIRET_IS_FAIL(ORBSTG_u32SliceLoad(&s, &b))) return;
    Record a;
    if (!a.setup(slot)) return;
    // Only bits 1 and 2 of the first byte reach the load flags, giving 0, 2, 4 or 6.
    ORBSTG_u32FinalLoad(&a.fin, &s, data[0] & 0x06);
    a.touch_all();

    // What was loaded saves and loads back to the same values.
    uint8_t out[255];
    ORB_tsBuffer ob{out, sizeof(out), 0};
    ORBSTG_tsSlice s2;
    ORBSTG_vInit_tsSlice(&s2);
    s2.u8Format = 1;
    // ORBSTG_u32SliceSavePrep is called on the same buffer and slice before and after
    // ORBSTG_u32FinalSave, with 0 and then 1. The buffer that results is then loaded as a new
    // slice.
    ORBSTG_u32SliceSavePrep(&ob, &s2, 0);
    if (ORB_APIRET_IS_FAIL(ORBSTG_u32FinalSave(&s2, &a.fin, 0x10000))) return;
    ORBSTG_u32SliceSavePrep(&ob, &s2, 1);
    ORBSTG_tsSlice s3;
    ORBSTG_vInit_tsSlice(&s3);
    // Once a save has succeeded, its output must load again and give the same values, or the run
    // traps.
    if (ORB_APIRET_IS_FAIL(ORBSTG_u32SliceLoad(&s3, &ob))) __builtin_trap();
    Record c;
    if (!c.setup(slot)) __builtin_trap();
    ORBSTG_u32FinalLoad(&c.fin, &s3, 0);
    if (!same_values(a, c)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    init_dir();
    // The mode is byte 0 mod 3, and the rest of the input follows byte 0.
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    switch (mode) {
    case 0:
        fuzz_image(data, size);
        break;
    case 1:
        // The parity of the remaining length picks slot 0 or slot 1.
        fuzz_slice(data, size, uint8_t(size & 1));
        break;
    default: {
        // A stream with a length byte that matches what follows.
        std::memset(g_stream, 0, sizeof(g_stream));
        // size is at least 1 here, so n = min(size - 1, 255). For example, 10 remaining bytes give
        // n = 9, and data[1] to data[9] follow the length byte.
        const size_t n = size - 1 < sizeof(g_stream) - 1 ? size - 1 : sizeof(g_stream) - 1;
        g_stream[0] = uint8_t(n);
        std::memcpy(g_stream + 1, data + 1, n);
        Record r;
        // The slot 2 record is set up after g_stream is filled, so the stream takes effect. The
        // same bytes are then loaded as a slice into slot 2.
        if (r.setup(2)) r.touch_all();
        fuzz_slice(data, size, 2);
        break;
    }
    }
    return 0;
}
