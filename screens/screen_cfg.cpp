#include "screens/screen_cfg.h"

#if __has_include("settings/orbstgs_menu.h")
#include "settings/orbstgs_menu.h"
#define ORB_HAVE_BENCH_SETTINGS 1
#endif

#include <cstring>
#include <utility>

namespace ORB {

namespace {
ScreenCfgSource s_source;

ScreenCfg program_settings(uint8_t slot) {
    ScreenCfg c;
#ifdef ORB_HAVE_BENCH_SETTINGS
    my_menu.begin(slot);
    c.startup_app = sAppData.u8_startup_app;
    std::memcpy(c.serial_id, sAppData.au8_ftdi_serial, sizeof c.serial_id);
    c.fg_color = sAppData.u32_fg_color;
    c.bg_color = sAppData.u32_bg_color;
    c.baud = sAppData.u32_baud;
    c.make_jobs = sAppData.u8_make_jobs;
    c.after_write = sAppData.u8_after_write;
    c.open_code = sAppData.u8_open_code;
    c.disable_lto = sAppData.u8_disable_lto;
#else
    (void)slot;
#endif
    return c;
}
} // namespace

void set_screen_cfg_source(ScreenCfgSource src) { s_source = std::move(src); }

ScreenCfg load_screen_cfg(uint8_t slot) { return s_source ? s_source(slot) : program_settings(slot); }

uint8_t screen_cfg_slot(int app_id) {
#ifdef ORB_HAVE_BENCH_SETTINGS
    return appid_to_slotid(app_id);
#else
    if (app_id >= 1 && app_id <= 5) return uint8_t(app_id);
    if (app_id >= 6 && app_id <= 8) return uint8_t(app_id - 1);
    return 0;
#endif
}

uint16_t cfg_rgb565(uint32_t c) {
    if ((c & 0xFFFFFF) == 0xFFFFFF) return 0xFFDF;
    const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

} // namespace ORB
