// The settings store: constant element tables merged into one working record per
// (kind, slot), loaded from and saved to the emulated non-volatile memory.
#pragma once
#include "util/apiret.h"

#include <cstddef>
#include <cstdint>

// Datum types.
enum : uint8_t {
    ORBSTG_DATATYPE_UINT8 = 1,
    ORBSTG_DATATYPE_INT8 = 2,
    ORBSTG_DATATYPE_UINT16 = 3,
    ORBSTG_DATATYPE_INT16 = 4,
    ORBSTG_DATATYPE_UINT32 = 5,
    ORBSTG_DATATYPE_INT32 = 6,
    ORBSTG_DATATYPE_STRING = 0x80,
};

// Datum flags: bits 0-1 the table the element came from.
enum : uint8_t {
    ORBSTG_DATASTAT_TABLE_MASK = 0x03,
    ORBSTG_DATASTAT_CUSTOMDEF = 0x04, // default replaced by a custom-default stream
    ORBSTG_DATASTAT_MODIFIED = 0x10,  // changed since the last load
    ORBSTG_DATASTAT_INHERITED = 0x40, // value from a previously loaded slot
    ORBSTG_DATASTAT_SAVED = 0x80,     // value from this slot's storage or from the user
};

// Load flags.
enum : uint32_t {
    ORBSTG_LOAD_OPT_DEFAULTS_ONLY = 0x01,
    ORBSTG_LOAD_OPT_SKIP_TABLE2 = 0x02,
    ORBSTG_LOAD_OPT_MARK_MODIFIED = 0x04,
};
// Save option: also write inherited values.
inline constexpr uint32_t ORBSTG_SAVE_OPT_INCL_INHERITED = 0x10000;

// Input formats.
enum : uint8_t {
    ORBSTG_INPUT_STRING = 0,
    ORBSTG_INPUT_DEC = 1,
    ORBSTG_INPUT_HEX = 2,
    ORBSTG_INPUT_DEC1 = 3, // shown as tens
    ORBSTG_INPUT_DEC2 = 4, // shown as hundreds
    ORBSTG_INPUT_VALIDATOR = 0x80,
};

inline constexpr uint8_t ORBSTG_STRING_MAX = 15;
inline constexpr uint16_t ORBSTG_ID_END = 0xFF;
inline constexpr uint8_t ORBSTG_KIND_END = 0xFF;

union ORBSTG_uDatum {
    uint8_t u8;
    int8_t i8;
    uint16_t u16;
    int16_t i16;
    uint32_t u32;
    int32_t i32;
    uint8_t* pu8;        // text in the record's text area
    const uint8_t* cpu8; // text of a table or a stream
};

struct ORBSTG_tsDatum {
    uint8_t u8Type;
    uint8_t u8Len;           // text: current length; numbers: width
    uint8_t u8Stat;          // ORBSTG_DATASTAT_...
    uint8_t u8CustomDefault; // bit 7 valid, bits 0-3 index into the custom values
    ORBSTG_uDatum uDatum;
};

struct ORB_tsBuffer {
    uint8_t* pu8buff;
    uint8_t u8bufflen_max;
    uint8_t u8bufflen;
};

struct ORBSTG_tsElement;
// Validator: operation 1 parses the text in the buffer into the datum, 2 formats the datum.
using ORBSTG_tpfValidate = ORB::APIRET (*)(const ORBSTG_tsElement* pMe, ORBSTG_tsDatum* pDatum,
                                           uint16_t u16OpId, ORB_tsBuffer* pBuf);
enum : uint16_t { ORBSTG_VLD_OP_INPUT = 1, ORBSTG_VLD_OP_FORMAT = 2 };

struct ORBSTG_tsElement {
    uint16_t u16Id;
    uint16_t u16Rsv;
    struct {
        uint8_t u8Type;
        uint8_t u8MaxLen; // text: at most 15 bytes; numbers: width
        uint8_t u8Stat;
        uint8_t u8Rsv;
        ORBSTG_uDatum uDatum; // number or a zero-terminated default text
    } sDatum;
    struct {
        const char* strName;  // short code (4 characters)
        const char* strLabel; // one-line title
        const char* strDesc;  // help text
    } sStr;
    struct {
        uint8_t u8Format;
        uint8_t u8InputMaxLength;
        uint8_t u8MenuKey;
        uint8_t u8Rsv;
    } sFormat;
    struct {
        uint32_t u32Min;
        uint32_t u32Max;
    } sValidate;
    ORBSTG_tpfValidate pfValidate;
    uint32_t u32Rsv;
};

struct ORBSTG_tsSettingsListItem {
    uint8_t u8Kind;
    uint8_t u8Slot;
    uint8_t u8Rsv[2];
    const ORBSTG_tsElement* pElements[3];
    const uint8_t* pu8CustomDefault[3];
};

// Display states of the record (the menu's banners).
enum : uint8_t { ORBSTG_FINAL_STAT_SAVED = 0x01, ORBSTG_FINAL_STAT_REVERTED = 0x02 };

struct ORBSTG_tsFinal {
    uint8_t u8ElementCount;
    uint8_t u8ElementMax;
    uint8_t u8CustomDefaultMax;
    uint32_t u32AppId;
    uint32_t u32AppVer;
    uint8_t u8SetVer;
    uint8_t u8SetVerMin;
    uint8_t u8Kind;
    uint8_t u8Slot;
    const ORBSTG_tsSettingsListItem* psSettingsListItem;
    const ORBSTG_tsSettingsListItem* psSettingsList;
    ORB_tsBuffer* pBuf;             // text area
    ORBSTG_tsDatum* asDatum;        // u8ElementMax entries
    const ORBSTG_tsElement** apEle; // u8ElementMax entries
    uint8_t* au8MenuKeys;           // u8ElementMax characters
    uint32_t* au32CustomDefault;    // u8CustomDefaultMax entries
    uint8_t u8Status;               // ORBSTG_FINAL_STAT_...
};

// The serialized form kept in storage.
struct ORBSTG_tsSlice {
    uint8_t u8Format; // 0x01
    uint8_t u8AppIdCrc;
    uint8_t u8SetVer;
    uint8_t u8Kind;
    uint8_t u8Slot;
    uint8_t u8Len;     // N: entry bytes
    uint8_t* pu8Data;  // entries
    uint8_t u8DataMax; // room for entries
};
inline constexpr uint8_t ORBSTG_SLICE_HEADER = 6;
inline constexpr uint8_t ORBSTG_SLICE_FORMAT = 0x01;
inline constexpr uint8_t ORBSTG_SLICE_BUFFER = 128;

// Datum helpers.
uint32_t ORBSTG_u32GetU32FrUDatum(uint8_t u8Type, const ORBSTG_uDatum* pDatum);
void ORBSTG_vSetUDatumFrU32(uint8_t u8Type, ORBSTG_uDatum* pDatum, uint32_t u32Val);
void ORBSTG_vSetUDatumFrUDatum(uint8_t u8Type, ORBSTG_uDatum* pTo, const ORBSTG_uDatum* pFrom);
uint8_t ORBSTG_u8TypeWidth(uint8_t u8Type); // 0 for text and unknown types

// Record set-up.
void ORBSTG_vInit_tsFinal(ORBSTG_tsFinal* pFinal, ORB_tsBuffer* pBuf, ORBSTG_tsDatum* asDatum,
                          const ORBSTG_tsElement** apEle, uint8_t* au8MenuKeys, uint8_t u8ElementMax,
                          uint32_t* au32CustomDefault, uint8_t u8CustomDefaultMax);
ORB::APIRET ORBSTG_u32SetBaseInfoToFinal(ORBSTG_tsFinal* pFinal, uint32_t u32AppId, uint32_t u32AppVer,
                                         uint8_t u8SetVer, uint8_t u8SetVerMin);
ORB::APIRET ORBSTG_u32SetSettingsToFinal(ORBSTG_tsFinal* pFinal, uint8_t u8Kind, uint8_t u8Slot,
                                         const ORBSTG_tsSettingsListItem* pList);
ORB::APIRET ORBSTG_u32FinalSetDefaults(ORBSTG_tsFinal* pFinal);
// Index of the element with this id, -1 when absent.
int ORBSTG_iFinalFindId(const ORBSTG_tsFinal* pFinal, uint16_t u16Id);

// Storage.
ORB::APIRET ORBSTG_u32LoadDataFrAppstrg(ORBSTG_tsFinal* pFinal, uint8_t u8Kind, uint8_t u8Slot,
                                        uint32_t u32AppId, uint8_t u8SetVerMin, uint32_t u32Opt);
ORB::APIRET ORBSTG_u32LoadDataFrAppstrgSingle(ORBSTG_tsFinal* pFinal, uint8_t u8Kind, uint8_t u8Slot,
                                              uint32_t u32AppId, uint8_t u8SetVerMin, uint32_t u32Opt);
ORB::APIRET ORBSTG_u32SaveDataToAppStrg(ORBSTG_tsFinal* pFinal, uint8_t u8Kind, uint8_t u8Slot,
                                        uint32_t u32AppId, uint8_t u8SetVer, uint32_t u32Opt);
ORB::APIRET ORBSTG_u32FinalLoad(ORBSTG_tsFinal* pFinal, const ORBSTG_tsSlice* pSlice, uint32_t u32Opt);
ORB::APIRET ORBSTG_u32FinalSave(ORBSTG_tsSlice* pSlice, const ORBSTG_tsFinal* pFinal, uint32_t u32Opt);
void ORBSTG_vInit_tsSlice(ORBSTG_tsSlice* pSlice);
// Reads the header of a slice in the buffer; the entries stay in the buffer.
ORB::APIRET ORBSTG_u32SliceLoad(ORBSTG_tsSlice* pSlice, ORB_tsBuffer* pBuf);
// Writes the header into the buffer and points the slice's entries behind it (N = 0).
// Called again after ORBSTG_u32FinalSave (u8Opt 1) it stores N and the buffer length.
ORB::APIRET ORBSTG_u32SliceSavePrep(ORB_tsBuffer* pBuf, ORBSTG_tsSlice* pSlice, uint8_t u8Opt);

// Storage callbacks (the record of slot s lives at sector 4 s + 1).
ORB::APIRET ORBSTG_cbu32LoadSetting(ORB_tsBuffer* pBuf, uint8_t u8Kind, uint8_t u8Slot);
ORB::APIRET ORBSTG_cbu32SaveSetting(ORB_tsBuffer* pBuf, uint8_t u8Kind, uint8_t u8Slot, uint32_t u32Opt);

// Validators.
ORB::APIRET ORBSTGS_VLD_u32MinMax(const ORBSTG_tsElement* pMe, ORBSTG_tsDatum* pDatum, uint16_t u16OpId,
                                  ORB_tsBuffer* pBuf);
ORB::APIRET ORBSTGS_VLD_u32String(const ORBSTG_tsElement* pMe, ORBSTG_tsDatum* pDatum, uint16_t u16OpId,
                                  ORB_tsBuffer* pBuf);
ORB::APIRET ORBSTGS_VLD_u32AppId(const ORBSTG_tsElement* pMe, ORBSTG_tsDatum* pDatum, uint16_t u16OpId,
                                 ORB_tsBuffer* pBuf);
ORB::APIRET ORBSTGS_VLD_u32ChList(const ORBSTG_tsElement* pMe, ORBSTG_tsDatum* pDatum, uint16_t u16OpId,
                                  ORB_tsBuffer* pBuf);
ORB::APIRET ORBSTGS_VLD_u32UartBaudOpt(const ORBSTG_tsElement* pMe, ORBSTG_tsDatum* pDatum, uint16_t u16OpId,
                                       ORB_tsBuffer* pBuf);
