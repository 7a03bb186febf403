// Every global the program owns, from util up to the screens, put back as at start-up. A test
// holds one FreshState (first member of its fixture) and starts and ends with a clean program.
// The window's own globals are put back by tests/window/window_fixture.h. CODE-MAP.md lists
// each global and how tests replace it; a new one is added here too.
#pragma once
#include "core/app_entry.h"
#include "core/appdefs.h"
#include "core/keyinput.h"
#include "screens/App_RootMenu.h"
#include "screens/screen_cfg.h"
#include "serial/serial.h"
#include "settings/orbstgs_menu.h"
#include "term/m5stack.h"
#include "util/stream.h"
#include "widgets/cui_widget.h"

namespace orbtest {

class FreshState {
  public:
    FreshState() { reset(); }
    ~FreshState() { reset(); }
    FreshState(const FreshState&) = delete;
    FreshState& operator=(const FreshState&) = delete;

    static void reset() {
        ORB::the_app.destroy();
        ORB::the_app.next_id = 0;
        ORB::the_app.cur_id = 0;
        ORB::the_app.change_fn = nullptr;
        ORB::g_lang = 0;
        ORB::s_bstarted = 0;
        g_pass_hooks = {};
        g_quit_sdl_loop = 0;
        g_app_busy = 0;
        g_app_busy_tick = 0;
        g_enable_fade_effect = 1;
        ORB::the_keyboard().clear();
        ORB::the_sys_keyboard.clear();
        for (auto* b : {&ORBARD::M5.btnA_pressed, &ORBARD::M5.btnB_pressed, &ORBARD::M5.btnC_pressed,
                        &ORBARD::M5.btnA_long, &ORBARD::M5.btnB_long, &ORBARD::M5.btnC_long})
            *b = 0;
        ORBCUI::ORB_Widget::_ptr_focus_obj = nullptr;
        ORB::Endl.set_lf_only(false);
        Serial2.close();
        ORB::serial_clear_extra_devices();
        the_uart_queue.reset(ORB::UART_QUEUE_CAPACITY);
        ORB::set_screen_cfg_source(nullptr);
        ORB::g_bench_settings_hooks = {};
    }
};

} // namespace orbtest
