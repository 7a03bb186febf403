// Start-up, the application timer and shutdown of the program.
#include "window/sdl2_main.h"

#include "core/app_entry.h"
#include "core/appdefs.h"
#include "core/keyinput.h"
#include "core/options.h"
#include "firmware/cwd.h"
#include "firmware/file.h"
#include "firmware/firmprog.h"
#include "firmware/serial2_port.h"
#include "screens/app_table.h"
#include "serial/gpio_lines.h"
#include "serial/serial.h"
#include "settings/engine/orbnvm.h"
#include "settings/orbstgs_menu.h"
#include "term/linux_term.h"
#include "util/lockguard.h"
#include "util/printf.h"
#include "util/systime.h"
#include "window/sdl2_clipboard.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void fatal(const std::string& what) {
    std::fprintf(stderr, "ERROR: %s\r\n", what.c_str());
    std::fflush(stderr);
    std::exit(1);
}

sem_t s_quit_sem;

// Async-signal-safe: a flag and a semaphore post.
extern "C" void signalHandler(int) {
    g_quit_sdl_loop = 1;
    sem_post(&s_quit_sem);
}

// A signal ends the process even when the window loop is stuck (a modal message box):
// the normal shutdown with its fade takes well under a second, this cuts it off after 1.2 s.
void start_quit_watchdog() {
    sem_init(&s_quit_sem, 0, 0);
    std::thread([] {
        while (sem_wait(&s_quit_sem) != 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        ORBTERM::stdio_console_io().leave_raw();
        std::fflush(stdout);
        _exit(0);
    }).detach();
}

std::string read_file(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

int count_processors() {
    ORB::OrbCmdPipe pipe("awk '/^processor/ { if (CPU<$3) CPU=$3 } END{print (CPU+1)}' < /proc/cpuinfo", 256);
    ORBUTILS::SimpleBuffer<uint8_t> line;
    while (pipe.available()) {
        if (!pipe.readline(line)) break;
        line.push_back(0);
        int n = ORBSYS::parse_cpu_count_output(reinterpret_cast<const char*>(line.data()));
        if (n) return n;
    }
    return 0;
}

uint32_t callbackTimerApp(uint32_t, void*) {
    static uint32_t due = 0;
    if (g_quit_sdl_loop) return 0;
    const uint32_t t = ORBSYS::u32GetTick_ms();
    ORB::LockGuard lock(gMutex_Render, 32);
    if (!lock.is_locked()) {
        std::fputs("*", stdout);
        std::fflush(stdout);
        return 6; // the screens are not touched without the lock
    }
    if (g_pass_hooks.firmware_busy && g_pass_hooks.firmware_busy()) {
        s_sketch_loop();
        s_sketch_loop();
        for (int i = 2; i < 8 && g_pass_hooks.firmware_busy(); ++i)
            s_sketch_loop();
        return 1;
    }
    s_sketch_loop();
    // "6 - dt when dt <= 5" answered a pass 1 ms early with one 1 ms later: two passes per
    // period. The cadence is kept from when each pass was due instead.
    return ORBWIN::next_pass_interval(t, due);
}

// GL_RENDERER of an OpenGL renderer (its context is current once created), else null.
const char* gl_renderer_name(SDL_Renderer* r) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return nullptr;
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    return get ? reinterpret_cast<const char*>(get(0x1F01)) : nullptr; // GL_RENDERER
}

// The program's real pieces behind the application pass.
void wire_pass_hooks() {
    g_pass_hooks.poll_serial = [] {
        const int n = ORB::serial_poll_into(Serial2, the_uart_queue);
        return std::span<const uint8_t>(Serial2.rx_buf, size_t(n));
    };
    g_pass_hooks.take_received = [] { Serial2.take_rx(the_uart_queue); };
    g_pass_hooks.serial_is_open = [] { return Serial2.is_open(); };
    g_pass_hooks.serial_write_byte = [](uint8_t b) { Serial2.write(&b, 1); };
    g_pass_hooks.firmware_busy = [] { return ORB::orb_prog.busy; };
    g_pass_hooks.console_put = [](uint8_t b) { ORBTERM::con_screen()(char(b)); };
    g_pass_hooks.console_getc = [] {
        static ORB::ORB_GetChar_CONIO& in = *new ORB::ORB_GetChar_CONIO; // outlives any exit()
        return in.get_a_byte();
    };
    // The shell's terminal is redrawn at a frame's pace: a port streaming lines then costs
    // a write per frame instead of one per line.
    g_pass_hooks.console_redraw = [] {
        static uint32_t last = 0;
        const uint32_t now = ORBSYS::u32GetTick_ms();
        if (now - last < 16) return;
        last = now;
        ORBTERM::con_screen().refresh();
    };
    g_pass_hooks.log_received = [](uint8_t b) {
        if (the_app_core) the_app_core->log.append_received(b);
    };
    g_pass_hooks.clipboard_service = s_check_clipboard;
    // Sent blocks go to the log framed; the boot loader's traffic stays out of it.
    Serial2.set_write_hook([](const uint8_t* p, int n) {
        if (ORB::orb_prog.busy || !the_app_core) return;
        the_app_core->log.append_sent(p, n);
    });
}

// The window icon: a cream orb with a wave across it, as RGB565 brightness.
} // namespace

void app_core_sdl::prepare_icon_data(uint32_t* out, int w, int h, const uint16_t* data) {
    for (int i = 0; i < w * h; ++i)
        out[i] = ORBWIN::icon_pixel(data[i]);
}

int orb_main(int argc, char** argv) {
    ORB::StartPref pref;
    const ORB::OptResult opt = ORB::parse_options(argc, argv, pref);
    if (opt == ORB::OptResult::help || opt == ORB::OptResult::version) {
        std::fputs((opt == ORB::OptResult::help ? ORB::help_text() : ORB::version_line() + "\n").c_str(),
                   stdout);
        return 0;
    }
    std::fputs("\033[2J\033[H", stdout);
    if (opt != ORB::OptResult::ok) {
        std::fprintf(stderr, "%s\n", ORB::usage_line(argc > 0 ? argv[0] : nullptr).c_str());
        return 1;
    }
    g_enable_fade_effect = pref.fade;

    ORB::the_cwd.begin();
    ORB::the_cwd.change_dir(ORB::the_cwd._dir_exe);
    ORBNVM::set_file_path(orbsettings_save_filepath ? orbsettings_save_filepath : "");
    std::string ini = read_file(ORB::the_cwd.ini_path());
    ORB::apply_ini(ini, pref, ORB::g_lang);
    if (auto chip = ORB::ini_find_key(ini, "GPIOCHIP")) ORB::modctl_set_gpiochip(chip->c_str());

    ORBSYS::Set_Physical_CPU_COUNT(count_processors());

    start_quit_watchdog();
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        signal(sig, signalHandler);
    ORBSYS::SysInit();

    for (auto& d : pref.extra_devs) {
        // A refused or missing device is named on stderr; the other ports still count.
        if (const char* why = ORB::serial_extra_device_problem(d.c_str()))
            std::fprintf(stderr, "orbbench: -d %s: %s (not listed)\r\n", d.c_str(), why);
        ORB::serial_add_extra_device(d.c_str());
    }
    ORB::serial_scan_ports();
    ORB::modlines_setup();
    ORB::the_keyboard_ptr = &ORBCUI::the_keyboard_sdl2;
    wire_pass_hooks();

    the_app_core = std::make_unique<app_core_sdl>();

    SDL_SetMainReady();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // ours end the program, box open or not
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        fatal(std::string("SDL_Init() [") + SDL_GetError() + "]");
    // Without a display SDL falls back to drivers that show nothing; only an explicit
    // choice of driver (tests) may run that way.
    if (const char* drv = SDL_GetCurrentVideoDriver();
        !std::getenv("SDL_VIDEODRIVER") && drv &&
        (!std::strcmp(drv, "offscreen") || !std::strcmp(drv, "dummy")))
        fatal(std::string("SDL_Init() [no display: the ") + drv + " video driver shows nothing]");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    if (pref.render_driver == 1) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    if (pref.render_driver == 3) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    ORBSYS::Set_Logical_CPU_COUNT(SDL_GetCPUCount());

    char title[256];
    std::snprintf(title, sizeof title, "%s (v%d-%d-%d)", ORB::KDM5_APP_NAME, ORB::KDM5_APP_VERSION_MAIN,
                  ORB::KDM5_APP_VERSION_SUB, ORB::KDM5_APP_VERSION_VAR);
    int px = pref.pos_given ? pref.pos_x : int(SDL_WINDOWPOS_UNDEFINED);
    int py = pref.pos_given ? pref.pos_y : int(SDL_WINDOWPOS_UNDEFINED);
    gWindow = SDL_CreateWindow(title, px, py, SCREEN_WIDTH, SCREEN_HEIGHT, SDL_WINDOW_SHOWN);
    if (!gWindow) fatal("SDL_CreateWindow()");

    static uint32_t icon_px[128 * 128];
    app_core_sdl::prepare_icon_data(icon_px, 128, 128, ORBWIN::icon_rgb565().data());
    gSurface_icon_win =
        SDL_CreateRGBSurfaceFrom(icon_px, 128, 128, 32, 512, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF);
    if (!gSurface_icon_win) fatal("SDL_CreateRGBSurfaceFrom()");
    SDL_SetWindowIcon(gWindow, gSurface_icon_win);

    // The software renderer's frames go to the display as they are (the X server copies them),
    // not through an OpenGL texture of the whole window.
    if (pref.render_driver == 3) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    gRenderer = SDL_CreateRenderer(gWindow, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // OpenGL drawn by the processor (no GPU: a virtual machine, a remote display) spends
    // several times the software renderer's time on every frame; unless asked for with -R 1.
    if (gRenderer && pref.render_driver == 0 && ORBWIN::is_cpu_gl_renderer(gl_renderer_name(gRenderer))) {
        SDL_DestroyRenderer(gRenderer);
        gRenderer = nullptr;
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (!gRenderer) gRenderer = SDL_CreateRenderer(gWindow, -1, SDL_RENDERER_SOFTWARE);
    if (!gRenderer) fatal("SDL_CreateRenderer()");

    g_sdl2_user_event_type = SDL_RegisterEvents(1);
    if (g_sdl2_user_event_type == uint32_t(-1)) fatal("SDL_RegisterEvents()");

    ORB::the_cwd.warning_box = [](const char* t, const char* text) { show_message_box(t, text); };
    ORB::the_cwd.check_kdsdk_rootdir();

    auto& con = ORBTERM::con_screen();
    con << ORB::make_printobj("*** %s (v%d-%d-%d) ***", ORB::KDM5_APP_NAME, ORB::KDM5_APP_VERSION_MAIN,
                              ORB::KDM5_APP_VERSION_SUB, ORB::KDM5_APP_VERSION_VAR)
        << ORB::crlf;
    con.refresh();

    if (!the_app_core->init_sdl()) fatal("SDL_CreateTexture()");
    create_window_fonts();
    the_app_core->setup_window_terms();

    // setup(): the bench settings that live outside the screens first
    ORB::g_bench_settings_hooks.post_window_event = [](int32_t code) { push_window_event(code); };
    ORB::apply_bench_settings();
    the_uart_queue.reset(ORB::UART_QUEUE_CAPACITY);
    ORB::the_app.change_fn = ORB::s_change_app;
    ORB::the_app.cur_id = ORB::s_change_app(ORB::the_app, ORB::APPID_SELECT_PORT, ORB::APPID_SELECT_PORT, 0);

    SDL_TimerID timer = SDL_AddTimer(10, callbackTimerApp, nullptr);
    (void)timer;
    // From here the program ends through the window loop and _exit. An exit() from elsewhere
    // (Xlib's when the X server goes away) would run the static destructors under a running
    // pass and abort: give the shell its modes back and end at once instead.
    std::atexit([] {
        ORBTERM::stdio_console_io().leave_raw();
        std::fflush(stdout);
        _exit(1);
    });

    the_app_core->loop();

    // Whatever hangs below, the process ends 500 ms after the window loop returned.
    std::thread watchdog([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::fflush(stdout);
        _exit(0);
    });
    {
        ORB::LockGuard lock(gMutex_Render, 100);
        ORB::the_app.destroy();
    }
    the_app_core.reset();
    ORBTERM::con_screen().close_term();
    if (isatty(1)) {
        if (std::system("clear") != 0) { /* nothing to restore */
        }
    }
    std::fflush(stdout);
    watchdog.join();
    return 0;
}
