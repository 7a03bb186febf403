// The engine's core: the poll, key assembly, interactive mode, head and foot lines, line input.
#include "settings/engine/orbintrct.h"

#include "util/systime.h"

#include <cstring>

namespace {

// The one context the engine keeps; ORBINTRCT_pscInit resets and fills it, and the poll and the
// two getters always read it, whatever context pointer other calls are given.
_ORBINTRCT_sContext s_ctx;

// Each poll that finds at least 16 ms gone since the last step takes one count off
// u16HoldUpdateScreen, so 5 ≈ 80 ms, 64 ≈ 1 s and 96 ≈ 1.5 s, and longer when polls are slower.
constexpr uint32_t TICK_MS = 16;
// A held CR or ESC with no follow-up byte for 100 ms is released as a plain key, so a lone ESC
// still reaches the menu.
constexpr uint16_t PENDING_RELEASE_MS = 100;

void flush(_tsORBTERM_FILE* fp) {
    if (fp && fp->fp_flush) fp->fp_flush(fp);
}

// A key that made it through assembly: line input, "+++", then the menu or the host.
void dispatch_key(_ORBINTRCT_sContext* c, uint16_t key) {
    // Null when there is no menu table; every menu call below is then skipped.
    const _ORBINTRCT_sFuncs* menu = c->pFuncs ? &c->pFuncs[c->u8screen] : nullptr;
    // Codes above 255 are the cursor keys; they skip line input and the "+++" parser. In
    // interactive mode they go to the menu, and they go to the fallback when not interactive or
    // when u8PassOn is set.
    if (key > 255) {
        if (c->bInteractive && menu && menu->pfvProcessKey) menu->pfvProcessKey(c, key);
        if ((!c->bInteractive || c->u8PassOn) && c->pfFallbackKey) c->pfFallbackKey(c, int16_t(key));
        return;
    }
    // While line input is active it takes every byte. FINISHED hands the line to the menu, and
    // CANCELED prints a note and delays the redraw by 64 ticks (about 1 s) so the note stays
    // readable; TYPING needs nothing more.
    if (c->sInpStr.bActive) {
        uint8_t r = ORBINPSTR_u8InputByte(&c->sInpStr, int16_t(key));
        if (r == ORBINPSTR_FINISHED) {
            if (menu && menu->pfvProcessInputString) menu->pfvProcessInputString(c, &c->sInpStr);
        } else if (r == ORBINPSTR_CANCELED) {
            ORB_fprintf(c->fp, "(canceled)");
            flush(c->fp);
            c->u16HoldUpdateScreen = 64;
        }
        return;
    }
    // The "+++" parser sees every byte outside line input, in both modes; only its ON and OFF
    // results consume the byte.
    uint8_t p3 = ORBSERCMD_Plus3_u8Parse(c->sPlus3, uint8_t(key));
    if (p3 == ORBSERCMD::E_ORBSERCMD_PLUS3_ON) {
        ORBINTRCT_bSetInteractive(c, true);
        return;
    }
    if (p3 == ORBSERCMD::E_ORBSERCMD_PLUS3_OFF) {
        ORBINTRCT_bSetInteractive(c, false);
        return;
    }
    // In interactive mode the menu gets the key first. Outside it, bit 0 of u8Opt echoes the byte
    // back before the fallback gets it.
    if (c->bInteractive) {
        if (menu && menu->pfvProcessKey) menu->pfvProcessKey(c, key);
        if (c->u8PassOn && c->pfFallbackKey) c->pfFallbackKey(c, int16_t(key));
    } else {
        if ((c->u8Opt & 1) && c->fp && c->fp->fp_putc) c->fp->fp_putc(key, c->fp);
        if (c->pfFallbackKey) c->pfFallbackKey(c, int16_t(key));
    }
}

// The held keys are copied and the count cleared before any is dispatched, so the queue is empty
// while handlers run and each key is delivered once.
void release_pending(_ORBINTRCT_sContext* c) {
    uint16_t keys[4];
    uint8_t n = c->u8pending_count;
    std::memcpy(keys, c->au16pending, sizeof(keys));
    c->u8pending_count = 0;
    for (uint8_t i = 0; i < n; ++i)
        dispatch_key(c, keys[i]);
}

// Assembly holds at most two bytes (ESC, then '['), within the four slots. The time is the low 16
// bits of the ms tick, refreshed on every hold.
void hold(_ORBINTRCT_sContext* c, uint16_t b) {
    if (c->u8pending_count < 4) c->au16pending[c->u8pending_count++] = b;
    c->u16pending_tick = uint16_t(ORBSYS::u32GetTick_ms());
}

// CR LF becomes CR; ESC [ A..D become the cursor keys; other continuations release the held
// bytes one by one.
void assemble(_ORBINTRCT_sContext* c, int b) {
    // With nothing held, CR and ESC wait for the next byte because they may start a pair or
    // sequence; other bytes go straight out.
    if (c->u8pending_count == 0) {
        if (b == '\r' || b == 0x1B)
            hold(c, uint16_t(b));
        else
            dispatch_key(c, uint16_t(b));
        return;
    }
    const uint16_t first = c->au16pending[0];
    // A held CR is sent at once. An LF right after it is swallowed, so "\r\n" gives one '\r'. Any
    // other byte is assembled afresh, so "\rx" gives '\r' then 'x', and a second CR is held again.
    if (first == '\r') {
        c->u8pending_count = 0;
        dispatch_key(c, '\r');
        if (b != '\n') assemble(c, b);
        return;
    }
    // ESC then '[' may still become a cursor key, so '[' is held too.
    if (c->u8pending_count == 1 && b == '[') {
        hold(c, uint16_t(b));
        return;
    }
    // ESC [ A..D map in order onto the four codes from ORBINTRCT_KEY_UP: 'A' gives 394 (up) and
    // 'D' gives 397 (left).
    if (c->u8pending_count == 2 && b >= 'A' && b <= 'D') {
        c->u8pending_count = 0;
        dispatch_key(c, uint16_t(ORBINTRCT_KEY_UP + (b - 'A')));
        return;
    }
    // Any other continuation, such as ESC then 'x' or ESC [ then 'Z', releases the held bytes one
    // by one. The new byte is then assembled again with nothing held, so it may itself be held if
    // it is CR or ESC.
    release_pending(c);
    assemble(c, b);
}

} // namespace

_ORBINTRCT_sContext* ORBINTRCT_psGetContext() { return &s_ctx; }

_ORBINTRCT_sContext* ORBINTRCT_pscInit(ORBSTG_tsFinal* pFinal, void* pSerCmd, _tsORBTERM_FILE* fp,
                                       ORBINTRCT_tpfFallbackKey pfKey, const _ORBINTRCT_sFuncs* pFuncs) {
    // The whole context is zeroed, so pfHost, fpTitle and the options start empty and must be set
    // after this call; selection starts at -1 (none).
    _ORBINTRCT_sContext* c = &s_ctx;
    *c = _ORBINTRCT_sContext{};
    c->pFinal = pFinal;
    c->pSerCmd = pSerCmd;
    c->fp = fp;
    c->pfFallbackKey = pfKey;
    c->pFuncs = pFuncs;
    c->i16SelectedIndex = -1;
    // Menus are counted up to the 0xFF end entry, capped at 254. Example: three entries followed
    // by the 0xFF entry give u8screen_max 3.
    if (pFuncs)
        while (pFuncs[c->u8screen_max].u8Id != 0xFF && c->u8screen_max < 0xFE)
            ++c->u8screen_max;
    ORBINPSTR_vInit(&c->sInpStr, fp);
    // Baseline for the 16 ms redraw countdown.
    c->u32tick_last = ORBSYS::u32GetTick_ms();
    return c;
}

// Only switches interactive mode on, when u8DefMode is 1; it never switches it off.
void ORBINTRCT_vReConf(_ORBINTRCT_sContext* c) {
    if (c && c->u8DefMode == 1) ORBINTRCT_bSetInteractive(c, true);
}

// Both getters report the flag of the single static context.
bool ORBINTRCT_bGetInteractive() { return s_ctx.bInteractive != 0; }
bool ORBINTRCT_bIsVerbose() { return s_ctx.bInteractive != 0; }

// FAIL when there is no context or no host handler; otherwise the host's result is returned
// unchanged.
ORB::APIRET ORBINTRCT_u32CallHost(_ORBINTRCT_sContext* c, uint32_t code, uint32_t a, uint32_t b, void* vp) {
    if (!c || !c->pfHost) return ORB_APIRET_FAIL;
    return c->pfHost(c, code, a, b, vp);
}

const char* ORBINTRCT_pcHostText(_ORBINTRCT_sContext* c, uint32_t code, uint32_t b) {
    const uint8_t* text = nullptr;
    // The host writes a const uint8_t* through vp. A failed call or a null text gives "", so
    // callers can test the first character.
    if (ORB_APIRET_IS_FAIL(ORBINTRCT_u32CallHost(c, code, 0, b, &text)) || !text) return "";
    return reinterpret_cast<const char*>(text);
}

void ORBINTRCT_vUpdateScreen(_ORBINTRCT_sContext* c) {
    // Does nothing without a table or when u8screen is not below u8screen_max.
    if (!c || !c->pFuncs || c->u8screen >= c->u8screen_max) return;
    if (c->pFuncs[c->u8screen].pfvUpdateScreen) c->pFuncs[c->u8screen].pfvUpdateScreen(c);
}

bool ORBINTRCT_bSetInteractive(_ORBINTRCT_sContext* c, bool on) {
    if (!c) return false;
    // Entering goes to the home menu (firing its enter event) and draws it at once unless a
    // delayed redraw is pending. Leaving drops any line input, prints a notice and tells the host.
    // Returns false only for a null context.
    if (on) {
        c->bInteractive = 1;
        ORBINTRCT_u32CallHost(c, ORBINTRCT_CB_ENTER_INTERACTIVE, 0, 0, nullptr);
        ORBINTRCT_u32MenuChange(c, c->u8screen_default);
        if (c->u16HoldUpdateScreen == 0) ORBINTRCT_vUpdateScreen(c);
    } else {
        c->bInteractive = 0;
        c->sInpStr.bActive = 0;
        ORB_fprintf(c->fp, "!INF EXIT INTERACTIVE MODE.\r\n");
        flush(c->fp);
        ORBINTRCT_u32CallHost(c, ORBINTRCT_CB_LEAVE_INTERACTIVE, 0, 0, nullptr);
    }
    return true;
}

ORB::APIRET ORBINTRCT_u32MenuChange(_ORBINTRCT_sContext* c, uint8_t idx) {
    // Any line input in progress is dropped because it belonged to the old menu. This does not
    // redraw; callers such as open_menu do.
    if (!c || idx >= c->u8screen_max) return ORB_APIRET_FAIL;
    c->u8screen = idx;
    c->sInpStr.bActive = 0;
    const _ORBINTRCT_sFuncs& m = c->pFuncs[idx];
    if (m.pfu32MenuEvent) m.pfu32MenuEvent(c, ORBINTRCT_EVENT_MENU_ENTER, idx, 0, 0);
    return ORB_APIRET_SUCCESS;
}

void ORBINTRCT_vSerHeadLine(_ORBINTRCT_sContext* c, uint32_t flags) {
    // The main record is always cleared. When fpTitle is set it is cleared too and takes the
    // title, giving "[menu/app:kind:slot/extra]" with empty parts left out.
    ORB_fprintf(c->fp, "\033[2J\033[H");
    _tsORBTERM_FILE* out = c->fp;
    if (c->fpTitle) {
        ORB_fprintf(c->fpTitle, "\033[2J\033[H");
        out = c->fpTitle;
    }
    ORB_fprintf(out, "[%s", c->pFuncs[c->u8screen].pu8MenuString);
    const char* app = ORBINTRCT_pcHostText(c, ORBINTRCT_CB_APP_NAME, 0);
    if (*app) ORB_fprintf(out, "/%s", app);
    // Flag bit 0 adds kind and slot. The slot shows its host name, or its number when the host
    // gives none, e.g. ":2".
    if (flags & 1) {
        const char* kind = ORBINTRCT_pcHostText(c, ORBINTRCT_CB_KIND_NAME, 0);
        if (*kind) ORB_fprintf(out, ":%s", kind);
        const uint8_t slot = c->pFinal ? c->pFinal->u8Slot : 0;
        const char* name = ORBINTRCT_pcHostText(c, ORBINTRCT_CB_SLOT_NAME, slot);
        if (*name)
            ORB_fprintf(out, ":%s", name);
        else
            ORB_fprintf(out, ":%d", slot);
    }
    // The result of this host call is ignored.
    ORBINTRCT_u32CallHost(c, ORBINTRCT_CB_HEAD_NUMBER, 0, 0, nullptr);
    const char* extra = ORBINTRCT_pcHostText(c, ORBINTRCT_CB_EXTRA_TEXT, 0);
    if (*extra) ORB_fprintf(out, "/%s", extra);
    ORB_fprintf(out, "]");
    // Only the separate title record is flushed here; the main record is flushed by the caller
    // after the screen body.
    if (out != c->fp) flush(out);
}

void ORBINTRCT_vSerFootLine(_ORBINTRCT_sContext* c) {
    // Reverse-video bar at line start. "[M]" appears only when the home menu is not menu 0 and the
    // current menu is not menu 0 either.
    ORB_fprintf(c->fp, "\033[7m\033[G\033[K");
    ORB_fprintf(c->fp, " [ESC]:Back");
    if (!c->u8NoResetMenu) ORB_fprintf(c->fp, " [!]:Reset System");
    if (c->u8screen_default != 0 && c->u8screen != 0) ORB_fprintf(c->fp, " [M]:Extr Menu");
    ORB_fprintf(c->fp, "\033[0m\033[G");
}

// Keys shared by all menus; SUCCESS means handled. LF, CR and form feed are accepted with no
// action, so callers redraw.
ORB::APIRET ORBINTRCT_u32MenuOpKey(_ORBINTRCT_sContext* c, uint16_t key) {
    switch (key) {
    case '\n':
    case '\r':
    case 0x0C:
        return ORB_APIRET_SUCCESS;
    case '!':
        // Refused when the reset entry is hidden. Otherwise the host is asked to wait (a = 100)
        // before reloading, so the notice can go out first.
        if (c->u8NoResetMenu) return ORB_APIRET_FAIL;
        ORB_fprintf(c->fp, "\r\n!INF RESET SYSTEM.");
        flush(c->fp);
        ORBINTRCT_u32CallHost(c, ORBINTRCT_CB_WAIT, 100, 0, nullptr);
        ORBINTRCT_u32CallHost(c, ORBINTRCT_CB_RELOAD, 0, 0, nullptr);
        return ORB_APIRET_SUCCESS;
    case 'M':
        ORBINTRCT_u32MenuChange(c, 0);
        return ORB_APIRET_SUCCESS;
    case 0x1B:
        // ESC on the home menu leaves interactive mode; on any other menu it returns home.
        if (c->u8screen == c->u8screen_default)
            ORBINTRCT_bSetInteractive(c, false);
        else
            ORBINTRCT_u32MenuChange(c, c->u8screen_default);
        return ORB_APIRET_SUCCESS;
    default:
        return ORB_APIRET_FAIL;
    }
}

// Polled repeatedly. Each call runs the redraw countdown, drains all waiting input, then releases
// any held bytes that have timed out.
void ORBINTRCT_vHandleSerialInput() {
    _ORBINTRCT_sContext* c = &s_ctx;
    if (!c->fp) return;
    const uint32_t now = ORBSYS::u32GetTick_ms();
    // Unsigned subtraction keeps this right across tick wrap; at most one count is taken per call.
    if (now - c->u32tick_last >= TICK_MS) {
        c->u32tick_last = now;
        // The countdown runs only in interactive mode, and the redraw happens when it reaches
        // zero.
        if (c->bInteractive && c->u16HoldUpdateScreen) {
            if (--c->u16HoldUpdateScreen == 0) ORBINTRCT_vUpdateScreen(c);
        }
    }
    if (c->fp->fp_getc) {
        // Reads until fp_getc returns a negative value. Codes above 255 release held bytes first,
        // so key order is kept.
        for (int b; (b = c->fp->fp_getc(c->fp)) >= 0;) {
            if (b > 255) {
                release_pending(c);
                dispatch_key(c, uint16_t(b));
            } else {
                assemble(c, b);
            }
        }
    }
    // Compared in 16 bits so wrap is harmless for waits under about 65 s.
    if (c->u8pending_count &&
        uint16_t(uint16_t(ORBSYS::u32GetTick_ms()) - c->u16pending_tick) >= PENDING_RELEASE_MS)
        release_pending(c);
}

// Line input.

void ORBINPSTR_vInit(ORBINPSTR_tsInpStr* p, _tsORBTERM_FILE* fp) {
    // The buffer is zeroed too, so the input starts inactive and empty.
    std::memset(p, 0, sizeof(*p));
    p->pFp = fp;
}

// The buffer is cleared so any finished line is zero-terminated. u32Opt tells the menu's line
// handler what the line is for.
void ORBINPSTR_vStart(ORBINPSTR_tsInpStr* p, uint8_t mode, uint8_t maxlen, uint32_t opt) {
    std::memset(p->au8Buf, 0, sizeof(p->au8Buf));
    p->bActive = 1;
    p->u8Len = 0;
    p->u8Mode = mode;
    p->u8MaxLen = maxlen;
    p->u32Opt = opt;
}

namespace {
bool fits_mode(uint8_t mode, int c) {
    // Modes 1, 3 and 4 take decimal digits only, and hex mode takes hex digits in either case. An
    // unknown mode rejects every printable byte, leaving only Enter, backspace and cancel.
    switch (mode) {
    case ORBINPSTR_MODE_ANY:
        return true;
    case 1:
    case 3:
    case 4:
        return c >= '0' && c <= '9';
    case ORBINPSTR_MODE_HEX:
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    default:
        return false;
    }
}
void echo(ORBINPSTR_tsInpStr* p, const char* s) {
    if (p->pFp) {
        _ORB_fputs(s, p->pFp);
        flush(p->pFp);
    }
}
} // namespace

uint8_t ORBINPSTR_u8InputByte(ORBINPSTR_tsInpStr* p, int16_t c) {
    // A call with no active input reports CANCELED.
    if (!p->bActive) return ORBINPSTR_CANCELED;
    // CR or LF ends the line; the limit below keeps u8Len under BUFSIZE-1, so the terminator fits.
    if (c == '\r' || c == '\n') {
        p->bActive = 0;
        p->au8Buf[p->u8Len] = 0;
        return ORBINPSTR_FINISHED;
    }
    // Backspace and DEL remove and unecho one character, and do nothing on an empty line.
    if (c == 0x08 || c == 0x7F) {
        if (p->u8Len) {
            p->au8Buf[--p->u8Len] = 0;
            echo(p, "\b \b"); // back, blank, back: the character disappears from the line
        }
        return ORBINPSTR_TYPING;
    }
    // A printable byte that does not fit the mode or would pass u8MaxLen is ignored without echo.
    // A u8MaxLen of 0 sets no limit of its own, but storing the 31st character ends the input as
    // CANCELED.
    if (c >= 32 && c <= 126) {
        if (!fits_mode(p->u8Mode, c)) return ORBINPSTR_TYPING;
        if (p->u8MaxLen && p->u8Len >= p->u8MaxLen) return ORBINPSTR_TYPING;
        const char s[2] = {char(c), 0};
        echo(p, s);
        p->au8Buf[p->u8Len++] = uint8_t(c);
        if (p->u8Len >= ORBINPSTR_BUFSIZE - 1) {
            p->bActive = 0;
            return ORBINPSTR_CANCELED;
        }
        return ORBINPSTR_TYPING;
    }
    // Any other byte, e.g. ESC or tab, cancels the input.
    p->bActive = 0;
    return ORBINPSTR_CANCELED;
}

// These do-nothing handlers fill menu table slots; the event handler returns 0.
void ORBINTCT_vProcessInputByte_none(_ORBINTRCT_sContext*, uint16_t) {}
void ORBINTCT_vProcessInputString_none(_ORBINTRCT_sContext*, ORBINPSTR_tsInpStr*) {}
uint32_t ORBINTCT_u32ProcessMenuEvent_none(_ORBINTRCT_sContext*, uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}
