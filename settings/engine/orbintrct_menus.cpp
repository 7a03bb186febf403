// The engine's menus: the root menu with the slot list, the settings list with editing,
// saving and reverting, and the storage dump/erase utility.
#include "settings/engine/orbintrct.h"
#include "settings/engine/orbnvm.h"

#include <cstring>

namespace {

// Root-menu line i is chosen with KEYS[i]; only the first 20 lines get a key.
constexpr char KEYS[] = "0123456789qwertyuiop";
constexpr const char* REV = "\033[7m";
constexpr const char* OFF = "\033[0m";

// Lines past the 20 keys show a blank key.
char key_char(int pos) { return pos < 20 ? KEYS[pos] : ' '; }

void flush(_ORBINTRCT_sContext* c) {
    if (c->fp && c->fp->fp_flush) c->fp->fp_flush(c->fp);
}

// Common keys; a handled key redraws the (possibly new) menu.
void common_key(_ORBINTRCT_sContext* c, uint16_t key) {
    // Keys that ORBINTRCT_u32MenuOpKey refuses are dropped. Handled keys other than LF redraw,
    // which shows the new menu after 'M' or ESC; after ESC on the home menu interactive mode is
    // off, so nothing is drawn.
    if (ORB_APIRET_IS_FAIL(ORBINTRCT_u32MenuOpKey(c, key))) return;
    if (key != '\n' && c->bInteractive) ORBINTRCT_vUpdateScreen(c);
}

// Redraws only when the menu change succeeded.
void open_menu(_ORBINTRCT_sContext* c, uint8_t idx) {
    if (ORB_APIRET_IS_SUCCESS(ORBINTRCT_u32MenuChange(c, idx))) ORBINTRCT_vUpdateScreen(c);
}

// Root menu lines: slots first (in slot-list mode), then the menus from index 2 (else 1).
int first_menu(const _ORBINTRCT_sContext* c) { return c->u8SlotMode ? 2 : 1; }
// u8SlotMode is the highest slot, so slots 0..N give N+1 lines; e.g. 3 gives four slot lines.
int slot_lines(const _ORBINTRCT_sContext* c) { return c->u8SlotMode ? c->u8SlotMode + 1 : 0; }
// Example: u8SlotMode 3 with five menus gives 4 + (5 − 2) = 7 lines, keyed '0'..'6'.
int root_lines(const _ORBINTRCT_sContext* c) {
    int menus = c->u8screen_max - first_menu(c);
    return slot_lines(c) + (menus > 0 ? menus : 0);
}

// The host returns the kind in bits 8 and up of its value and the slot in the low byte; both go
// into pFinal. b is a slot number or one of KEEP, NEXT or PREV. False when the host fails.
bool slot_change(_ORBINTRCT_sContext* c, uint32_t b) {
    ORB::APIRET r = ORBINTRCT_u32CallHost(c, ORBINTRCT_CB_SLOT_CHANGE, 0, b, nullptr);
    if (ORB_APIRET_IS_FAIL(r)) return false;
    if (c->pFinal) {
        c->pFinal->u8Kind = uint8_t(ORB_APIRET_VALUE(r) >> 8);
        c->pFinal->u8Slot = uint8_t(ORB_APIRET_VALUE(r));
    }
    return true;
}

void open_root_line(_ORBINTRCT_sContext* c, int line) {
    if (line < slot_lines(c)) {
        slot_change(c, uint32_t(line));
        open_menu(c, 1);
    } else {
        open_menu(c, uint8_t(line - slot_lines(c) + first_menu(c)));
    }
}

} // namespace

void ORBINTCT_vSerUpdateScreen_defmenus(_ORBINTRCT_sContext* c) {
    ORBINTRCT_vSerHeadLine(c, 0);
    ORB_fprintf(c->fp, "\r\n");
    int line = 0;
    if (c->u8SlotMode) {
        // The host may report a different highest slot, so the slot list can change length between
        // draws; a zero or failed answer keeps the old value.
        ORB::APIRET r = ORBINTRCT_u32CallHost(c, ORBINTRCT_CB_SLOT_MAX, 0, 0, nullptr);
        if (ORB_APIRET_IS_SUCCESS(r) && ORB_APIRET_VALUE(r) > 0) c->u8SlotMode = uint8_t(ORB_APIRET_VALUE(r));
        for (int s = 0; s <= c->u8SlotMode; ++s, ++line) {
            const bool sel = c->i16SelectedIndex == line;
            // Slot 0 has no indent and the others are indented by one space. The highlight starts
            // before the name and is switched off after the line end.
            ORB_fprintf(c->fp, "\033[7m%c\033[0m: %s%s%s\r\n", key_char(line), s ? " " : "", sel ? REV : "",
                        ORBINTRCT_pcHostText(c, ORBINTRCT_CB_SLOT_NAME, uint32_t(s)));
            if (sel) ORB_fprintf(c->fp, "%s", OFF);
        }
    }
    // The line counter goes on from the slot lines, so keys and selection use the same numbering
    // as ORBINTCT_vProcessInputByte_defmenus.
    for (int m = first_menu(c); m < c->u8screen_max; ++m, ++line) {
        const bool sel = c->i16SelectedIndex == line;
        ORB_fprintf(c->fp, "\033[7m%c\033[0m: %s%s\r\n", key_char(line), sel ? REV : "",
                    c->pFuncs[m].pu8MenuString);
        if (sel) ORB_fprintf(c->fp, "%s", OFF);
    }
    ORB_fprintf(c->fp, "\r\n");
    ORBINTRCT_vSerFootLine(c);
    flush(c);
}

void ORBINTCT_vProcessInputByte_defmenus(_ORBINTRCT_sContext* c, uint16_t key) {
    const int lines = root_lines(c);
    // Line keys count only for lines that exist, e.g. with 7 lines '7' falls through.
    for (int i = 0; i < lines && i < 20; ++i) {
        if (key == uint16_t(KEYS[i])) {
            open_root_line(c, i);
            return;
        }
    }
    switch (key) {
    case ORBINTRCT_KEY_UP:
        c->i16SelectedIndex = int16_t(c->i16SelectedIndex > 0 ? c->i16SelectedIndex - 1 : 0);
        ORBINTRCT_vUpdateScreen(c);
        return;
    case ORBINTRCT_KEY_DOWN:
        if (c->i16SelectedIndex + 1 < lines) ++c->i16SelectedIndex;
        ORBINTRCT_vUpdateScreen(c);
        return;
    case '\r':
        // CR opens the selected line; with no valid selection it goes on to the common keys.
        if (c->i16SelectedIndex >= 0 && c->i16SelectedIndex < lines) {
            open_root_line(c, c->i16SelectedIndex);
            return;
        }
        break;
    default:
        break;
    }
    common_key(c, key);
}

void ORBINTCT_vProcessInputString_defmenus(_ORBINTRCT_sContext*, ORBINPSTR_tsInpStr*) {}

uint32_t ORBINTCT_u32ProcessMenuEvent_defmenus(_ORBINTRCT_sContext* c, uint32_t ev, uint32_t, uint32_t,
                                               uint32_t) {
    // Entering the menu clears the selection.
    if (ev == ORBINTRCT_EVENT_MENU_ENTER) c->i16SelectedIndex = -1;
    return 0;
}

// Settings list.

namespace {

struct Counts {
    int modified = 0, saved = 0;
};

// One element line without its trailing line end; returns its state mark.
char element_line(_ORBINTRCT_sContext* c, int i, bool sel) {
    // The mark is chosen by priority: '*' for a modified element or a reverted record, then '$'
    // saved, then '^' inherited, otherwise a blank.
    ORBSTG_tsFinal* f = c->pFinal;
    const ORBSTG_tsElement* e = f->apEle[i];
    ORBSTG_tsDatum& d = f->asDatum[i];
    char mark = ' ';
    if ((f->u8Status & ORBSTG_FINAL_STAT_REVERTED) || (d.u8Stat & ORBSTG_DATASTAT_MODIFIED))
        mark = '*';
    else if (d.u8Stat & ORBSTG_DATASTAT_SAVED)
        mark = '$';
    else if (d.u8Stat & ORBSTG_DATASTAT_INHERITED)
        mark = '^';
    // The key comes from the record's own key table when it has one, else from the element's
    // format.
    ORB_fprintf(c->fp, "\033[7m%c\033[0m:%c%s(", f->au8MenuKeys ? f->au8MenuKeys[i] : e->sFormat.u8MenuKey,
                mark, sel ? REV : "");

    const uint8_t fmt = e->sFormat.u8Format;
    const uint32_t v = ORBSTG_u32GetU32FrUDatum(d.u8Type, &d.uDatum);
    // Non-string types with bit 0 of the type code clear print signed; odd codes print unsigned.
    const bool sgn = d.u8Type != ORBSTG_DATATYPE_STRING && !(d.u8Type & 1);
    // Format bit 7 lets the element's validator format the text. The capacity of 32 leaves room
    // for the terminator in txt[32], and failure or no validator gives an empty field.
    if (fmt & 0x80) {
        uint8_t txt[33] = {};
        ORB_tsBuffer b{txt, sizeof(txt) - 1, 0};
        if (e->pfValidate && ORB_APIRET_IS_SUCCESS(e->pfValidate(e, &d, ORBSTG_VLD_OP_FORMAT, &b)))
            txt[b.u8bufflen] = 0;
        else
            txt[0] = 0;
        ORB_fprintf(c->fp, "%-10s", reinterpret_cast<char*>(txt));
    } else if (d.u8Type == ORBSTG_DATATYPE_STRING) {
        // Strings print their raw bytes and are padded to 10 columns; longer strings are not cut.
        int n = d.uDatum.pu8 ? d.u8Len : 0;
        for (int k = 0; k < n; ++k)
            c->fp->fp_putc(d.uDatum.pu8[k], c->fp);
        for (int k = n; k < 10; ++k)
            c->fp->fp_putc(' ', c->fp);
    } else {
        switch (fmt & 0x0F) {
        case ORBSTG_INPUT_HEX: {
            // Digit count is twice the type width, padded on the left to 8 columns; e.g. width 2
            // gives four spaces then 0x00FF.
            const int digits = ORBSTG_u8TypeWidth(d.u8Type) * 2;
            ORB_fprintf(c->fp, "%*s0x%0*X", 8 - digits, "", digits, unsigned(v));
            break;
        }
        // A literal '0' is appended, so the stored value shows ×10; e.g. 25 prints as "
        // 250". DEC2 appends "00" for ×100.
        case ORBSTG_INPUT_DEC1:
            if (sgn)
                ORB_fprintf(c->fp, "%9d0", int32_t(v));
            else
                ORB_fprintf(c->fp, "%9u0", unsigned(v));
            break;
        case ORBSTG_INPUT_DEC2:
            if (sgn)
                ORB_fprintf(c->fp, "%8d00", int32_t(v));
            else
                ORB_fprintf(c->fp, "%8u00", unsigned(v));
            break;
        default:
            if (sgn)
                ORB_fprintf(c->fp, "%10d", int32_t(v));
            else
                ORB_fprintf(c->fp, "%10u", unsigned(v));
            break;
        }
    }
    const char* label = e->sStr.strLabel ? e->sStr.strLabel : "";
    // pLabelOverride is read as {id, label} pairs ended by a null label; when several pairs match,
    // the last one wins.
    if (c->pLabelOverride) {
        struct Override {
            uint16_t id;
            const char* label;
        };
        for (auto* o = static_cast<const Override*>(c->pLabelOverride); o->label; ++o)
            if (o->id == e->u16Id) label = o->label;
    }
    ORB_fprintf(c->fp, ") %s\r\n", label);
    // The highlight is switched off only after the line end.
    if (sel) ORB_fprintf(c->fp, "%s", OFF);
    return mark;
}

Counts count(const ORBSTG_tsFinal* f) {
    Counts n;
    for (int i = 0; i < f->u8ElementCount; ++i) {
        // Modified wins, so an element flagged both modified and saved counts only as modified.
        if (f->asDatum[i].u8Stat & ORBSTG_DATASTAT_MODIFIED)
            ++n.modified;
        else if (f->asDatum[i].u8Stat & ORBSTG_DATASTAT_SAVED)
            ++n.saved;
    }
    return n;
}

void start_edit(_ORBINTRCT_sContext* c, int i) {
    const ORBSTG_tsElement* e = c->pFinal->apEle[i];
    // The edit screen shows the element line and its description. The low nibble of the format
    // sets the input mode, the index goes into u32Opt, and ORBINTCT_vProcessInputString_settings
    // reads it back.
    ORB_fprintf(c->fp, "\033[2J\033[H\r\n");
    element_line(c, i, false);
    if (e->sStr.strDesc && *e->sStr.strDesc) ORB_fprintf(c->fp, "\r\n%s", e->sStr.strDesc);
    ORB_fprintf(c->fp, "\r\nInput: ");
    flush(c);
    ORBINPSTR_vStart(&c->sInpStr, uint8_t(e->sFormat.u8Format & 0x0F), e->sFormat.u8InputMaxLength,
                     uint32_t(i));
}

void do_save(_ORBINTRCT_sContext* c, const Counts& n) {
    ORBSTG_tsFinal* f = c->pFinal;
    // With nothing modified and no revert pending, nothing is written.
    if (n.modified == 0 && !(f->u8Status & ORBSTG_FINAL_STAT_REVERTED)) {
        ORB_fprintf(c->fp, "\r\n!!! not saved.");
        flush(c);
        return;
    }
    // Written first: "SAVED" and the saved marks only for what really reached the store.
    if (ORB_APIRET_IS_FAIL(
            ORBSTG_u32SaveDataToAppStrg(f, f->u8Kind, f->u8Slot, f->u32AppId, f->u8SetVer, 0))) {
        // The host may supply the failure text; otherwise a fixed line is shown.
        const char* text = ORBINTRCT_pcHostText(c, ORBINTRCT_CB_SAVE_FAILED, 0);
        ORB_fprintf(c->fp, "\r\n\033[7m%s\033[0m", *text ? text : "!!! Settings NOT saved. !!!");
        flush(c);
        return;
    }
    // The reset note is left out when the reset entry is hidden; that case also reloads with
    // RELOAD_OPT instead of RELOAD.
    if (c->u8NoResetMenu)
        ORB_fprintf(c->fp, "\r\n\033[7m!!! Settings SAVED. !!!\033[0m");
    else
        ORB_fprintf(c->fp, "\r\n\033[7m!!! Settings SAVED. !!!\033[0m\r\n\033[7mNote: Please RESET "
                           "to take effects.\033[0m");
    flush(c);
    // The reload rebuilds the record, so the banner state is set after it.
    if (c->u8NoResetMenu)
        ORBINTRCT_u32CallHost(c, ORBINTRCT_CB_RELOAD_OPT, 0, 0, nullptr);
    else
        ORBINTRCT_u32CallHost(c, ORBINTRCT_CB_RELOAD, 0, 0, nullptr);
    // The record is marked saved and any pending revert is cleared.
    f->u8Status = uint8_t((f->u8Status | ORBSTG_FINAL_STAT_SAVED) & ~ORBSTG_FINAL_STAT_REVERTED);
}

void do_revert(_ORBINTRCT_sContext* c, const Counts& n) {
    ORBSTG_tsFinal* f = c->pFinal;
    // Pending edits or a pending revert are discarded by reloading (a = 0). With only saved
    // values, a = 1 reloads defaults and marks the record reverted. With neither, nothing happens
    // and no message is shown.
    if (n.modified || (f->u8Status & ORBSTG_FINAL_STAT_REVERTED)) {
        ORB_fprintf(c->fp, "\r\n\033[7m!!! Reload settings !!!\033[0m");
        flush(c);
        ORBINTRCT_u32CallHost(c, ORBINTRCT_CB_RELOAD_OPT, 0, 0, nullptr);
    } else if (n.saved) {
        ORB_fprintf(c->fp, "\r\n\033[7m!!! Revert to DEFAULT !!!\033[0m\r\n\033[7mNote: [S]:Save to "
                           "take effect.\033[0m");
        flush(c);
        ORBINTRCT_u32CallHost(c, ORBINTRCT_CB_RELOAD_OPT, 1, 0, nullptr);
        f->u8Status |= ORBSTG_FINAL_STAT_REVERTED;
    }
}

} // namespace

void ORBINTCT_vSerUpdateScreen_settings(_ORBINTRCT_sContext* c) {
    ORBSTG_tsFinal* f = c->pFinal;
    // Flag 1 adds kind and slot to the head line.
    ORBINTRCT_vSerHeadLine(c, 1);
    ORB_fprintf(c->fp, "\r\n");
    if (!f) {
        ORBINTRCT_vSerFootLine(c);
        flush(c);
        return;
    }
    for (int i = 0; i < f->u8ElementCount; ++i)
        element_line(c, i, c->i16SelectedIndex == i);
    const Counts n = count(f);
    const bool reverted = f->u8Status & ORBSTG_FINAL_STAT_REVERTED;
    if (f->u8Status & ORBSTG_FINAL_STAT_SAVED)
        ORB_fprintf(c->fp, "\033[7m!!! Saved, Please RESET to take effect.\033[0m\r\n");
    if (reverted) ORB_fprintf(c->fp, "\033[7m!!! Reverted, Please SAVE and RESET to take effect.\033[0m\r\n");
    ORB_fprintf(c->fp, "\r\n");
    // The action hint is left out when nothing is modified, saved or reverted.
    if (n.modified || reverted)
        ORB_fprintf(c->fp, "- [S]:Save [R]:Reload settings\r\n");
    else if (n.saved)
        ORB_fprintf(c->fp, "- [S]:Save [R]:DEFAULT settings\r\n");
    // The foot line comes before the cursor move, which must not overwrite the selected line.
    ORBINTRCT_vSerFootLine(c);
    // Element i sits on row i + 2, below the head line; e.g. selection 0 puts the cursor on row 2.
    if (c->i16SelectedIndex >= 0) ORB_fprintf(c->fp, "\033[%d;1H", c->i16SelectedIndex + 2);
    flush(c);
}

void ORBINTCT_vProcessInputByte_settings(_ORBINTRCT_sContext* c, uint16_t key) {
    ORBSTG_tsFinal* f = c->pFinal;
    // Without a record only the common keys work.
    if (!f) return common_key(c, key);
    for (int i = 0; i < f->u8ElementCount; ++i) {
        // Only a record with its own key table starts editing by key, and the table is checked
        // before the digit slot keys, so it wins on a clash.
        if (key < 256 && f->au8MenuKeys && f->au8MenuKeys[i] == key) {
            start_edit(c, i);
            return;
        }
    }
    switch (key) {
    case '\r':
        // CR edits the selected element; with no valid selection it goes on to the common keys.
        if (c->i16SelectedIndex >= 0 && c->i16SelectedIndex < f->u8ElementCount) {
            start_edit(c, c->i16SelectedIndex);
            return;
        }
        break;
    case ORBINTRCT_KEY_UP:
        c->i16SelectedIndex = int16_t(c->i16SelectedIndex > 0 ? c->i16SelectedIndex - 1 : 0);
        ORBINTRCT_vUpdateScreen(c);
        return;
    case ORBINTRCT_KEY_DOWN:
        if (c->i16SelectedIndex + 1 < f->u8ElementCount) ++c->i16SelectedIndex;
        ORBINTRCT_vUpdateScreen(c);
        return;
    case '<':
    case ORBINTRCT_KEY_LEFT:
        // A slot change redraws after 5 ticks (about 80 ms) rather than at once; a failed change
        // leaves the screen as it is.
        if (slot_change(c, ORBINTRCT_SLOT_PREV)) c->u16HoldUpdateScreen = 5;
        return;
    case '>':
    case ORBINTRCT_KEY_RIGHT:
        if (slot_change(c, ORBINTRCT_SLOT_NEXT)) c->u16HoldUpdateScreen = 5;
        return;
    case '(':
    case ')':
        if (slot_change(c, ORBINTRCT_SLOT_KEEP)) c->u16HoldUpdateScreen = 5;
        return;
    case 'S':
        // The result message stays readable for 96 ticks (about 1.5 s) before the redraw.
        do_save(c, count(f));
        c->u16HoldUpdateScreen = 96;
        return;
    case 'R':
        do_revert(c, count(f));
        c->u16HoldUpdateScreen = 96;
        return;
    default:
        // Digits '0'..'7' choose a slot by number.
        if (key >= '0' && key <= '7') {
            if (slot_change(c, key - '0')) c->u16HoldUpdateScreen = 5;
            return;
        }
        break;
    }
    common_key(c, key);
}

void ORBINTCT_vProcessInputString_settings(_ORBINTRCT_sContext* c, ORBINPSTR_tsInpStr* p) {
    ORBSTG_tsFinal* f = c->pFinal;
    // An element index that is out of range, or a missing record, cancels the line.
    if (!f || p->u32Opt >= f->u8ElementCount) {
        ORB_fprintf(c->fp, "(canceled)");
    } else {
        const int i = int(p->u32Opt);
        const ORBSTG_tsElement* e = f->apEle[i];
        ORBSTG_tsDatum& d = f->asDatum[i];
        // The validator gets the typed bytes with their length and buffer capacity.
        ORB_tsBuffer b{p->au8Buf, ORBINPSTR_BUFSIZE, p->u8Len};
        bool ok = true;
        // The element's own validator is used first; strings without one use the string validator,
        // and other types are accepted unchanged.
        if (e->pfValidate)
            ok = ORB_APIRET_IS_SUCCESS(e->pfValidate(e, &d, ORBSTG_VLD_OP_INPUT, &b));
        else if (d.u8Type == ORBSTG_DATATYPE_STRING)
            ok = ORB_APIRET_IS_SUCCESS(ORBSTGS_VLD_u32String(e, &d, ORBSTG_VLD_OP_INPUT, &b));
        // Accepted input sets both MODIFIED and SAVED; count() then counts the element as
        // modified.
        if (ok)
            d.u8Stat |= ORBSTG_DATASTAT_MODIFIED | ORBSTG_DATASTAT_SAVED;
        else
            ORB_fprintf(c->fp, "(invalid data)");
    }
    ORB_fprintf(c->fp, "\r\n");
    flush(c);
    c->u16HoldUpdateScreen = 96;
}

uint32_t ORBINTCT_u32ProcessMenuEvent_settings(_ORBINTRCT_sContext* c, uint32_t ev, uint32_t, uint32_t,
                                               uint32_t) {
    if (ev != ORBINTRCT_EVENT_MENU_ENTER) return 0;
    // The host answers with kind and slot packed as in slot_change; the selection is cleared
    // either way.
    ORB::APIRET r = ORBINTRCT_u32CallHost(c, ORBINTRCT_CB_MENU_ENTER, 0, 0, nullptr);
    if (ORB_APIRET_IS_SUCCESS(r) && c->pFinal) {
        c->pFinal->u8Kind = uint8_t(ORB_APIRET_VALUE(r) >> 8);
        c->pFinal->u8Slot = uint8_t(ORB_APIRET_VALUE(r));
    }
    c->i16SelectedIndex = -1;
    return 0;
}

// Storage utility.

namespace {

// These codes serve both as keys and as u32Opt tags. The confirm tag carries the sector number in
// its low byte, and since it is 0x100 and above it cannot clash with the key codes.
enum : uint32_t {
    NVM_READ = 'r',
    NVM_READ_ALL = 'R',
    NVM_ERASE = 'e',
    NVM_ERASE_ALL = 'E',
    NVM_ERASE_CONFIRM = 0x100, // | sector
};
constexpr char NVM_ITEM_KEYS[] = {'r', 'R', 'e', 'E'};
constexpr const char* NVM_ITEMS[] = {"Read sector.", "Read ALL sectors.", "Erase sector.",
                                     "Erase ALL sectors."};

void dump_sector(_ORBINTRCT_sContext* c, int sector) {
    uint8_t b[ORBNVM_SECTOR_SIZE];
    // An out-of-range sector or a failed read prints one error line at that sector's address.
    if (sector < 0 || sector >= ORBNVM_SECTOR_COUNT || !ORBNVM_bReadSectorRaw(b, uint8_t(sector), 0)) {
        ORB_fprintf(c->fp, "\r\n%04x: ...(error)...", sector * ORBNVM_SECTOR_SIZE);
        return;
    }
    for (int i = 0; i < ORBNVM_SECTOR_SIZE; ++i) {
        // Rows of 16 bytes, each starting with its storage address, with a space every 4 bytes.
        if (i % 16 == 0) ORB_fprintf(c->fp, "\r\n%04x:", sector * ORBNVM_SECTOR_SIZE + i);
        if (i % 4 == 0) ORB_fprintf(c->fp, " ");
        ORB_fprintf(c->fp, "%02x", b[i]);
    }
}

int line_number(const ORBINPSTR_tsInpStr* p) {
    // -1 for an empty line or any non-digit. The prompts allow two digits, so results run 0..99.
    if (p->u8Len == 0) return -1;
    int v = 0;
    for (int i = 0; i < p->u8Len; ++i) {
        if (p->au8Buf[i] < '0' || p->au8Buf[i] > '9') return -1;
        v = v * 10 + (p->au8Buf[i] - '0');
    }
    return v;
}

bool line_is(const ORBINPSTR_tsInpStr* p, const char* s) {
    // Exact and case-sensitive: "yes" does not match "YES".
    return p->u8Len == std::strlen(s) && std::memcmp(p->au8Buf, s, p->u8Len) == 0;
}

void nvm_command(_ORBINTRCT_sContext* c, uint16_t key) {
    // Each command prompts and starts line input tagged with its own code. Sector prompts take up
    // to two decimal digits, and the ALL prompts take up to 3 characters of any text. Other keys
    // print nothing and skip the flush.
    switch (key) {
    case NVM_READ:
        ORB_fprintf(c->fp, "\r\nInput Sector to READ: ");
        ORBINPSTR_vStart(&c->sInpStr, ORBINPSTR_MODE_DEC, 2, NVM_READ);
        break;
    case NVM_READ_ALL:
        ORB_fprintf(c->fp, "\r\nAll Sectors READ(type 'YES' and Enter)?: ");
        ORBINPSTR_vStart(&c->sInpStr, ORBINPSTR_MODE_ANY, 3, NVM_READ_ALL);
        break;
    case NVM_ERASE:
        ORB_fprintf(c->fp, "\r\nInput Sector to ERASE: ");
        ORBINPSTR_vStart(&c->sInpStr, ORBINPSTR_MODE_DEC, 2, NVM_ERASE);
        break;
    case NVM_ERASE_ALL:
        ORB_fprintf(c->fp, "\r\nAll Sectors ERASE(type 'YES' and Enter)?: ");
        ORBINPSTR_vStart(&c->sInpStr, ORBINPSTR_MODE_ANY, 3, NVM_ERASE_ALL);
        break;
    default:
        return;
    }
    flush(c);
}

} // namespace

void ORBINTCT_vSerUpdateScreen_nvmutils(_ORBINTRCT_sContext* c) {
    ORBINTRCT_vSerHeadLine(c, 0);
    ORB_fprintf(c->fp, "\r\n");
    for (int i = 0; i < 4; ++i) {
        const bool sel = c->i16SelectedIndex == i;
        ORB_fprintf(c->fp, "\033[7m%c\033[0m: %s%s%s\r\n", NVM_ITEM_KEYS[i], sel ? REV : "", NVM_ITEMS[i],
                    sel ? OFF : "");
    }
    ORB_fprintf(c->fp, "\r\n");
    ORBINTRCT_vSerFootLine(c);
    flush(c);
}

void ORBINTCT_vProcessInputByte_nvmutils(_ORBINTRCT_sContext* c, uint16_t key) {
    // Digit N clears the screen and dumps sectors 4N..4N+3, e.g. '2' dumps 8..11. Sectors past the
    // end print error lines, and no redraw follows, so the dump stays on screen.
    if (key >= '0' && key <= '9') {
        ORB_fprintf(c->fp, "\033[2J\033[H");
        for (int s = 0; s < 4; ++s)
            dump_sector(c, 4 * (key - '0') + s);
        flush(c);
        return;
    }
    switch (key) {
    case NVM_READ:
    case NVM_READ_ALL:
    case NVM_ERASE:
    case NVM_ERASE_ALL:
        nvm_command(c, key);
        return;
    case ORBINTRCT_KEY_UP:
        c->i16SelectedIndex = int16_t(c->i16SelectedIndex > 0 ? c->i16SelectedIndex - 1 : 0);
        // Unlike the other menus, moving here redraws after 5 ticks; DOWN stops at item 3.
        c->u16HoldUpdateScreen = 5;
        return;
    case ORBINTRCT_KEY_DOWN:
        if (c->i16SelectedIndex < 3) ++c->i16SelectedIndex;
        c->u16HoldUpdateScreen = 5;
        return;
    case '\r':
        // CR runs the selected item as if its key had been typed.
        if (c->i16SelectedIndex >= 0 && c->i16SelectedIndex < 4) {
            nvm_command(c, uint16_t(NVM_ITEM_KEYS[c->i16SelectedIndex]));
            return;
        }
        break;
    default:
        break;
    }
    common_key(c, key);
}

void ORBINTCT_vProcessInputString_nvmutils(_ORBINTRCT_sContext* c, ORBINPSTR_tsInpStr* p) {
    // The redraw is skipped when output such as a dump should stay on screen.
    bool redraw = true;
    switch (p->u32Opt) {
    case NVM_READ: {
        const int s = line_number(p);
        if (s >= 0 && s < ORBNVM_SECTOR_COUNT) {
            ORB_fprintf(c->fp, "\r\n");
            dump_sector(c, s);
            redraw = false;
        } else {
            ORB_fprintf(c->fp, "(READ ERROR)\r\n");
        }
        break;
    }
    case NVM_READ_ALL:
        if (line_is(p, "YES")) {
            ORB_fprintf(c->fp, "\r\n");
            for (int s = 0; s < ORBNVM_SECTOR_COUNT; ++s)
                dump_sector(c, s);
            redraw = false;
        } else {
            ORB_fprintf(c->fp, "(canceled)");
        }
        break;
    case NVM_ERASE: {
        const int s = line_number(p);
        // The sector is shown first, then a second line input tagged CONFIRM|sector asks for 'Y'.
        // Its bytes reach that input because dispatch_key checks bActive on every byte.
        if (s >= 0 && s < ORBNVM_SECTOR_COUNT) {
            ORB_fprintf(c->fp, "\r\n");
            dump_sector(c, s);
            ORB_fprintf(c->fp, "\r\nErase %d (type 'Y' and Enter)?: ", s);
            ORBINPSTR_vStart(&c->sInpStr, ORBINPSTR_MODE_ANY, 1, NVM_ERASE_CONFIRM | uint32_t(s));
            redraw = false;
        } else {
            ORB_fprintf(c->fp, "(ERASE ERROR)");
        }
        break;
    }
    case NVM_ERASE_ALL:
        if (line_is(p, "YES")) {
            ORB_fprintf(c->fp, "\r\n");
            // Erase results are not checked here; one dot is printed per sector and the selection
            // is reset.
            for (int s = 0; s < ORBNVM_SECTOR_COUNT; ++s) {
                ORBNVM_bErase(uint8_t(s));
                ORB_fprintf(c->fp, ".");
            }
            ORB_fprintf(c->fp, "\r\n(ERASED)");
            c->i16SelectedIndex = -1;
            redraw = false;
        } else {
            ORB_fprintf(c->fp, "(canceled)");
        }
        break;
    default:
        // The sector to erase is read back from the tag's low byte.
        if (p->u32Opt & NVM_ERASE_CONFIRM) {
            if (line_is(p, "Y")) {
                if (ORBNVM_bErase(uint8_t(p->u32Opt & 0xFF)))
                    ORB_fprintf(c->fp, "\r\n(ERASED)");
                else
                    ORB_fprintf(c->fp, "(ERASE ERROR)");
            } else {
                ORB_fprintf(c->fp, "(canceled)");
            }
        }
        break;
    }
    flush(c);
    if (redraw) c->u16HoldUpdateScreen = 96;
}

uint32_t ORBINTCT_u32ProcessMenuEvent_nvmutils(_ORBINTRCT_sContext* c, uint32_t ev, uint32_t, uint32_t,
                                               uint32_t) {
    // Entering the menu clears the selection.
    if (ev == ORBINTRCT_EVENT_MENU_ENTER) c->i16SelectedIndex = -1;
    return 0;
}
