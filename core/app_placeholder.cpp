#include "core/app_placeholder.h"

#include "core/keyinput.h"

namespace ORB {

void App_Placeholder::setup() {}

void App_Placeholder::loop() {
    int c = the_keyboard().get_a_byte();
    if (c == ORBCUI::KEY_ESC || c == ORBCUI::KEY_BUTTON_A || c == ORBCUI::KEY_BUTTON_A_LONG)
        the_app.request(-1, app_id);
}

} // namespace ORB
