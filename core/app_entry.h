// The application pass and the state the window thread and the application thread share.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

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

// What the pass reaches outside the screens; the program wires the real pieces at start-up,
// tests wire fakes. Every member may be left empty.
struct AppPassHooks {
    void (*poll_serial)(void) = nullptr;          // one poll of the port into its rx queue
    bool (*firmware_busy)(void) = nullptr;        // the boot loader conversation runs
    void (*console_put)(uint8_t byte) = nullptr;  // received byte, mirrored on the shell
    void (*log_received)(uint8_t byte) = nullptr; // serial log, when recording
    int (*console_getc)(void) = nullptr;          // a key typed in the starting shell, -1 none
    void (*console_redraw)(void) = nullptr;
    void (*serial_write_byte)(uint8_t) = nullptr; // to the module
    bool (*serial_is_open)(void) = nullptr;
    int (*serial_rx_pop)(void) = nullptr;       // next byte of the port's rx queue, -1 none
    void (*uart_queue_push)(uint8_t) = nullptr; // into the screens' received-byte queue
    void (*clipboard_service)(void) = nullptr;  // end of every pass
};
extern AppPassHooks g_pass_hooks;

namespace ORB {
// The serial side reports the chunk of the current poll, so the pass can echo it.
void pass_set_chunk(const uint8_t* p, int n);
} // namespace ORB

void s_sketch_loop();                     // one application pass
void loop();                              // the application's half of the pass
void update_serial_keyb_input(bool poll); // move waiting input to the module / the screens
void screen_set_busy();
void screen_unset_busy();

namespace ORBSYS {
void Set_Physical_CPU_COUNT(int n);
int Get_Physical_CPU_COUNT();
void Set_Logical_CPU_COUNT(int n);
int Get_Logical_CPU_COUNT();
int Get_CPU_COUNT();
// Parses the output of the processor-count command: the first line giving 1..128, else 0.
int parse_cpu_count_output(const char* text);
} // namespace ORBSYS
