#include "window/sdl2_main.h"

#include "core/app_entry.h"
#include "core/appdefs.h"
#include "core/keyinput.h"
#include "core/options.h"
#include "screens/app_table.h"
#include "firmware/cwd.h"
#include "firmware/file.h"
#include "serial/gpio_lines.h"
#include "term/linux_term.h"
#include "serial/serial.h"
#include "util/printf.h"
#include "util/systime.h"
#include "window/picture_copy.h"
#include "window/picture_source.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

SDL_Window* gWindow = nullptr;
SDL_Renderer* gRenderer = nullptr;
uint32_t g_sdl2_user_event_type = 0;
int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480, SCREEN_POS_X = 0, SCREEN_POS_Y = 0;
std::unique_ptr<app_core_sdl> the_app_core;

namespace {

struct SizeRow {
    int w, h;
};
const SizeRow kSizes[] = {{640, 480}, {1280, 720}, {1280, 960}, {1920, 1440}, {2560, 1440}, {320, 240}, {-1, -1}};

[[noreturn]] void fatal(const std::string& what) {
    std::fprintf(stderr, "ERROR: %s\r\n", what.c_str());
    std::fflush(stderr);
    std::exit(1);
}

extern "C" void signalHandler(int sig) {
    if (sig == SIGINT || sig == SIGQUIT) g_quit_sdl_loop = 1;
}

std::string exe_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return buf;
}

// The configuration file: the executable's name (without ".run") plus ".ini", beside it.
std::string ini_path() {
    std::string p = exe_path();
    if (p.size() > 4 && p.compare(p.size() - 4, 4, ".run") == 0) p.resize(p.size() - 4);
    return p.empty() ? std::string() : p + ".ini";
}

std::string read_file(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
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
    static uint32_t t_prev = 0;
    if (g_quit_sdl_loop) return 0;
    uint32_t t = ORBSYS::u32GetTick_ms();
    uint32_t dt = t - t_prev;
    t_prev = t;
    ORB::LockGuard lock(gMutex_Render, 32);
    if (!lock.is_locked()) {
        std::fputs("*", stdout);
        std::fflush(stdout);
        return 6; // the screens are not touched without the lock
    }
    if (g_pass_hooks.firmware_busy && g_pass_hooks.firmware_busy()) {
        s_sketch_loop();
        s_sketch_loop();
        for (int i = 2; i < 8 && g_pass_hooks.firmware_busy(); ++i) s_sketch_loop();
        return 1;
    }
    s_sketch_loop();
    return dt <= 5 ? 6 - dt : 6;
}

// The program's real pieces behind the application pass.
void wire_pass_hooks() {
    g_pass_hooks.poll_serial = [] {
        int n = Serial2.update();
        ORB::pass_set_chunk(Serial2.rx_buf, n);
    };
    g_pass_hooks.serial_rx_pop = [] { return Serial2.rx_pop(); };
    g_pass_hooks.serial_is_open = [] { return Serial2.is_open(); };
    g_pass_hooks.serial_write_byte = [](uint8_t b) { Serial2.write(&b, 1); };
    g_pass_hooks.uart_queue_push = [](uint8_t b) { the_uart_queue.push(b); };
    g_pass_hooks.console_put = [](uint8_t b) { ORBTERM::con_screen()(char(b)); };
    g_pass_hooks.console_getc = [] {
        static ORB::ORB_GetChar_CONIO in;
        return in.get_a_byte();
    };
    g_pass_hooks.console_redraw = [] { ORBTERM::con_screen().refresh(); };
}

} // namespace

void push_window_event(int32_t code, void* data1, void* data2) {
    if (!g_sdl2_user_event_type) return;
    SDL_Event e;
    SDL_zero(e);
    e.type = g_sdl2_user_event_type;
    e.user.code = code;
    e.user.data1 = data1;
    e.user.data2 = data2;
    SDL_PushEvent(&e);
}

app_core_sdl::app_core_sdl() = default;

app_core_sdl::~app_core_sdl() {
    if (tex_main) SDL_DestroyTexture(tex_main);
    if (gRenderer) SDL_DestroyRenderer(gRenderer);
    if (gWindow) SDL_DestroyWindow(gWindow);
    gRenderer = nullptr;
    gWindow = nullptr;
    SDL_Quit();
}

bool app_core_sdl::init_sdl() {
    tex_main = SDL_CreateTexture(gRenderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_STREAMING, ORBWIN::TEX_W,
                                 ORBWIN::TEX_H);
    if (!tex_main) return false;
    SDL_StartTextInput();
    SDL_Rect r{100, 100, 100, 100};
    SDL_SetTextInputRect(&r);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) _refresh_hz = mode.refresh_rate;
    refresh_entirescreen();
    return true;
}

void app_core_sdl::refresh_entirescreen() {
    if (!gRenderer) return;
    Uint8 r, g, b, a;
    SDL_GetRenderDrawColor(gRenderer, &r, &g, &b, &a);
    SDL_SetRenderDrawColor(gRenderer, 0, 0, 0, 255);
    SDL_RenderClear(gRenderer);
    SDL_RenderPresent(gRenderer);
    SDL_SetRenderDrawColor(gRenderer, r, g, b, a);
    int ww = 640, wh = 480;
    SDL_GetWindowSize(gWindow, &ww, &wh);
    const SizeRow& s = kSizes[size_index];
    if (full_screen == 2) {
        SCREEN_POS_X = SCREEN_POS_Y = 0;
        SCREEN_WIDTH = ww;
        SCREEN_HEIGHT = wh;
    } else if (full_screen == 1) {
        SCREEN_WIDTH = s.w;
        SCREEN_HEIGHT = s.h;
        SCREEN_POS_X = (ww - s.w) / 2;
        SCREEN_POS_Y = (wh - s.h) / 2;
    } else {
        SCREEN_POS_X = SCREEN_POS_Y = 0;
        SCREEN_WIDTH = s.w;
        SCREEN_HEIGHT = s.h;
    }
    SDL_Rect vp{SCREEN_POS_X, SCREEN_POS_Y, SCREEN_WIDTH, SCREEN_HEIGHT};
    SDL_RenderSetViewport(gRenderer, &vp);
    _force_present = true;
    ORB::LockGuard lock(gMutex_Render, 32);
    if (lock.is_locked())
        ORBWIN::mark_all_rows_changed(ORBWIN::main_picture());
    else
        std::fputs("!", stdout);
}

void app_core_sdl::handle_sdl_event(SDL_Event& e) {
    if (e.type == SDL_QUIT) {
        g_quit_sdl_loop = 1;
        return;
    }
    if (g_sdl2_user_event_type && e.type == g_sdl2_user_event_type) {
        int kind = (e.user.code >> 24) & 0x7F;
        int val = e.user.code & 0xFF;
        if (kind == 1) {
            if (val > 5) val = 0;
            if (val != size_index) {
                size_index = kSizes[val].w < 0 ? 0 : val;
                SDL_SetWindowSize(gWindow, kSizes[size_index].w, kSizes[size_index].h);
                refresh_entirescreen();
            }
        } else if (kind == 2) {
            draw_method = (val >= 0 && val <= 3) ? val : 0;
            refresh_entirescreen();
        }
        return;
    }
    if (e.type == SDL_WINDOWEVENT) {
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            hidden = 0;
            refresh_entirescreen();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused = 1;
            SDL_DisableScreenSaver();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            focused = 0;
            dim_count = 4;
            SDL_EnableScreenSaver();
            break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: hidden = 1; break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED: hidden = 0; break;
        }
        return;
    }
    if (e.type == SDL_KEYUP && (e.key.keysym.mod & KMOD_ALT) && e.key.keysym.sym == SDLK_q) g_quit_sdl_loop = 1;
}

void app_core_sdl::render_frame() {
    static const SDL_Rect kSrc[4] = {{0, 0, 1280, 960}, {0, 0, 640, 960}, {0, 0, 640, 480}, {0, 0, 1280, 960}};
    SDL_Rect src = kSrc[draw_method & 3];
    bool copied = false;
    if (!g_app_busy) {
        ORB::LockGuard lock(gMutex_Render, 32);
        if (lock.is_locked()) {
            auto pic = ORBWIN::main_picture();
            // Lock only the span of changed rows: a streaming texture uploads what is locked.
            int y0 = -1, y1 = -1;
            for (int y = 0; y < pic.height; ++y) {
                if (pic.row_flags[y]) {
                    if (y0 < 0) y0 = y;
                    y1 = y;
                }
            }
            if (y0 >= 0) {
                int scale = (draw_method == 2) ? 1 : 2;
                SDL_Rect r{0, y0 * scale, ORBWIN::TEX_W, (y1 - y0 + 1) * scale};
                void* pixels = nullptr;
                int pitch = 0;
                if (SDL_LockTexture(tex_main, &r, &pixels, &pitch) == 0) {
                    // The locked pointer addresses row y0*scale: shift the source to match.
                    auto* base = static_cast<uint8_t*>(pixels) - ptrdiff_t(y0) * scale * pitch;
                    ORBWIN::copy_changed_rows(pic.rgba, pic.row_flags, pic.width, pic.height, base, pitch,
                                              draw_method);
                    SDL_UnlockTexture(tex_main);
                    copied = true;
                }
            }
        } else {
            std::fputs("!", stdout);
            std::fflush(stdout);
        }
    }
    int b;
    bool bright = focused && dim_count == 0;
    if (exit_count >= 0)
        b = (exit_count * (bright ? 255 : 160)) >> 5;
    else
        b = bright ? 255 : 160;
    if (focused && dim_count > 0) --dim_count;
    if (g_app_busy && ORBSYS::u32GetTick_ms() - g_app_busy_tick > 1000) b /= 2;

    // Nothing new to show: presenting the same frame again would only burn processor time.
    if (!copied && b == _last_brightness && !_force_present) return;
    _last_brightness = b;
    _force_present = false;
    SDL_SetRenderTarget(gRenderer, nullptr);
    SDL_Rect dst{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    SDL_SetTextureColorMod(tex_main, Uint8(b), Uint8(b), Uint8(b));
    SDL_SetTextureScaleMode(tex_main, draw_method == 2 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_RenderCopy(gRenderer, tex_main, &src, &dst);
    SDL_RenderPresent(gRenderer);
}

// Keep to the display refresh even when presenting does not wait for it (software
// renderer, Xvfb, remote desktops): a spinning window loop would eat a core.
void app_core_sdl::pace_frame(uint32_t frame_start_ms) {
    uint32_t period = uint32_t(1000 / (_refresh_hz > 0 ? _refresh_hz : 60));
    uint32_t spent = ORBSYS::u32GetTick_ms() - frame_start_ms;
    if (spent < period) SDL_Delay(period - spent);
}

void app_core_sdl::loop() {
    // At least one pass, so a quit that came during start-up still says "exiting" and fades.
    do {
        uint32_t start = ORBSYS::u32GetTick_ms();
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_sdl_event(e);

        bool draw = false;
        if (!hidden) {
            if (focused)
                draw = true;
            else
                draw = ((++frame_count) & 0xF) == 0xF;
        }
        if (draw) {
            render_frame();
            pace_frame(start);
        } else {
            uint32_t el = ORBSYS::u32GetTick_ms() - last_frame_tick;
            if (el <= 14)
                SDL_Delay(15 - el);
            else if (int32_t(el) < 0)
                SDL_Delay(15);
        }
        last_frame_tick = ORBSYS::u32GetTick_ms();

        if (exit_count == -1) {
            if (!g_quit_sdl_loop) continue;
            ORBTERM::con_screen() << ORB::crlf << "exiting";
            ORBTERM::con_screen().refresh();
            if (g_enable_fade_effect) {
                exit_count = 32;
                dim_count = -1;
                continue;
            }
            exit_count = 0;
            return;
        }
        ORBTERM::con_screen() << ".";
        ORBTERM::con_screen().refresh();
        if (exit_count > 0) --exit_count;
        if (exit_count == 0) return;
    } while (!g_quit_sdl_loop || exit_count > 0);
}

int orb_main(int argc, char** argv) {
    std::fputs("\033[2J\033[H", stdout);

    ORB::StartPref pref;
    if (ORB::parse_options(argc, argv, pref) != ORB::OptResult::ok) {
        std::fprintf(stderr, "%s\n", ORB::usage_line(argc > 0 ? argv[0] : nullptr).c_str());
        return 1;
    }
    g_enable_fade_effect = pref.fade;

    ORB::the_cwd.begin();
    ORB::the_cwd.change_dir(ORB::the_cwd._dir_exe);
    std::string ini = read_file(ini_path());
    ORB::apply_ini(ini, pref, ORB::g_lang);
    if (auto chip = ORB::ini_find_key(ini, "GPIOCHIP")) ORB::modctl_set_gpiochip(chip->c_str());

    ORBSYS::Set_Physical_CPU_COUNT(count_processors());

    signal(SIGINT, signalHandler);
    signal(SIGQUIT, signalHandler);
    ORBSYS::SysInit();

    for (auto& d : pref.extra_devs) ORB::serial_add_extra_device(d.c_str());
    ORB::serial_scan_ports();
    wire_pass_hooks();

    the_app_core = std::make_unique<app_core_sdl>();

    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        fatal(std::string("SDL_Init() [") + SDL_GetError() + "]");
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

    gRenderer = SDL_CreateRenderer(gWindow, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!gRenderer) gRenderer = SDL_CreateRenderer(gWindow, -1, SDL_RENDERER_SOFTWARE);
    if (!gRenderer) fatal("SDL_CreateRenderer()");

    g_sdl2_user_event_type = SDL_RegisterEvents(1);
    if (g_sdl2_user_event_type == uint32_t(-1)) fatal("SDL_RegisterEvents()");

    ORB::the_cwd.warning_box = [](const char* title, const char* text) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, gWindow);
    };
    ORB::the_cwd.check_kdsdk_rootdir();

    auto& con = ORBTERM::con_screen();
    con << ORB::make_printobj("*** %s (v%d-%d-%d) ***", ORB::KDM5_APP_NAME, ORB::KDM5_APP_VERSION_MAIN,
                              ORB::KDM5_APP_VERSION_SUB, ORB::KDM5_APP_VERSION_VAR)
        << ORB::crlf;
    con.refresh();

    if (!the_app_core->init_sdl()) fatal("SDL_CreateTexture()");

    // setup()
    the_uart_queue.reset(ORB::UART_QUEUE_CAPACITY);
    ORB::the_app.change_fn = ORB::s_change_app;
    ORB::the_app.cur_id = ORB::s_change_app(ORB::the_app, ORB::APPID_SELECT_PORT, ORB::APPID_SELECT_PORT, 0);

    SDL_TimerID timer = SDL_AddTimer(10, callbackTimerApp, nullptr);
    (void)timer;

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
