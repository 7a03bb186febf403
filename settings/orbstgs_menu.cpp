/*
 * Connects the settings store to the bench's interactive menu and copies chosen settings into the
 * global sAppData. OrbStgsMenu owns the record's arrays, sized at construction, and vAppLoadData
 * rebuilds the record for a (kind, slot) and then refreshes sAppData through vQueryAppData. begin
 * registers the object as host in the interaction context, and host_handler reaches it again
 * through pvHost to serve reloads, slot changes and save failures. end and the destructor detach
 * it only when it is the registered host. The file also renders the bench information screen.
 */
#include "settings/orbstgs_menu.h"

#include "core/app_entry.h"
#include "core/appdefs.h"
#include "firmware/cwd.h"
#include "settings/engine/orbnvm.h"
#include "util/systime.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

ORB::tsAppData sAppData{};
ORB::MyOrbMenu my_menu;

// Ids 1-5 map to themselves and 6-8 shift down by one (7 gives 6); anything else gives 0.
uint8_t appid_to_slotid(int app) {
    if (app >= 1 && app <= 5) return uint8_t(app);
    if (app >= 6 && app <= 8) return uint8_t(app - 1);
    return 0;
}

namespace ORB {

// One queue shared by every instance; _vProcessInputByte and the leave-interactive callback push
// into it.
ORBCUI::KeyInput OrbStgsMenu::key_unhandled(32);
BenchSettingsHooks g_bench_settings_hooks;

OrbStgsMenu::OrbStgsMenu(uint8_t element_max, uint8_t custom_max, uint8_t text_max, uint8_t slot_max)
    : _slot_max(slot_max), _datum(std::make_unique<ORBSTG_tsDatum[]>(element_max)),
      _custom(std::make_unique<uint32_t[]>(custom_max)),
      _ele(std::make_unique<const ORBSTG_tsElement*[]>(element_max)),
      _keys(std::make_unique<uint8_t[]>(element_max)), _text(std::make_unique<uint8_t[]>(text_max)),
      _element_max(element_max), _custom_max(custom_max) {
    // The text area starts empty with capacity text_max.
    _textbuf = {_text.get(), text_max, 0};
}

OrbStgsMenu::~OrbStgsMenu() {
    // The engine must not call back into a host that is gone.
    _ORBINTRCT_sContext* c = ORBINTRCT_psGetContext();
    if (c->pvHost == this) {
        c->pvHost = nullptr;
        c->pfHost = nullptr;
        c->fp = nullptr;
        c->fpTitle = nullptr;
        c->pFinal = nullptr;
    }
}

// The settings file named at start-up, when the store was not pointed elsewhere.
static void use_save_path() {
    if (!ORBNVM::has_file_path() && orbsettings_save_filepath && *orbsettings_save_filepath)
        ORBNVM::set_file_path(orbsettings_save_filepath);
}

// Rebuilds the record from scratch on each call. The load runs only when the list accepts this
// kind and slot, but sAppData is refreshed either way.
void OrbStgsMenu::vAppLoadData(uint8_t kind, uint8_t slot, bool defaults_only) {
    use_save_path();
    _kind = kind;
    _slot = slot;
    ORBSTG_vInit_tsFinal(&_final, &_textbuf, _datum.get(), _ele.get(), _keys.get(), _element_max,
                         _custom.get(), _custom_max);
    ORBSTG_u32SetBaseInfoToFinal(&_final, BENCH_STGS_APP_ID, BENCH_STGS_APP_VER, 1, 1);
    if (ORB_APIRET_IS_SUCCESS(ORBSTG_u32SetSettingsToFinal(&_final, kind, slot, _setlist)))
        ORBSTG_u32LoadDataFrAppstrg(&_final, kind, slot, BENCH_STGS_APP_ID, 1,
                                    defaults_only ? uint32_t(ORBSTG_LOAD_OPT_DEFAULTS_ONLY) : 0u);
    vQueryAppData();
}

// The list is fetched lazily on first use. Slot 255 keeps the current slot, and the current kind
// is always reused.
bool OrbStgsMenu::begin(uint8_t slot) {
    if (!_setlist) {
        init();
        _setlist = get_setlist();
    }
    if (!_setlist) return false;
    vAppLoadData(_kind, slot == 255 ? _slot : slot, false);
    return true;
}

bool OrbStgsMenu::begin(const ORBSTG_tsSettingsListItem* list, uint8_t slot) {
    if (list) _setlist = list;
    return begin(slot);
}

// The record is loaded first, then the output streams are bound. The context flags are set before
// ORBINTRCT_vReConf so that it applies them.
bool OrbStgsMenu::begin(IStreamOut& main, IStreamOut* title, IStreamIn& keys, const _ORBINTRCT_sFuncs* menus,
                        const ORBSTG_tsSettingsListItem* list, uint8_t home_menu, uint8_t slot) {
    if (!begin(list, slot)) return false;
    C_ORB_printf_support::s_init(&_fp_main, &main, &keys);
    C_ORB_printf_support::s_init(&_fp_title, title, nullptr);
    if (menus)
        _menulist = menus;
    else
        _menulist = get_menulist();

    _ORBINTRCT_sContext* c = ORBINTRCT_pscInit(&_final, nullptr, &_fp_main, _vProcessInputByte, _menulist);
    c->u8screen_default = home_menu;
    c->pvHost = this;
    c->pfHost = ORBINTRCT_cbu32GenericHandler;
    c->fpTitle = title ? &_fp_title : nullptr;
    c->u8Opt = 1;
    c->u8DefMode = 1;
    c->u8PassOn = 1;
    c->u8NoResetMenu = 1;
    c->u8SlotMode = 1;
    c->u16HoldUpdateScreen = 0;
    ORBINTRCT_vReConf(c);
    return true;
}

// Leaves interactive mode and drops the streams but keeps pvHost, so callbacks still reach this
// object.
void OrbStgsMenu::end() {
    _ORBINTRCT_sContext* c = ORBINTRCT_psGetContext();
    if (c->pvHost != this) return;
    c->bInteractive = 0;
    c->fp = nullptr;
    c->fpTitle = nullptr;
    c->sInpStr.pFp = nullptr;
    c->sInpStr.bActive = 0;
    _fp_main = {};
    _fp_title = {};
}

void OrbStgsMenu::_vProcessInputByte(_ORBINTRCT_sContext*, int16_t key) {
    // The key is widened through uint16_t, so a negative key is queued as a value in the
    // 32768-65535 range.
    key_unhandled.push(int(uint16_t(key)));
}

ORB::APIRET host_handler(_ORBINTRCT_sContext* c, uint32_t code, uint32_t a, uint32_t b, void* vp) {
    // The context stores the host as void*; a null context or host fails.
    auto* m = static_cast<OrbStgsMenu*>(c ? c->pvHost : nullptr);
    if (!m) return ORB_APIRET_FAIL;
    auto give_text = [vp](const char* t) {
        if (vp) *static_cast<const uint8_t**>(vp) = reinterpret_cast<const uint8_t*>(t);
    };
    switch (code) {
    case ORBINTRCT_CB_RELOAD:
        m->vAppLoadData(m->_kind, m->_slot, false);
        break;
    case ORBINTRCT_CB_RELOAD_OPT:
        m->vAppLoadData(m->_kind, m->_slot, a == 1);
        break;
    case ORBINTRCT_CB_SLOT_CHANGE: {
        const uint8_t max = m->_slot_max;
        uint8_t slot = m->_slot;
        // Bits 8-15 of b choose the move. A value of 1 steps forward and wraps max to 0. Any other
        // non-zero value steps back, and slot 0 or a slot above max goes to max. A value of 0
        // takes slot b & 7, falling back to 0 above max. With max 7 and slot 7, forward gives 0.
        if (b != ORBINTRCT_SLOT_KEEP) {
            const uint32_t hi = (b >> 8) & 0xFF;
            if (hi == 1)
                slot = slot >= max ? 0 : uint8_t(slot + 1);
            else if (hi != 0)
                slot = slot == 0 || slot > max ? max : uint8_t(slot - 1);
            else
                slot = uint8_t(b & 7) > max ? 0 : uint8_t(b & 7);
        }
        // Kind is reset to 0 here; the caller gets kind * 256 + slot.
        m->vAppLoadData(0, slot, false);
        return ORB_APIRET_SUCCESS_W_VALUE(uint32_t(m->_kind) * 256 + m->_slot);
    }
    case ORBINTRCT_CB_WAIT:
        ORBSYS::Sleep_ms(a);
        break;
    case ORBINTRCT_CB_SLOT_NAME: {
        const char* n = b <= m->_slot_max ? m->get_slot_name(uint8_t(b)) : nullptr;
        if (!n || !*n) return ORB_APIRET_FAIL;
        give_text(n);
        break;
    }
    case ORBINTRCT_CB_EXTRA_TEXT:
        give_text("");
        break;
    case ORBINTRCT_CB_SLOT_MAX:
        return ORB_APIRET_SUCCESS_W_VALUE(m->_slot_max);
    case ORBINTRCT_CB_LEAVE_INTERACTIVE:
        OrbStgsMenu::key_unhandled.push(ORBCUI::KEY_BUTTON_A_LONG);
        break;
    case ORBINTRCT_CB_MENU_ENTER:
        return ORB_APIRET_SUCCESS_W_VALUE(uint32_t(m->_kind) * 256 + m->_slot);
    case ORBINTRCT_CB_SAVE_FAILED: {
        // A zero errno is reported as EIO. The path falls back to the default file name when none
        // is set, and the banner text goes out through vp.
        const int err = ORBNVM::last_write_errno();
        std::fprintf(stderr, "orbbench: settings not saved: %s: %s\r\n",
                     ORBNVM::file_path().empty() ? "orbstgs.sav" : ORBNVM::file_path().c_str(),
                     std::strerror(err ? err : EIO));
        give_text(ORB::g_lang == 1 ? "!!! Settings NOT saved (file not writable). !!!"
                                   : "!!! 設定を保存できません (ファイルに書けません) !!!");
        break;
    }
    default:
        break;
    }
    return ORB_APIRET_SUCCESS;
}

MyOrbMenu::~MyOrbMenu() = default;

void MyOrbMenu::init() { gen_SetList(); }

void MyOrbMenu::vQueryAppData() {
    // Only the listed ids are copied, so fields for absent ids keep their earlier values. The
    // serial is zero-filled and then gets at most 8 text bytes.
    for (int i = 0; i < _final.u8ElementCount; ++i) {
        const ORBSTG_tsDatum& d = _final.asDatum[i];
        const uint32_t v = ORBSTG_u32GetU32FrUDatum(d.u8Type, &d.uDatum);
        switch (_final.apEle[i]->u16Id) {
        case STGS_ID_STARTUP_APP:
            sAppData.u8_startup_app = uint8_t(v);
            break;
        case STGS_ID_FG_COLOR:
            sAppData.u32_fg_color = v;
            break;
        case STGS_ID_BG_COLOR:
            sAppData.u32_bg_color = v;
            break;
        case STGS_ID_BAUD:
            sAppData.u32_baud = v;
            break;
        case STGS_ID_SCREEN_MODE:
            sAppData.u8_screen_mode = uint8_t(v);
            break;
        case STGS_ID_FTDI_SERIAL:
            std::memset(sAppData.au8_ftdi_serial, 0, sizeof(sAppData.au8_ftdi_serial));
            if (d.u8Type == ORBSTG_DATATYPE_STRING && d.uDatum.pu8)
                std::memcpy(sAppData.au8_ftdi_serial, d.uDatum.pu8, d.u8Len < 8 ? d.u8Len : size_t(8));
            break;
        case STGS_ID_MAKE_JOBS:
            sAppData.u8_make_jobs = uint8_t(v);
            break;
        case STGS_ID_AFTER_WRITE:
            sAppData.u8_after_write = uint8_t(v);
            break;
        case STGS_ID_OPEN_CODE:
            sAppData.u8_open_code = uint8_t(v);
            break;
        case STGS_ID_DISABLE_LTO:
            sAppData.u8_disable_lto = uint8_t(v);
            break;
        default:
            break;
        }
    }
}

// Slot 6 is loaded first so the SDK environment uses its make-jobs and LTO values before slot 0 is
// loaded. Screen mode 0x23 posts 0x1000002 (high nibble) and 0x2000003 (low nibble).
void apply_bench_settings() {
    my_menu.begin(6);
    if (g_bench_settings_hooks.set_sdk_env)
        g_bench_settings_hooks.set_sdk_env(sAppData.u8_make_jobs, sAppData.u8_disable_lto != 0);
    else
        the_cwd.set_kdsdk_env(sAppData.u8_make_jobs, sAppData.u8_disable_lto != 0);
    my_menu.begin(0);
    if (g_bench_settings_hooks.post_window_event) {
        g_bench_settings_hooks.post_window_event(0x1000000 | (sAppData.u8_screen_mode >> 4));
        g_bench_settings_hooks.post_window_event(0x2000000 | (sAppData.u8_screen_mode & 0x0F));
    }
}

} // namespace ORB

ORB::APIRET ORBINTRCT_cbu32GenericHandler(_ORBINTRCT_sContext* c, uint32_t code, uint32_t a, uint32_t b,
                                          void* vp) {
    // Plain entry point that forwards engine callbacks to host_handler.
    return ORB::host_handler(c, code, a, b, vp);
}

std::wstring bench_info_short_path(const std::wstring& p) {
    // Longer paths keep the first 14 and last 28 characters around "...", 45 in all.
    if (p.size() <= 45) return p;
    return p.substr(0, 14) + L"..." + p.substr(p.size() - 28);
}

void ORBINTCT_vSerUpdateScreen_bench_info(_ORBINTRCT_sContext* c) {
    const bool en = ORB::g_lang == 1;
    ORBINTRCT_vSerHeadLine(c, 0);
    ORB_fprintf(c->fp, "\r\n");
    ORB_fprintf(c->fp, "%s (v%d-%d-%d)\r\n", ORB::KDM5_APP_NAME, ORB::KDM5_APP_VERSION_MAIN,
                ORB::KDM5_APP_VERSION_SUB, ORB::KDM5_APP_VERSION_VAR);
    ORB_fprintf(c->fp, "%s\r\n",
                en ? "Enjoy ORBWAVE wireless module!" : "ORBWAVE 無線モジュールをお楽しみください！");
    ORB_fprintf(c->fp, "\r\n%s\r\n", en ? "[Folders]" : "[フォルダ]");
    const struct {
        const char* name;
        const ORB::WBuf& dir;
    } rows[] = {
        {"BIN   =", ORB::the_cwd._dir_exe},         {"WksOpus=", ORB::the_cwd._dir_wks_opuss},
        {"WksApp=", ORB::the_cwd._dir_wks_orbapps}, {"SDK   =", ORB::the_cwd._dir_sdk},
        {"LOG   =", ORB::the_cwd._dir_log},
    };
    for (const auto& r : rows) {
        // A buffer with no data yields an empty string.
        std::wstring w(r.dir.data() ? r.dir.data() : L"", r.dir.size());
        ORB_fprintf(c->fp, "%s%s\r\n", r.name, ORB::to_utf8(bench_info_short_path(w).c_str()).c_str());
    }
    ORB_fprintf(c->fp, "\r\n%s\r\n", en ? "[Misc]" : "[その他]");
    ORB_fprintf(c->fp, "PHYS_CPU_COUNT=%d\r\n", ORBSYS::Get_Physical_CPU_COUNT());
    ORB_fprintf(c->fp, "\r\n");
    ORBINTRCT_vSerFootLine(c);
    // The flush hook may be absent, so it is checked before the call.
    if (c->fp->fp_flush) c->fp->fp_flush(c->fp);
}

void ORBINTCT_vProcessInputByte_bench_info(_ORBINTRCT_sContext* c, uint16_t key) {
    // The screen is redrawn only when the key was handled, was not a newline and the menu is
    // interactive.
    if (ORB_APIRET_IS_SUCCESS(ORBINTRCT_u32MenuOpKey(c, key)) && key != '\n' && c->bInteractive)
        ORBINTRCT_vUpdateScreen(c);
}
