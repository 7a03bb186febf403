// The interactive text-menu engine: menus drawn with escape sequences into a print record,
// keys read from the same record, one callback into the host.
#pragma once
#include "protocol/sercmd.h"
#include "settings/engine/orbstg.h"
#include "util/printf.h"

#include <cstdint>

// Line input.
enum : uint8_t {
    ORBINPSTR_MODE_ANY = 0,
    ORBINPSTR_MODE_DEC = 1,
    ORBINPSTR_MODE_HEX = 2,
};
enum : uint8_t { ORBINPSTR_TYPING = 1, ORBINPSTR_FINISHED = 2, ORBINPSTR_CANCELED = 3 };
inline constexpr uint8_t ORBINPSTR_BUFSIZE = 32;

struct ORBINPSTR_tsInpStr {
    uint8_t au8Buf[ORBINPSTR_BUFSIZE];
    uint8_t bActive;
    uint8_t u8Len;
    uint8_t u8Mode;
    uint8_t u8MaxLen; // 0: no limit
    uint32_t u32Opt;  // chosen by the caller: element index or command
    _tsORBTERM_FILE* pFp;
};

void ORBINPSTR_vInit(ORBINPSTR_tsInpStr* p, _tsORBTERM_FILE* fp);
void ORBINPSTR_vStart(ORBINPSTR_tsInpStr* p, uint8_t u8Mode, uint8_t u8MaxLen, uint32_t u32Opt);
uint8_t ORBINPSTR_u8InputByte(ORBINPSTR_tsInpStr* p, int16_t c);

// Key codes beyond bytes.
enum : uint16_t {
    ORBINTRCT_KEY_UP = 394,
    ORBINTRCT_KEY_DOWN = 395,
    ORBINTRCT_KEY_RIGHT = 396,
    ORBINTRCT_KEY_LEFT = 397,
};

// Host callback codes.
enum : uint32_t {
    ORBINTRCT_CB_RELOAD = 1,
    ORBINTRCT_CB_RELOAD_OPT = 2, // a = 1: defaults only
    ORBINTRCT_CB_SLOT_CHANGE = 3,
    ORBINTRCT_CB_WAIT = 4,
    ORBINTRCT_CB_APP_NAME = 5,
    ORBINTRCT_CB_KIND_NAME = 6,
    ORBINTRCT_CB_SLOT_NAME = 7,
    ORBINTRCT_CB_HEAD_NUMBER = 8,
    ORBINTRCT_CB_EXTRA_TEXT = 9,
    ORBINTRCT_CB_SLOT_MAX = 10,
    ORBINTRCT_CB_ENTER_INTERACTIVE = 11,
    ORBINTRCT_CB_LEAVE_INTERACTIVE = 12,
    ORBINTRCT_CB_SAVE_FAILED = 13, // text of the failed-save line (the host also reports it)
    ORBINTRCT_CB_MENU_ENTER = 32,
};
// Slot change argument b.
enum : uint32_t {
    ORBINTRCT_SLOT_KEEP = 0xFF,
    ORBINTRCT_SLOT_NEXT = 0x100,
    ORBINTRCT_SLOT_PREV = 0x200,
};
inline constexpr uint32_t ORBINTRCT_EVENT_MENU_ENTER = 32;

struct _ORBINTRCT_sContext;

struct _ORBINTRCT_sFuncs {
    uint8_t u8Id; // 0xFF ends the table
    const char* pu8MenuString;
    void (*pfvUpdateScreen)(_ORBINTRCT_sContext*);
    void (*pfvProcessKey)(_ORBINTRCT_sContext*, uint16_t);
    void (*pfvProcessInputString)(_ORBINTRCT_sContext*, ORBINPSTR_tsInpStr*);
    uint32_t (*pfu32MenuEvent)(_ORBINTRCT_sContext*, uint32_t u32Event, uint32_t u32MenuIdx, uint32_t u32Arg1,
                               uint32_t u32Arg2);
};

// The host: code, two arguments, and where a text is returned (const uint8_t**).
using ORBINTRCT_tpfHostHandler = ORB::APIRET (*)(_ORBINTRCT_sContext* pCtx, uint32_t u32Code, uint32_t u32a,
                                                 uint32_t u32b, void* vpArg);
using ORBINTRCT_tpfFallbackKey = void (*)(_ORBINTRCT_sContext* pCtx, int16_t key);

struct _ORBINTRCT_sContext {
    uint8_t u8screen;         // current menu
    uint8_t u8screen_max;     // number of menus
    uint8_t u8screen_default; // home menu (ESC)
    uint8_t u8Opt;            // bit 0: echo bytes outside interactive mode
    uint8_t u8DefMode;        // 1: start in interactive mode
    uint8_t u8PassOn;         // keys also go to the host
    uint8_t u8NoResetMenu;    // hides "[!]"
    uint8_t u8SlotMode;       // highest slot of the slot list, 0 = none
    uint8_t u8pending_count;
    uint16_t u16pending_tick;
    uint16_t au16pending[4];
    int16_t i16SelectedIndex;     // -1 none
    uint16_t u16HoldUpdateScreen; // 16 ms ticks until the menu is redrawn, 0 none
    ORBSTG_tsFinal* pFinal;
    _tsORBTERM_FILE* fp;
    _tsORBTERM_FILE* fpTitle;
    void* pSerCmd;
    ORBINPSTR_tsInpStr sInpStr;
    const _ORBINTRCT_sFuncs* pFuncs;
    void* pvHost;
    const void* pLabelOverride;

    // Engine state.
    uint8_t bInteractive;
    uint32_t u32tick_last;
    ORBINTRCT_tpfHostHandler pfHost;
    ORBINTRCT_tpfFallbackKey pfFallbackKey;
    ORBSERCMD::ORBSERCMD_Plus3_Context sPlus3;
};

_ORBINTRCT_sContext* ORBINTRCT_pscInit(ORBSTG_tsFinal* pFinal, void* pSerCmd, _tsORBTERM_FILE* fp,
                                       ORBINTRCT_tpfFallbackKey pfKey, const _ORBINTRCT_sFuncs* pFuncs);
_ORBINTRCT_sContext* ORBINTRCT_psGetContext();
void ORBINTRCT_vReConf(_ORBINTRCT_sContext* pCtx);
bool ORBINTRCT_bSetInteractive(_ORBINTRCT_sContext* pCtx, bool bOn);
bool ORBINTRCT_bGetInteractive();
bool ORBINTRCT_bIsVerbose();
ORB::APIRET ORBINTRCT_u32MenuChange(_ORBINTRCT_sContext* pCtx, uint8_t u8Idx);
void ORBINTRCT_vSerHeadLine(_ORBINTRCT_sContext* pCtx, uint32_t u32Flags);
void ORBINTRCT_vSerFootLine(_ORBINTRCT_sContext* pCtx);
ORB::APIRET ORBINTRCT_u32MenuOpKey(_ORBINTRCT_sContext* pCtx, uint16_t key);
void ORBINTRCT_vHandleSerialInput();
// Draws the current menu now.
void ORBINTRCT_vUpdateScreen(_ORBINTRCT_sContext* pCtx);
ORB::APIRET ORBINTRCT_u32CallHost(_ORBINTRCT_sContext* pCtx, uint32_t u32Code, uint32_t u32a, uint32_t u32b,
                                  void* vpArg);
// A text the host returns; empty when it has none.
const char* ORBINTRCT_pcHostText(_ORBINTRCT_sContext* pCtx, uint32_t u32Code, uint32_t u32b);

// The engine's menus.
void ORBINTCT_vSerUpdateScreen_defmenus(_ORBINTRCT_sContext* pCtx);
void ORBINTCT_vProcessInputByte_defmenus(_ORBINTRCT_sContext* pCtx, uint16_t key);
void ORBINTCT_vProcessInputString_defmenus(_ORBINTRCT_sContext* pCtx, ORBINPSTR_tsInpStr* p);
uint32_t ORBINTCT_u32ProcessMenuEvent_defmenus(_ORBINTRCT_sContext* pCtx, uint32_t ev, uint32_t idx,
                                               uint32_t a1, uint32_t a2);
void ORBINTCT_vSerUpdateScreen_settings(_ORBINTRCT_sContext* pCtx);
void ORBINTCT_vProcessInputByte_settings(_ORBINTRCT_sContext* pCtx, uint16_t key);
void ORBINTCT_vProcessInputString_settings(_ORBINTRCT_sContext* pCtx, ORBINPSTR_tsInpStr* p);
uint32_t ORBINTCT_u32ProcessMenuEvent_settings(_ORBINTRCT_sContext* pCtx, uint32_t ev, uint32_t idx,
                                               uint32_t a1, uint32_t a2);
void ORBINTCT_vSerUpdateScreen_nvmutils(_ORBINTRCT_sContext* pCtx);
void ORBINTCT_vProcessInputByte_nvmutils(_ORBINTRCT_sContext* pCtx, uint16_t key);
void ORBINTCT_vProcessInputString_nvmutils(_ORBINTRCT_sContext* pCtx, ORBINPSTR_tsInpStr* p);
uint32_t ORBINTCT_u32ProcessMenuEvent_nvmutils(_ORBINTRCT_sContext* pCtx, uint32_t ev, uint32_t idx,
                                               uint32_t a1, uint32_t a2);
// Does nothing: for menus whose keys, lines or entry need no action.
void ORBINTCT_vProcessInputByte_none(_ORBINTRCT_sContext* pCtx, uint16_t key);
void ORBINTCT_vProcessInputString_none(_ORBINTRCT_sContext* pCtx, ORBINPSTR_tsInpStr* p);
uint32_t ORBINTCT_u32ProcessMenuEvent_none(_ORBINTRCT_sContext* pCtx, uint32_t ev, uint32_t idx, uint32_t a1,
                                           uint32_t a2);
