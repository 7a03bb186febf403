#include "core/app_entry.h"

#include "core/appdefs.h"
#include "core/keyinput.h"
#include "term/m5stack.h"
#include "util/queue.h"
#include "util/systime.h"
#include "util/utf8.h"

#include <cstdlib>
#include <cstring>
#include <string>

std::atomic<uint8_t> g_quit_sdl_loop{0};
std::atomic<uint8_t> g_app_busy{0};
std::atomic<uint32_t> g_app_busy_tick{0};
std::atomic<uint8_t> g_enable_fade_effect{1};
std::timed_mutex gMutex_Render;
AppPassHooks g_pass_hooks;

namespace {
// UTF-8 state of the console mirror (0, 1, 2 continuation bytes still expected).
int s_con_state = 0;
uint32_t s_con_code = 0;

void console_echo(uint8_t b) {
    auto put = g_pass_hooks.console_put;
    if (!put) return;
    if (b < 0x80) {
        s_con_state = 0;
        put(b);
        return;
    }
    switch (s_con_state) {
    case 0:
        if (b >= 0xC0 && b <= 0xDF) {
            s_con_code = uint32_t(b & 0x1F) << 6;
            s_con_state = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            s_con_code = uint32_t(b & 0x0F) << 12;
            s_con_state = 2;
        } else if (b >= 0xF0 && b <= 0xF7) {
            put(b);
        }
        break;
    case 2:
        s_con_code |= uint32_t(b & 0x3F) << 6;
        s_con_state = 1;
        break;
    default:
        s_con_code |= uint32_t(b & 0x3F);
        s_con_state = 0;
        // The console hook takes UTF-8 bytes: re-encode the finished character.
        char bytes[4];
        int n = ORBUTILS::utf8_encode(s_con_code, bytes);
        for (int i = 0; i < n; ++i)
            put(uint8_t(bytes[i]));
        break;
    }
}
} // namespace

// Hooks for the received chunk of one poll; set by the serial side.
static uint8_t s_chunk[8192];
static int s_chunk_len = 0;
namespace ORB {
void pass_set_chunk(const uint8_t* p, int n) {
    if (n > int(sizeof s_chunk)) n = int(sizeof s_chunk);
    if (n > 0) std::memcpy(s_chunk, p, size_t(n));
    s_chunk_len = n < 0 ? 0 : n;
}
} // namespace ORB

void s_sketch_loop() {
    ORBSYS::u32TickCount_ms = ORBSYS::u32GetTick_ms();
    s_chunk_len = 0;
    if (g_pass_hooks.poll_serial) g_pass_hooks.poll_serial();
    bool busy = g_pass_hooks.firmware_busy && g_pass_hooks.firmware_busy();
    if (!busy) {
        for (int i = 0; i < s_chunk_len; ++i) {
            console_echo(s_chunk[i]);
            if (g_pass_hooks.log_received) g_pass_hooks.log_received(s_chunk[i]);
        }
        if (g_pass_hooks.console_getc) {
            int c;
            while ((c = g_pass_hooks.console_getc()) != -1)
                ORB::the_sys_keyboard.push(c & 0xFF);
        }
        if (g_pass_hooks.console_redraw) g_pass_hooks.console_redraw();
    }
    loop();
}

void update_serial_keyb_input(bool poll) {
    int c;
    while ((c = ORB::the_sys_keyboard.get_a_byte()) != -1) {
        if (c >= 0 && g_pass_hooks.serial_write_byte) g_pass_hooks.serial_write_byte(uint8_t(c & 0xFF));
    }
    auto drain = [] {
        if (!g_pass_hooks.serial_rx_pop) return;

        int b;
        while ((b = g_pass_hooks.serial_rx_pop()) != -1)
            if (g_pass_hooks.uart_queue_push) g_pass_hooks.uart_queue_push(uint8_t(b));
    };
    if (poll && g_pass_hooks.poll_serial) {
        for (;;) {
            if (g_pass_hooks.serial_is_open && !g_pass_hooks.serial_is_open()) break;
            s_chunk_len = 0;
            g_pass_hooks.poll_serial();
            drain();
            if (s_chunk_len == 0) break;
        }
    }
    drain();
}

void loop() {
    update_serial_keyb_input(false);

    // At most one device button per pass, in this order.
    struct {
        std::atomic<uint8_t>* flag;
        int code;
    } buttons[] = {
        {&ORBARD::M5.btnA_pressed, ORBCUI::KEY_BUTTON_A},
        {&ORBARD::M5.btnB_pressed, ORBCUI::KEY_BUTTON_B},
        {&ORBARD::M5.btnC_pressed, ORBCUI::KEY_BUTTON_C},
        {&ORBARD::M5.btnA_long, ORBCUI::KEY_BUTTON_A_LONG},
        {&ORBARD::M5.btnB_long, ORBCUI::KEY_BUTTON_B_LONG},
        {&ORBARD::M5.btnC_long, ORBCUI::KEY_BUTTON_C_LONG},
    };
    for (auto& b : buttons) {
        if (b.flag->exchange(0)) {
            ORB::the_keyboard().push(b.code);
            break;
        }
    }
    ORB::the_keyboard().update();
    ORB::the_app.run_once();
    if (g_pass_hooks.clipboard_service) g_pass_hooks.clipboard_service();
}

void screen_set_busy() {
    g_app_busy_tick = ORBSYS::u32GetTick_ms();
    g_app_busy = 1;
}
void screen_unset_busy() {
    g_app_busy = 0;
    g_app_busy_tick = 0;
}

namespace ORBSYS {
static int s_physical = 0;
static int s_logical = 0;
void Set_Physical_CPU_COUNT(int n) { s_physical = n; }
int Get_Physical_CPU_COUNT() { return s_physical; }
void Set_Logical_CPU_COUNT(int n) { s_logical = n; }
int Get_Logical_CPU_COUNT() { return s_logical; }
int Get_CPU_COUNT() {
    int n = s_physical > 0 ? s_physical : s_logical / 2;
    if (n > 16) n = 16;
    return n < 1 ? 1 : n;
}
int parse_cpu_count_output(const char* text) {
    if (!text) return 0;
    std::string all(text);
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t nl = all.find('\n', pos);
        std::string line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        for (int i = 0; i < 2 && !line.empty() && (line.back() == '\r' || line.back() == '\n'); ++i)
            line.pop_back();
        if (!line.empty()) {
            long v = std::strtol(line.c_str(), nullptr, 10);
            if (v >= 1 && v <= 128) return int(v);
        }
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return 0;
}
} // namespace ORBSYS
