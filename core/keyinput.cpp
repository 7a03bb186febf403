/*
 * Screens read the 512-entry default queue until the_keyboard_ptr is repointed.
 */
#include "core/keyinput.h"

namespace ORB {
static ORBCUI::KeyInput s_default_keyboard(512);
ORBCUI::KeyInput* the_keyboard_ptr = &s_default_keyboard;
ORBCUI::KeyInput the_sys_keyboard(512);
} // namespace ORB
