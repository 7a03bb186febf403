/*
 * Supplies the settings a viewer screen reads for one settings slot. By default load_screen_cfg
 * loads the slot into the program's settings and copies the fields out of sAppData. When a source
 * has been installed with set_screen_cfg_source, that function answers instead and the settings
 * are not touched.
 */
#include "screens/screen_cfg.h"

#include "settings/orbstgs_menu.h"

#include <cstring>
#include <utility>

namespace ORB {

namespace {
ScreenCfgSource s_source;

ScreenCfg program_settings(uint8_t slot) {
    ScreenCfg c;
    // The slot must be loaded before sAppData is read, or the values would belong to whichever
    // slot was loaded last.
    my_menu.begin(slot);
    c.startup_app = sAppData.u8_startup_app;
    // Copies all eight bytes, so an ID of exactly eight characters comes through without a
    // terminator.
    std::memcpy(c.serial_id, sAppData.au8_ftdi_serial, sizeof c.serial_id);
    c.fg_color = sAppData.u32_fg_color;
    c.bg_color = sAppData.u32_bg_color;
    c.baud = sAppData.u32_baud;
    c.make_jobs = sAppData.u8_make_jobs;
    c.after_write = sAppData.u8_after_write;
    c.open_code = sAppData.u8_open_code;
    c.disable_lto = sAppData.u8_disable_lto;
    return c;
}
} // namespace

void set_screen_cfg_source(ScreenCfgSource src) { s_source = std::move(src); }

ScreenCfg load_screen_cfg(uint8_t slot) { return s_source ? s_source(slot) : program_settings(slot); }

uint8_t screen_cfg_slot(int app_id) { return appid_to_slotid(app_id); }

} // namespace ORB
