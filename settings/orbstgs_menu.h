// The bench's own settings: the host of one settings record and the menu engine, the loaded
// values every screen reads (sAppData), and how they are applied to the program.
#pragma once
#include "core/keyinput.h"
#include "settings/engine/orbintrct.h"
#include "settings/engine/orbstg.h"
#include "util/stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ORB {

class OrbStgsMenu {
  public:
    OrbStgsMenu(uint8_t element_max, uint8_t custom_max, uint8_t text_max, uint8_t slot_max);
    virtual ~OrbStgsMenu();
    OrbStgsMenu(const OrbStgsMenu&) = delete;
    OrbStgsMenu& operator=(const OrbStgsMenu&) = delete;

    virtual void init() = 0;          // builds the settings list
    virtual void vQueryAppData() = 0; // publishes the loaded values
    virtual const char* get_slot_name(uint8_t) { return nullptr; }
    virtual const ORBSTG_tsSettingsListItem* get_setlist() { return _setlist; }
    virtual const _ORBINTRCT_sFuncs* get_menulist() { return _menulist; }

    // Loads a slot (255: the current one); false without a settings list.
    bool begin(uint8_t slot = 255);
    bool begin(const ORBSTG_tsSettingsListItem* list, uint8_t slot);
    // Also starts the menu engine on the terminals, in interactive mode.
    bool begin(IStreamOut& main, IStreamOut* title, IStreamIn& keys, const _ORBINTRCT_sFuncs* menus,
               const ORBSTG_tsSettingsListItem* list, uint8_t home_menu, uint8_t slot);
    void vAppLoadData(uint8_t kind, uint8_t slot, bool defaults_only);
    // Detaches the engine from the terminals (their screen is going away).
    void end();

    static void _vProcessInputByte(_ORBINTRCT_sContext* ctx, int16_t key);
    // Keys the menu did not take, for the screen that hosts it.
    static ORBCUI::KeyInput key_unhandled;

    uint8_t get_kind() const { return _kind; }
    uint8_t get_slot() const { return _slot; }
    uint8_t get_slot_max() const { return _slot_max; }
    ORBSTG_tsFinal& final_record() { return _final; }

  protected:
    friend ORB::APIRET host_handler(_ORBINTRCT_sContext*, uint32_t, uint32_t, uint32_t, void*);

    _tsORBTERM_FILE _fp_main{};
    _tsORBTERM_FILE _fp_title{};
    uint8_t _kind = 0;
    uint8_t _slot = 0;
    uint8_t _slot_max;
    const ORBSTG_tsSettingsListItem* _setlist = nullptr;
    const _ORBINTRCT_sFuncs* _menulist = nullptr;
    std::unique_ptr<ORBSTG_tsDatum[]> _datum;
    std::unique_ptr<uint32_t[]> _custom;
    std::unique_ptr<const ORBSTG_tsElement*[]> _ele;
    std::unique_ptr<uint8_t[]> _keys;
    std::unique_ptr<uint8_t[]> _text;
    ORB_tsBuffer _textbuf{};
    ORBSTG_tsFinal _final{};
    uint8_t _element_max;
    uint8_t _custom_max;
};

// The workbench's id for its stored settings, and its version.
inline constexpr uint32_t BENCH_STGS_APP_ID = 0x4F524257;
inline constexpr uint32_t BENCH_STGS_APP_VER = 0x00010308;
inline constexpr uint8_t BENCH_STGS_SLOT_MAX = 7;

// Element ids of the bench settings.
enum : uint16_t {
    STGS_ID_STARTUP_APP = 1,
    STGS_ID_SCREEN_MODE = 2,
    STGS_ID_FTDI_SERIAL = 3,
    STGS_ID_FG_COLOR = 4,
    STGS_ID_BG_COLOR = 5,
    STGS_ID_BAUD = 6,
    STGS_ID_AFTER_WRITE = 0x31,
    STGS_ID_OPEN_CODE = 0x32,
    STGS_ID_MAKE_JOBS = 0x33,
    STGS_ID_DISABLE_LTO = 0x34,
};

class MyOrbMenu final : public OrbStgsMenu {
  public:
    MyOrbMenu() : OrbStgsMenu(32, 4, 64, BENCH_STGS_SLOT_MAX) {}
    ~MyOrbMenu() override;
    void init() override;
    void vQueryAppData() override;
    const char* get_slot_name(uint8_t slot) override;
    const ORBSTG_tsSettingsListItem* get_setlist() override { return _owned_list.get(); }

    // Rebuilds the settings list for the current language (9 rows).
    void gen_SetList();

  private:
    std::unique_ptr<ORBSTG_tsSettingsListItem[]> _owned_list;
};

// The loaded values, from the last slot loaded.
struct tsAppData {
    uint8_t u8_startup_app;     // element 1
    uint32_t u32_fg_color;      // element 4, 0xRRGGBB
    uint32_t u32_bg_color;      // element 5
    uint32_t u32_baud;          // element 6
    uint8_t u8_screen_mode;     // element 2: high nibble window size, low nibble drawing
    uint8_t au8_ftdi_serial[8]; // element 3, not necessarily zero-terminated
    uint8_t u8_make_jobs;       // element 0x33
    uint8_t u8_after_write;     // element 0x31
    uint8_t u8_open_code;       // element 0x32
    uint8_t u8_disable_lto;     // element 0x34 (no table defines it)
};

// Applying the settings outside the screens: the SDK's make variables from the firmware
// writer's slot, then the window size and drawing method from the common slot. The window
// hook is wired at start-up (it posts to the window thread); the SDK hook defaults to the
// folder object's set_kdsdk_env.
struct BenchSettingsHooks {
    std::function<void(int32_t code)> post_window_event;
    std::function<void(uint8_t jobs, bool disable_lto)> set_sdk_env;
};
extern BenchSettingsHooks g_bench_settings_hooks;
void apply_bench_settings();

} // namespace ORB

// The menu tables (Japanese, English): root, settings list, storage utility, information page.
extern const _ORBINTRCT_sFuncs asFuncs[];
extern const _ORBINTRCT_sFuncs asFuncs_en[];

extern ORB::tsAppData sAppData;
extern ORB::MyOrbMenu my_menu;
// Settings slot of a screen: 1-5 the same, 6-8 one less, others the common slot 0.
uint8_t appid_to_slotid(int app_id);

// The host callback the engine calls.
ORB::APIRET ORBINTRCT_cbu32GenericHandler(_ORBINTRCT_sContext* pCtx, uint32_t u32Code, uint32_t u32a,
                                          uint32_t u32b, void* vpArg);
// The information page.
void ORBINTCT_vSerUpdateScreen_bench_info(_ORBINTRCT_sContext* pCtx);
// Only the common keys, so ESC leads back from the page.
void ORBINTCT_vProcessInputByte_bench_info(_ORBINTRCT_sContext* pCtx, uint16_t key);
// A folder path shortened for the information page (45 characters at most).
std::wstring bench_info_short_path(const std::wstring& path);
