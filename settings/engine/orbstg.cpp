/*
 * Turns settings tables into a working set of values, serializes the values that differ from their
 * defaults into a slice, and stores and loads slices through the slot callbacks. A caller prepares
 * an ORBSTG_tsFinal with its own arrays through ORBSTG_vInit_tsFinal, then picks a list row with
 * ORBSTG_u32SetSettingsToFinal, which builds the elements and their defaults. It loads slot 0 and
 * the requested slot with ORBSTG_u32LoadDataFrAppstrg and saves with ORBSTG_u32SaveDataToAppStrg.
 * A slice is a header followed by entries of a one-byte id, a type byte and value bytes, either
 * big-endian numbers or text. The element and datum arrays stay packed from index 0, and text
 * values point into the final's buffer, which must stay alive while the final is used.
 */
#include "settings/engine/orbstg.h"

#include "util/checksum.h"

#include <cstring>

// Byte width of a number type; text and any unknown type give 0, which callers use to skip or
// reject them.
uint8_t ORBSTG_u8TypeWidth(uint8_t u8Type) {
    switch (u8Type) {
    case ORBSTG_DATATYPE_UINT8:
    case ORBSTG_DATATYPE_INT8:
        return 1;
    case ORBSTG_DATATYPE_UINT16:
    case ORBSTG_DATATYPE_INT16:
        return 2;
    case ORBSTG_DATATYPE_UINT32:
    case ORBSTG_DATATYPE_INT32:
        return 4;
    default:
        return 0;
    }
}

// Signed types are sign-extended, so an int8 of -1 becomes 0xFFFFFFFF; unknown types give 0.
uint32_t ORBSTG_u32GetU32FrUDatum(uint8_t u8Type, const ORBSTG_uDatum* p) {
    switch (u8Type) {
    case ORBSTG_DATATYPE_UINT8:
        return p->u8;
    case ORBSTG_DATATYPE_INT8:
        return uint32_t(int32_t(p->i8));
    case ORBSTG_DATATYPE_UINT16:
        return p->u16;
    case ORBSTG_DATATYPE_INT16:
        return uint32_t(int32_t(p->i16));
    case ORBSTG_DATATYPE_UINT32:
        return p->u32;
    case ORBSTG_DATATYPE_INT32:
        return uint32_t(p->i32);
    default:
        return 0;
    }
}

void ORBSTG_vSetUDatumFrU32(uint8_t u8Type, ORBSTG_uDatum* p, uint32_t v) {
    // Clears the whole union first so bytes above the width are zero, then truncates: 0x1234
    // stored as a one-byte type keeps 0x34.
    std::memset(p, 0, sizeof(*p));
    switch (ORBSTG_u8TypeWidth(u8Type)) {
    case 1:
        p->u8 = uint8_t(v);
        break;
    case 2:
        p->u16 = uint16_t(v);
        break;
    case 4:
        p->u32 = v;
        break;
    default:
        break;
    }
}

void ORBSTG_vSetUDatumFrUDatum(uint8_t u8Type, ORBSTG_uDatum* pTo, const ORBSTG_uDatum* pFrom) {
    // Texts copy the union as it is, sharing the pointer rather than the characters; numbers go
    // through the 32-bit form so the width is normalized.
    if (u8Type == ORBSTG_DATATYPE_STRING)
        *pTo = *pFrom;
    else
        ORBSTG_vSetUDatumFrU32(u8Type, pTo, ORBSTG_u32GetU32FrUDatum(u8Type, pFrom));
}

void ORBSTG_vInit_tsFinal(ORBSTG_tsFinal* f, ORB_tsBuffer* pBuf, ORBSTG_tsDatum* asDatum,
                          const ORBSTG_tsElement** apEle, uint8_t* au8MenuKeys, uint8_t u8ElementMax,
                          uint32_t* au32Custom, uint8_t u8CustomMax) {
    // Base info, list row and element count stay zero until ORBSTG_u32SetBaseInfoToFinal and
    // ORBSTG_u32SetSettingsToFinal fill them.
    std::memset(f, 0, sizeof(*f));
    f->pBuf = pBuf;
    f->asDatum = asDatum;
    f->apEle = apEle;
    f->au8MenuKeys = au8MenuKeys;
    f->u8ElementMax = u8ElementMax;
    f->au32CustomDefault = au32Custom;
    f->u8CustomDefaultMax = u8CustomMax;
    // The buffer later holds the text values, so it starts empty.
    if (pBuf) pBuf->u8bufflen = 0;
}

ORB::APIRET ORBSTG_u32SetBaseInfoToFinal(ORBSTG_tsFinal* f, uint32_t u32AppId, uint32_t u32AppVer,
                                         uint8_t u8SetVer, uint8_t u8SetVerMin) {
    if (!f) return ORB_APIRET_FAIL;
    f->u32AppId = u32AppId;
    f->u32AppVer = u32AppVer;
    f->u8SetVer = u8SetVer;
    f->u8SetVerMin = u8SetVerMin;
    return ORB_APIRET_SUCCESS;
}

ORB::APIRET ORBSTG_u32SetSettingsToFinal(ORBSTG_tsFinal* f, uint8_t u8Kind, uint8_t u8Slot,
                                         const ORBSTG_tsSettingsListItem* pList) {
    if (!f || !pList) return ORB_APIRET_FAIL;
    const ORBSTG_tsSettingsListItem* exact = nullptr;
    const ORBSTG_tsSettingsListItem* common = nullptr;
    // The list ends with an ORBSTG_KIND_END row. The first row for this exact slot wins, or else
    // the first slot-0 row of the same kind serves as the shared fallback.
    for (const ORBSTG_tsSettingsListItem* p = pList; p->u8Kind != ORBSTG_KIND_END; ++p) {
        if (p->u8Kind != u8Kind) continue;
        if (p->u8Slot == u8Slot && !exact) exact = p;
        if (p->u8Slot == 0 && !common) common = p;
    }
    const ORBSTG_tsSettingsListItem* row = exact ? exact : common;
    if (!row) return ORB_APIRET_FAIL;
    f->psSettingsList = pList;
    f->psSettingsListItem = row;
    f->u8Kind = u8Kind;
    f->u8Slot = u8Slot;
    // Every successful selection rebuilds all elements and defaults, discarding any loaded values.
    return ORBSTG_u32FinalSetDefaults(f);
}

// Only the first u8ElementCount entries are searched; the result is -1 when the id is absent.
int ORBSTG_iFinalFindId(const ORBSTG_tsFinal* f, uint16_t u16Id) {
    for (int i = 0; i < f->u8ElementCount; ++i)
        if (f->apEle[i] && f->apEle[i]->u16Id == u16Id) return i;
    return -1;
}

namespace {

// Number of value bytes behind a serialized type byte (an empty text has none); -1 for a
// number type without a valid width.
int value_len(uint8_t type) {
    // Bit 7 marks text, with its length in the low nibble (0x83 is three bytes). Numbers must
    // carry width 1, 2 or 4, so 0x32 gives 2 and 0x33 gives -1.
    if (type & 0x80) return type & 0x0F;
    uint8_t n = type & 0x0F;
    return (n == 1 || n == 2 || n == 4) ? n : -1;
}

uint32_t read_be(const uint8_t* p, int n, bool is_signed) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    // Sign-extends shorter values: the bytes FF FE read as signed two-byte give 0xFFFFFFFE. The n
    // < 4 guard keeps the shift below 32 bits.
    if (is_signed && n < 4 && (p[0] & 0x80)) v |= ~0u << (8 * n);
    return v;
}

// Serialized type byte: odd high nibbles are unsigned, even ones signed.
bool serial_type_signed(uint8_t type) { return ((type >> 4) & 1) == 0; }

// Unsigned types get odd high nibbles and signed ones even, matching serial_type_signed; 0 marks a
// type that cannot be saved.
uint8_t serial_type_of(uint8_t u8Type, uint8_t len) {
    switch (u8Type) {
    case ORBSTG_DATATYPE_UINT8:
        return 0x11;
    case ORBSTG_DATATYPE_INT8:
        return 0x21;
    case ORBSTG_DATATYPE_UINT16:
        return 0x32;
    case ORBSTG_DATATYPE_INT16:
        return 0x42;
    case ORBSTG_DATATYPE_UINT32:
        return 0x54;
    case ORBSTG_DATATYPE_INT32:
        return 0x64;
    case ORBSTG_DATATYPE_STRING:
        return uint8_t(0x80 | len);
    default:
        return 0;
    }
}

// The array is packed, so any element already holding this id comes before the first empty entry,
// and the first hit is either that element or the next free place. -1 means the array is full and
// the element is dropped.
int find_free_or_same(ORBSTG_tsFinal* f, uint16_t id) {
    if (!f->apEle[0] || f->apEle[0]->u16Id == id) return 0;
    for (int i = 0; i < f->u8ElementMax; ++i)
        if (!f->apEle[i] || f->apEle[i]->u16Id == id) return i;
    return -1;
}

// Matches on the low 8 bits of the id only, the width ids have in a stream, and stops at the first
// empty entry.
int find_in_list(const ORBSTG_tsFinal* f, uint8_t id8) {
    for (int i = 0; i < f->u8ElementMax && f->apEle[i]; ++i)
        if (uint8_t(f->apEle[i]->u16Id) == id8) return i;
    return -1;
}

// Shifts later entries down one place and clears the last, keeping the array packed for
// find_free_or_same and for the count in ORBSTG_u32FinalSetDefaults.
void remove_at(ORBSTG_tsFinal* f, int pos) {
    for (int i = pos; i + 1 < f->u8ElementMax; ++i) {
        f->apEle[i] = f->apEle[i + 1];
        f->asDatum[i] = f->asDatum[i + 1];
    }
    f->apEle[f->u8ElementMax - 1] = nullptr;
    std::memset(&f->asDatum[f->u8ElementMax - 1], 0, sizeof(ORBSTG_tsDatum));
}

// Byte 0 is the count n of bytes that follow, then entries of id, type and value: {3, 7, 0x11, 42}
// sets element 7's default to 42. A null stream means no custom defaults.
bool apply_custom_stream(ORBSTG_tsFinal* f, const uint8_t* s) {
    if (!s) return true;
    const int n = s[0];
    const uint8_t* p = s + 1;
    int i = 0;
    while (i + 2 <= n) {
        const uint8_t id = p[i];
        const uint8_t type = p[i + 1];
        i += 2;
        const int pos = find_in_list(f, id);
        // Type 0 removes the element from the working set.
        if (type == 0) {
            if (pos >= 0) remove_at(f, pos);
            continue;
        }
        // A non-zero type with a zero low nibble makes the whole stream invalid, and
        // ORBSTG_u32FinalSetDefaults then fails.
        if ((type & 0x0F) == 0) return false;
        const int len = value_len(type);
        // Entries applied before the broken one stay in effect, and the stream still counts as
        // valid.
        if (len < 0 || i + len > n) return true; // a broken tail ends the stream
        if (pos >= 0) {
            ORBSTG_tsDatum& d = f->asDatum[pos];
            const ORBSTG_tsElement* e = f->apEle[pos];
            // A value whose kind (text or number) does not match the element leaves the value
            // unchanged, but the element is still marked as having a custom default.
            if (type & 0x80) {
                if (d.u8Type == ORBSTG_DATATYPE_STRING) {
                    // The text points into the stream itself; ORBSTG_u32FinalSetDefaults later
                    // copies it into the buffer.
                    d.uDatum.cpu8 = p + i;
                    d.u8Len = uint8_t(len < e->sDatum.u8MaxLen ? len : e->sDatum.u8MaxLen);
                }
            } else if (d.u8Type != ORBSTG_DATATYPE_STRING) {
                ORBSTG_vSetUDatumFrU32(d.u8Type, &d.uDatum, read_be(p + i, len, serial_type_signed(type)));
            }
            d.u8Stat |= ORBSTG_DATASTAT_CUSTOMDEF;
            // Bit 7 alone is a placeholder; the final pass of ORBSTG_u32FinalSetDefaults assigns
            // the stored index or clears it.
            d.u8CustomDefault = 0x80;
        }
        // Values for ids outside the working set are skipped over the same way.
        i += len;
    }
    return true;
}

bool is_text(const ORBSTG_tsDatum& d) { return d.u8Type == ORBSTG_DATATYPE_STRING; }

} // namespace

ORB::APIRET ORBSTG_u32FinalSetDefaults(ORBSTG_tsFinal* f) {
    if (!f || !f->psSettingsListItem || !f->apEle || !f->asDatum) return ORB_APIRET_FAIL;
    for (int i = 0; i < f->u8ElementMax; ++i) {
        f->apEle[i] = nullptr;
        std::memset(&f->asDatum[i], 0, sizeof(ORBSTG_tsDatum));
    }
    for (int i = 0; i < f->u8CustomDefaultMax; ++i)
        f->au32CustomDefault[i] = 0;
    f->u8ElementCount = 0;

    const ORBSTG_tsSettingsListItem* row = f->psSettingsListItem;
    // The three tables are laid out in order, each followed by its custom stream. A later table or
    // stream overrides an earlier one for the same id, and the element keeps its position.
    for (uint8_t t = 0; t < 3; ++t) {
        for (const ORBSTG_tsElement* e = row->pElements[t]; e && e->u16Id != ORBSTG_ID_END; ++e) {
            int pos = find_free_or_same(f, e->u16Id);
            if (pos < 0) continue;
            f->apEle[pos] = e;
            ORBSTG_tsDatum& d = f->asDatum[pos];
            d.u8Type = e->sDatum.u8Type;
            // The status starts as the table index, which ORBSTG_DATASTAT_TABLE_MASK recovers
            // later.
            d.u8Stat = t;
            d.u8CustomDefault = 0;
            if (is_text(d)) {
                const uint8_t* txt = e->sDatum.uDatum.cpu8;
                d.uDatum.cpu8 = txt;
                // Text length is counted up to the terminator but never beyond the element's
                // maximum length.
                d.u8Len = txt ? uint8_t(strnlen(reinterpret_cast<const char*>(txt), e->sDatum.u8MaxLen)) : 0;
            } else {
                d.u8Len = ORBSTG_u8TypeWidth(d.u8Type);
                ORBSTG_vSetUDatumFrUDatum(d.u8Type, &d.uDatum, &e->sDatum.uDatum);
            }
        }
        if (!apply_custom_stream(f, row->pu8CustomDefault[t])) return ORB_APIRET_FAIL;
    }

    // The array is packed, so the count is the index of the first empty entry.
    uint8_t n = 0;
    while (n < f->u8ElementMax && f->apEle[n])
        ++n;
    f->u8ElementCount = n;

    uint8_t custom = 0;
    // Text storage is laid out again from the start of the buffer on every rebuild.
    if (f->pBuf) f->pBuf->u8bufflen = 0;
    for (uint8_t i = 0; i < n; ++i) {
        const ORBSTG_tsElement* e = f->apEle[i];
        ORBSTG_tsDatum& d = f->asDatum[i];
        if (f->au8MenuKeys) f->au8MenuKeys[i] = e->sFormat.u8MenuKey;
        // Texts are always saved, so only numbers need their custom default kept.
        if ((d.u8Stat & ORBSTG_DATASTAT_CUSTOMDEF) && !is_text(d)) {
            // Up to 16 number defaults are stored, since the index must fit the low nibble, and
            // bit 7 marks a stored one: the third gets 0x82. Past that limit the default stays
            // unknown to ORBSTG_u32FinalSave.
            if (custom < f->u8CustomDefaultMax && custom < 16 && f->au32CustomDefault) {
                f->au32CustomDefault[custom] = ORBSTG_u32GetU32FrUDatum(d.u8Type, &d.uDatum);
                d.u8CustomDefault = uint8_t(0x80 | custom);
                ++custom;
            } else {
                d.u8CustomDefault = 0;
            }
        } else if (is_text(d)) {
            d.u8CustomDefault = 0;
        }
        if (is_text(d)) {
            // Copy only the default's own bytes: table defaults are shorter than the maximum.
            const uint8_t max = e->sDatum.u8MaxLen;
            ORB_tsBuffer* b = f->pBuf;
            const uint8_t* src = d.uDatum.cpu8;
            // Each text gets a zero-filled region of its full maximum length. Texts with maximums
            // 16 and 8 in a 32-byte buffer land at offsets 0 and 16, leaving 24 bytes used. A text
            // that does not fit gets no storage and length 0.
            if (b && b->pu8buff && uint32_t(b->u8bufflen) + max < b->u8bufflen_max) {
                uint8_t* dst = b->pu8buff + b->u8bufflen;
                std::memset(dst, 0, max);
                uint8_t len = d.u8Len < max ? d.u8Len : max;
                if (src && len) std::memcpy(dst, src, len);
                // From here the datum points into the buffer, so loading a value overwrites the
                // buffer and leaves the table untouched.
                d.uDatum.pu8 = dst;
                d.u8Len = len;
                b->u8bufflen = uint8_t(b->u8bufflen + max);
            } else {
                d.uDatum.pu8 = nullptr;
                d.u8Len = 0;
            }
        }
    }
    return ORB_APIRET_SUCCESS;
}

void ORBSTG_vInit_tsSlice(ORBSTG_tsSlice* s) { std::memset(s, 0, sizeof(*s)); }

ORB::APIRET ORBSTG_u32SliceLoad(ORBSTG_tsSlice* s, ORB_tsBuffer* b) {
    // The slice data is used in place, so the buffer must outlive the slice.
    if (!s || !b || !b->pu8buff || b->u8bufflen < ORBSTG_SLICE_HEADER) return ORB_APIRET_FAIL;
    const uint8_t* p = b->pu8buff;
    // The declared data length must fit in the bytes actually present after the header.
    if (p[5] > b->u8bufflen - ORBSTG_SLICE_HEADER) return ORB_APIRET_FAIL;
    s->u8Format = p[0];
    s->u8AppIdCrc = p[1];
    s->u8SetVer = p[2];
    s->u8Kind = p[3];
    s->u8Slot = p[4];
    s->u8Len = p[5];
    s->pu8Data = b->pu8buff + ORBSTG_SLICE_HEADER;
    // u8DataMax is the data the loaded buffer holds, not its capacity.
    s->u8DataMax = uint8_t(b->u8bufflen - ORBSTG_SLICE_HEADER);
    return ORB_APIRET_SUCCESS;
}

ORB::APIRET ORBSTG_u32SliceSavePrep(ORB_tsBuffer* b, ORBSTG_tsSlice* s, uint8_t u8Opt) {
    if (!s || !b || !b->pu8buff || b->u8bufflen_max < ORBSTG_SLICE_HEADER) return ORB_APIRET_FAIL;
    uint8_t* p = b->pu8buff;
    p[0] = s->u8Format;
    p[1] = s->u8AppIdCrc;
    p[2] = s->u8SetVer;
    p[3] = s->u8Kind;
    p[4] = s->u8Slot;
    // Option 1 closes a slice whose data was written into this buffer: it records the length in
    // byte 5 and sets the buffer length. Any other option starts an empty slice after the header,
    // with the rest of the buffer as room.
    if (u8Opt == 1 && s->pu8Data == p + ORBSTG_SLICE_HEADER) {
        p[5] = s->u8Len;
        b->u8bufflen = uint8_t(ORBSTG_SLICE_HEADER + s->u8Len);
    } else {
        s->u8Len = 0;
        p[5] = 0;
        s->pu8Data = p + ORBSTG_SLICE_HEADER;
        s->u8DataMax = uint8_t(b->u8bufflen_max - ORBSTG_SLICE_HEADER);
        b->u8bufflen = ORBSTG_SLICE_HEADER;
    }
    return ORB_APIRET_SUCCESS;
}

ORB::APIRET ORBSTG_u32FinalLoad(ORBSTG_tsFinal* f, const ORBSTG_tsSlice* s, uint32_t u32Opt) {
    // A slice without data is accepted only with length 0, which loads nothing.
    if (!f || !s || (s->u8Len && !s->pu8Data)) return ORB_APIRET_FAIL;
    const uint8_t* p = s->pu8Data;
    const int n = s->u8Len;
    for (int k = 0; k < f->u8ElementCount; ++k) {
        ORBSTG_tsDatum& d = f->asDatum[k];
        const ORBSTG_tsElement* e = f->apEle[k];
        // With SKIP_TABLE2, elements from the third table keep their current value.
        if ((u32Opt & ORBSTG_LOAD_OPT_SKIP_TABLE2) && (d.u8Stat & ORBSTG_DATASTAT_TABLE_MASK) == 2) continue;
        const uint8_t id8 = uint8_t(e->u16Id);
        int i = 0;
        // Each element scans the slice from the start and takes the first entry with its 8-bit id;
        // a repeated id only ever uses its first entry.
        while (i + 2 <= n) {
            const uint8_t id = p[i], type = p[i + 1];
            const int len = value_len(type);
            if (len < 0 || i + 2 + len > n) break; // a malformed entry ends the slice
            const uint8_t* v = p + i + 2;
            i += 2 + len;
            if (id != id8) continue;
            if (type & 0x80) {
                if (!is_text(d) || !d.uDatum.pu8) break;
                const uint8_t max = e->sDatum.u8MaxLen;
                const uint8_t l = uint8_t(len < max ? len : max);
                std::memcpy(d.uDatum.pu8, v, l);
                // The terminator is added only when the value is shorter than the maximum; a
                // full-length text has none.
                if (l < max) d.uDatum.pu8[l] = 0;
                d.u8Len = l;
            } else {
                if (is_text(d)) break;
                ORBSTG_vSetUDatumFrU32(d.u8Type, &d.uDatum, read_be(v, len, serial_type_signed(type)));
            }
            // Marking modified drops the inherited flag. Otherwise the value counts as saved,
            // after the top two status bits are cleared.
            if (u32Opt & ORBSTG_LOAD_OPT_MARK_MODIFIED)
                d.u8Stat = uint8_t((d.u8Stat & ~ORBSTG_DATASTAT_INHERITED) | ORBSTG_DATASTAT_MODIFIED);
            else
                d.u8Stat = uint8_t((d.u8Stat & 0x3F) | ORBSTG_DATASTAT_SAVED);
            break;
        }
    }
    return ORB_APIRET_SUCCESS;
}

ORB::APIRET ORBSTG_u32FinalSave(ORBSTG_tsSlice* s, const ORBSTG_tsFinal* f, uint32_t u32Opt) {
    if (!f || !s || !s->pu8Data) return ORB_APIRET_FAIL;
    // An element is written only when its status has one of the mask bits; the inherited option
    // adds bit 0x40.
    const uint8_t mask = (u32Opt & ORBSTG_SAVE_OPT_INCL_INHERITED) ? 0xD0 : 0x90;
    uint8_t* out = s->pu8Data;
    // New entries are appended after any already in the slice.
    int pos = s->u8Len;
    for (int k = 0; k < f->u8ElementCount; ++k) {
        const ORBSTG_tsDatum& d = f->asDatum[k];
        const ORBSTG_tsElement* e = f->apEle[k];
        if (!(d.u8Stat & mask)) continue;
        const bool text = is_text(d);
        const bool custom = d.u8Stat & ORBSTG_DATASTAT_CUSTOMDEF;
        const bool custom_known =
            custom && (d.u8CustomDefault & 0x80) && (d.u8CustomDefault & 0x0F) < f->u8CustomDefaultMax;
        // A custom default that found no slot cannot be compared: the value is kept, else a
        // value equal to the table default would come back as the custom one.
        if (!text && !(d.u8Stat & ORBSTG_DATASTAT_INHERITED) && (!custom || custom_known)) {
            uint32_t def;
            if (custom_known)
                def = f->au32CustomDefault[d.u8CustomDefault & 0x0F];
            else
                def = ORBSTG_u32GetU32FrUDatum(e->sDatum.u8Type, &e->sDatum.uDatum);
            const uint8_t w = ORBSTG_u8TypeWidth(d.u8Type);
            // The comparison uses only the type's width, so m is 0xFF for a one-byte type; the
            // 4-byte case avoids a shift by 32.
            const uint32_t m = w >= 4 ? 0xFFFFFFFFu : ((1u << (8 * w)) - 1);
            if (((ORBSTG_u32GetU32FrUDatum(d.u8Type, &d.uDatum) ^ def) & m) == 0) continue;
        }
        if (text && !d.uDatum.pu8) continue; // a text without storage has nothing to keep
        const uint8_t len = text ? d.u8Len : ORBSTG_u8TypeWidth(d.u8Type);
        // An over-long text fails the whole save.
        if (text && len > ORBSTG_STRING_MAX) return ORB_APIRET_FAIL;
        const uint8_t type = serial_type_of(d.u8Type, len);
        if (type == 0) continue;
        // Running out of room fails the save, and the entries already written stay in the slice.
        if (pos + 2 + len > s->u8DataMax) return ORB_APIRET_FAIL;
        out[pos++] = uint8_t(e->u16Id);
        out[pos++] = type;
        if (text) {
            if (len) std::memcpy(out + pos, d.uDatum.pu8, len);
        } else {
            const uint32_t v = ORBSTG_u32GetU32FrUDatum(d.u8Type, &d.uDatum);
            // Numbers are big-endian: 0x1234 as a two-byte type becomes 12 34.
            for (int b = 0; b < len; ++b)
                out[pos + b] = uint8_t(v >> (8 * (len - 1 - b)));
        }
        pos += len;
        // The length is updated after each entry, so after a failure u8Len covers only complete
        // entries.
        s->u8Len = uint8_t(pos);
    }
    return ORB_APIRET_SUCCESS;
}

ORB::APIRET ORBSTG_u32LoadDataFrAppstrgSingle(ORBSTG_tsFinal* f, uint8_t u8Kind, uint8_t u8Slot,
                                              uint32_t u32AppId, uint8_t u8SetVerMin, uint32_t u32Opt) {
    if (!f) return ORB_APIRET_FAIL;
    for (int k = 0; k < f->u8ElementCount; ++k) {
        ORBSTG_tsDatum& d = f->asDatum[k];
        // Values saved by an earlier load, such as slot 0, become inherited before this slot's
        // values arrive, so the two sources stay distinguishable.
        if (d.u8Stat & ORBSTG_DATASTAT_SAVED)
            d.u8Stat = uint8_t((d.u8Stat & ~ORBSTG_DATASTAT_SAVED) | ORBSTG_DATASTAT_INHERITED);
    }
    // Defaults-only returns after the demotion and leaves current values as they are.
    if (u32Opt & ORBSTG_LOAD_OPT_DEFAULTS_ONLY) return ORB_APIRET_SUCCESS;

    uint8_t raw[ORBSTG_SLICE_BUFFER];
    ORB_tsBuffer buf{raw, sizeof(raw), 0};
    // The record is read into a stack buffer of ORBSTG_SLICE_BUFFER bytes; a missing or invalid
    // record fails here.
    if (ORB_APIRET_IS_FAIL(ORBSTG_cbu32LoadSetting(&buf, u8Kind, u8Slot))) return ORB_APIRET_FAIL;
    ORBSTG_tsSlice slice;
    ORBSTG_vInit_tsSlice(&slice);
    if (ORB_APIRET_IS_FAIL(ORBSTG_u32SliceLoad(&slice, &buf))) return ORB_APIRET_FAIL;
    // The slice must match the format, the CRC8 of the app id, a set version of at least
    // u8SetVerMin, and the requested kind and slot.
    if (slice.u8Format != ORBSTG_SLICE_FORMAT || slice.u8AppIdCrc != ORB_CRC8_u8CalcU32(u32AppId) ||
        slice.u8SetVer < u8SetVerMin || slice.u8Kind != u8Kind || slice.u8Slot != u8Slot)
        return ORB_APIRET_FAIL;
    return ORBSTG_u32FinalLoad(f, &slice, u32Opt);
}

// Slot 0 holds the common values that every other slot inherits. Defaults-only also applies
// to slot 0 itself, so reverting the common slot does revert it.
ORB::APIRET ORBSTG_u32LoadDataFrAppstrg(ORBSTG_tsFinal* f, uint8_t u8Kind, uint8_t u8Slot, uint32_t u32AppId,
                                        uint8_t u8SetVerMin, uint32_t u32Opt) {
    // For slot 0 only the defaults-only option passes through; other options are dropped, and
    // elements from the third table are skipped.
    if (u8Slot == 0)
        return ORBSTG_u32LoadDataFrAppstrgSingle(f, u8Kind, 0, u32AppId, u8SetVerMin,
                                                 ORBSTG_LOAD_OPT_SKIP_TABLE2 |
                                                     (u32Opt & ORBSTG_LOAD_OPT_DEFAULTS_ONLY));
    // The common slot's result is ignored, so a missing slot-0 record still lets the slot load;
    // the next call then turns slot 0's saved values into inherited ones.
    ORBSTG_u32LoadDataFrAppstrgSingle(f, u8Kind, 0, u32AppId, u8SetVerMin, ORBSTG_LOAD_OPT_SKIP_TABLE2);
    return ORBSTG_u32LoadDataFrAppstrgSingle(f, u8Kind, u8Slot, u32AppId, u8SetVerMin, u32Opt);
}

ORB::APIRET ORBSTG_u32SaveDataToAppStrg(ORBSTG_tsFinal* f, uint8_t u8Kind, uint8_t u8Slot, uint32_t u32AppId,
                                        uint8_t u8SetVer, uint32_t u32Opt) {
    if (!f) return ORB_APIRET_FAIL;
    uint8_t raw[ORBSTG_SLICE_BUFFER];
    ORB_tsBuffer buf{raw, sizeof(raw), 0};
    ORBSTG_tsSlice slice;
    ORBSTG_vInit_tsSlice(&slice);
    slice.u8Format = ORBSTG_SLICE_FORMAT;
    slice.u8AppIdCrc = ORB_CRC8_u8CalcU32(u32AppId);
    slice.u8SetVer = u8SetVer;
    slice.u8Kind = u8Kind;
    slice.u8Slot = u8Slot;
    // Starts an empty slice in raw. FinalSave fills it, and the prep with option 1 then records
    // its length.
    ORBSTG_u32SliceSavePrep(&buf, &slice, 0);
    if (ORB_APIRET_IS_SUCCESS(ORBSTG_u32FinalSave(&slice, f, u32Opt))) {
        ORBSTG_u32SliceSavePrep(&buf, &slice, 1);
        return ORBSTG_cbu32SaveSetting(&buf, u8Kind, u8Slot, u32Opt);
    }
    // When serializing fails, the slot's stored record is erased rather than left with older
    // content.
    ORBSTG_cbu32SaveSetting(nullptr, u8Kind, u8Slot, u32Opt);
    return ORB_APIRET_FAIL;
}
