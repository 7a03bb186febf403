/*
 * Holds the language choice and the manager; clearing fills the picture black.
 */
#include "core/appdefs.h"

#include "term/m5stack.h"

namespace ORB {
int g_lang = 0;
APP_MGR the_app;
} // namespace ORB

void ORB::APP_MGR::clear_picture() { ORBARD::M5.Lcd.fillScreen(ORBARD::RGBA::from565(0x0000)); }
