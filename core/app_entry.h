// The application pass and the state the window thread and the application thread share.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

namespace ORB {

constexpr const char* KDM5_APP_NAME = "ORBWAVE BENCH";
constexpr int KDM5_APP_VERSION_MAIN = 1;
constexpr int KDM5_APP_VERSION_SUB = 3;
constexpr int KDM5_APP_VERSION_VAR = 8;

} // namespace ORB

// Flags between the threads: one side writes, the other reads.
extern std::atomic<uint8_t> g_quit_sdl_loop;
extern std::atomic<uint8_t> g_app_busy;
extern std::atomic<uint32_t> g_app_busy_tick;
extern std::atomic<uint8_t> g_enable_fade_effect;
extern std::timed_mutex gMutex_Render;

// What the pass reaches outside the screens; the program wires the real pieces at start-up
// (wire_pass_hooks, window/sdl2_start.cpp), tests wire fakes. Every member may be left empty.
struct AppPassHooks {
    // The port: one poll that also moves what it read into the screens' queue (as
    // ORB::serial_poll_into does) and returns those bytes, valid until the next poll; moving
    // anything else the port holds; whether it is open; sending one byte to the module.
    std::span<const uint8_t> (*poll_serial)() = nullptr;
    void (*take_received)() = nullptr;
    bool (*serial_is_open)() = nullptr;
    void (*serial_write_byte)(uint8_t) = nullptr;
    // The boot loader conversation runs: received bytes are its own, not the shell's.
    bool (*firmware_busy)() = nullptr;
    // The starting shell: received bytes mirrored on it, keys typed in it (-1 none), redraw.
    void (*console_put)(uint8_t byte) = nullptr;
    int (*console_getc)() = nullptr;
    void (*console_redraw)() = nullptr;
    // Recording received bytes, and the clipboard at the end of every pass.
    void (*log_received)(uint8_t byte) = nullptr;
    void (*clipboard_service)() = nullptr;
};
extern AppPassHooks g_pass_hooks;

void s_sketch_loop();                     // one application pass
void loop();                              // the application's half of the pass
void update_serial_keyb_input(bool poll); // move waiting input to the module / the screens
void screen_set_busy();
void screen_unset_busy();
// The mouse pointer over the window: screens ask, the window thread applies the change.
void screen_hide_cursor();
void screen_show_cursor();
extern std::atomic<uint8_t> g_hide_cursor;

namespace ORBSYS {
void Set_Physical_CPU_COUNT(int n);
int Get_Physical_CPU_COUNT();
void Set_Logical_CPU_COUNT(int n);
int Get_Logical_CPU_COUNT();
int Get_CPU_COUNT();
// Parses the output of the processor-count command: the first line giving 1..128, else 0.
int parse_cpu_count_output(const char* text);
} // namespace ORBSYS
