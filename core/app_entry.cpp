/*
 * Runs one application pass and holds the flags the window and application threads share.
 * s_sketch_loop polls the port through g_pass_hooks. Unless the boot loader conversation is busy,
 * it mirrors and logs the received bytes and queues the shell's keys. It then always calls loop,
 * which sends those keys to the module, turns one device button into a key code, runs the current
 * screen and services the clipboard. Empty hooks are skipped.
 */
#include "core/app_entry.h"

#include "core/appdefs.h"
#include "core/keyinput.h"
#include "term/m5stack.h"
#include "util/queue.h"
#include "util/systime.h"
#include "util/utf8.h"

#include <cstdlib>
#include <string>

std::atomic<uint8_t> g_quit_sdl_loop{0};
std::atomic<uint8_t> g_app_busy{0};
std::atomic<uint32_t> g_app_busy_tick{0};
std::atomic<uint8_t> g_enable_fade_effect{1};
std::timed_mutex gMutex_Render;
AppPassHooks g_pass_hooks;

namespace {
// The console mirror passes only whole characters, so a chunk cut inside one never shows
// half of it on the shell.
ORBUTILS::Utf8Decoder s_con_utf8;

// The decoder only advances when console_put is set; NONE means the character is not complete yet,
// so nothing is written.
void console_echo(uint8_t b) {
    auto put = g_pass_hooks.console_put;
    if (!put) return;
    const int32_t c = s_con_utf8.feed(b);
    if (c == ORBUTILS::Utf8Decoder::NONE) return;
    // The console hook takes UTF-8 bytes: re-encode the finished character.
    char bytes[4];
    const int n = ORBUTILS::utf8_encode(uint32_t(c), bytes);
    for (int i = 0; i < n; ++i)
        put(uint8_t(bytes[i]));
}
} // namespace

void s_sketch_loop() {
    ORBSYS::u32TickCount_ms = ORBSYS::u32GetTick_ms();
    // The poll runs even while the firmware is busy, because the hook also moves the bytes into
    // the screens' queue; only mirroring and logging are skipped.
    const std::span<const uint8_t> chunk =
        g_pass_hooks.poll_serial ? g_pass_hooks.poll_serial() : std::span<const uint8_t>();
    bool busy = g_pass_hooks.firmware_busy && g_pass_hooks.firmware_busy();
    if (!busy) {
        for (uint8_t b : chunk) {
            console_echo(b);
            if (g_pass_hooks.log_received) g_pass_hooks.log_received(b);
        }
        if (g_pass_hooks.console_getc) {
            int c;
            // Drains every waiting shell key; Ctrl-C (0x03) only sets the quit flag and never
            // reaches the keyboard queue.
            while ((c = g_pass_hooks.console_getc()) != -1) {
                // Raw mode turns the shell's Ctrl-C into a byte: it still means "quit".
                if ((c & 0xFF) == 0x03) {
                    g_quit_sdl_loop = 1;
                    continue;
                }
                ORB::the_sys_keyboard.push(c & 0xFF);
            }
        }
        if (g_pass_hooks.console_redraw) g_pass_hooks.console_redraw();
    }
    loop();
}

void update_serial_keyb_input(bool poll) {
    int c;
    // Each pending shell key goes to the module as one byte; without serial_write_byte the keys
    // are still taken and dropped.
    while ((c = ORB::the_sys_keyboard.get_a_byte()) != -1) {
        if (c >= 0 && g_pass_hooks.serial_write_byte) g_pass_hooks.serial_write_byte(uint8_t(c & 0xFF));
    }
    if (poll && g_pass_hooks.poll_serial) {
        // A missing serial_is_open counts as open; polling repeats until a poll returns nothing.
        while (!g_pass_hooks.serial_is_open || g_pass_hooks.serial_is_open())
            if (g_pass_hooks.poll_serial().empty()) break;
    }
    if (g_pass_hooks.take_received) g_pass_hooks.take_received();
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
    // exchange(0) clears the flag it reads, and the loop stops at the first set flag. Other
    // pressed buttons stay set and arrive on later passes in the order A, B, C, then the long
    // presses.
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
    // The tick is stored before the flag and cleared after it. With these sequentially consistent
    // stores, a reader that sees the flag set also sees its tick.
    g_app_busy_tick = ORBSYS::u32GetTick_ms();
    g_app_busy = 1;
}
void screen_unset_busy() {
    g_app_busy = 0;
    g_app_busy_tick = 0;
}
std::atomic<uint8_t> g_hide_cursor{0};
void screen_hide_cursor() { g_hide_cursor = 1; }
void screen_show_cursor() { g_hide_cursor = 0; }

namespace ORBSYS {
static int s_physical = 0;
static int s_logical = 0;
void Set_Physical_CPU_COUNT(int n) { s_physical = n; }
int Get_Physical_CPU_COUNT() { return s_physical; }
void Set_Logical_CPU_COUNT(int n) { s_logical = n; }
int Get_Logical_CPU_COUNT() { return s_logical; }
// Uses the physical count if known, else half the logical count, kept within 1..16: logical 12
// gives 6, logical 1 gives 1, physical 24 gives 16.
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
        // Up to two trailing CR or LF are removed, and strtol skips leading blanks. So "  8\r"
        // gives 8, while "abc" gives 0 and the next line is tried.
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
