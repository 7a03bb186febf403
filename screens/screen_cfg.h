// The bench settings the viewer screens read, loaded per settings slot. One narrow seam so
// tests can hand the screens chosen values without a settings file.
#pragma once
#include "util/rgb565.h"

#include <cstdint>
#include <functional>

namespace ORB {

struct ScreenCfg {
    uint8_t startup_app = 0;   // "Startup App."
    uint8_t serial_id[8] = {}; // "Serial Device ID", not necessarily zero-terminated
    uint32_t fg_color = 0xFFFFFF;
    uint32_t bg_color = 0x5A0032;
    uint32_t baud = 115200;
    uint8_t make_jobs = 0;   // 0x33, 0: from the processor count
    uint8_t after_write = 0; // 0x31 "Screen after rewriting is completed"
    uint8_t open_code = 0;   // 0x32 "Open a folder with VSCode"
    uint8_t disable_lto = 0; // 0x34
};

using ScreenCfgSource = std::function<ScreenCfg(uint8_t slot)>;
// Empty restores the program's settings.
void set_screen_cfg_source(ScreenCfgSource src);
// Loads `slot` (making it the current slot of the settings) and returns its values.
ScreenCfg load_screen_cfg(uint8_t slot);
// Settings slot of a screen id.
uint8_t screen_cfg_slot(int app_id);
// Older name of ORBUTILS::rgb565, kept while screens in progress move over.
inline uint16_t cfg_rgb565(uint32_t rrggbb) { return ORBUTILS::rgb565(rrggbb); }

} // namespace ORB
