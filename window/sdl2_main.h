// The SDL2 window: presents the emulated picture with overlays and on-screen buttons,
// turns events into key codes and flags, and records the serial log.
#pragma once
#include <SDL2/SDL.h>

#include "term/m5_console.h"
#include "term/m5stack.h"
#include "window/picture_copy.h"
#include "window/sdl2_button.h"
#include "window/sdl2_keyb.h"
#include "window/serial_log.h"
#include "window/texture_rows.h"
#include "window/win_layout.h"

#include <cstdint>
#include <memory>
#include <string>

extern SDL_Window* gWindow;
extern SDL_Renderer* gRenderer;
extern SDL_Surface* gSurface_icon_win;
extern uint32_t g_sdl2_user_event_type;
extern int SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_POS_X, SCREEN_POS_Y;

class app_core_sdl {
  public:
    app_core_sdl();
    ~app_core_sdl();
    app_core_sdl(const app_core_sdl&) = delete;
    app_core_sdl& operator=(const app_core_sdl&) = delete;

    bool init_sdl(); // textures and text input; false on failure
    // Fonts, colours and first drawing of the window's own terminals and buttons (the
    // window fonts 0x80-0x83 must exist).
    void setup_window_terms();
    void loop(); // the window loop; returns when the exit fade is over
    void handle_sdl_event(SDL_Event& e);
    void refresh_entirescreen();
    void update_help_screen();
    void update_help_desc(const char* utf8);
    // One frame; returns the brightness used (the frame may be skipped when nothing changed).
    int render_frame();
    static void prepare_icon_data(uint32_t* out, int w, int h, const uint16_t* data);

    // Serial log (Alt+L / Shift+Alt+L).
    void log_toggle();
    void log_open_dir();

    SDL_Texture* tex_main = nullptr;
    SDL_Texture* tex_help = nullptr;
    SDL_Texture* tex_ime = nullptr;
    int help_overlay = 0;
    int alt_held = 0;
    int ime_overlay = 0;
    ORBARD::M5Stack help_device{640, 480};
    ORBARD::M5Stack ime_device{320, 32};
    ORBARD::ORBTerm_M5_Console term_help{80, 32, {0, 0, 320, 480}, &help_device};
    ORBARD::ORBTerm_M5_Console term_ports{80, 16, {320, 0, 320, 240}, &help_device};
    ORBARD::ORBTerm_M5_Console term_desc{80, 16, {320, 240, 320, 240}, &help_device};
    ORBARD::ORBTerm_M5_Console term_ime{80, 1, {0, 0, 320, 32}, &ime_device};
    ORBARD::M5Stack banner_device{640, 24};
    ORBARD::ORBTerm_M5_Console term_banner{80, 1, {0, 0, 640, 24}, &banner_device};
    SDL_Texture* tex_banner = nullptr;
    bool banner_on = false;
    void update_lost_banner();
    std::string lost_notice(const std::string& name);
    std::unique_ptr<orb_wid_button> btn_close, btn_a, btn_b, btn_c;
    int ime_len = 0;
    int draw_method = 0;
    ORBWIN::TextureRows tex_rows{ORBWIN::PIC_H}; // where the picture's rows are in tex_main
    int exit_count = -1;
    int dim_count = 0;
    int full_screen = 0;
    int size_index = 0;
    uint8_t focused = 1;
    uint8_t hidden = 0;
    int frame_count = 0;
    uint32_t last_frame_tick = 0;
    int presented = 0;    // frames presented so far
    int cursor_shown = 1; // the pointer state last applied
    void apply_cursor_request();
    ORBWIN::SerialLog log;

  private:
    void pace_frame(uint32_t frame_start_ms);
    void handle_key(SDL_Event& e);
    void run_shortcut(SDL_Keycode key, uint16_t mod);
    void handle_mode_request(int32_t code);
    bool buttons_take(SDL_Event& e);
    void start_help_fade();
    bool altgr_text(SDL_Event& e);
    SDL_Keycode _altgr_key = 0; // key pressed with Right Alt alone
    bool _altgr_typed = false;  // ... and it typed a character
    void show_ime(const char* text, bool composing);
    void copy_overlay(ORBARD::M5Stack& dev, SDL_Texture* tex);
    uint64_t overlay_look() const;
    ORBWIN::Area area() const { return {SCREEN_POS_X, SCREEN_POS_Y, SCREEN_WIDTH, SCREEN_HEIGHT}; }

    ORBCUI::MouseCodes _mouse;
    int _refresh_hz = 60;
    int _last_brightness = -1;
    bool _force_present = true;
    // What the overlays and buttons looked like in the last presented frame: while it stays the
    // same (an overlay held or a button hovered, nothing moving) there is nothing new to present.
    uint64_t _overlay_look = 0;
    bool _help_written = false;
    int _last_port_handle = -2;
};

extern std::unique_ptr<app_core_sdl> the_app_core;

// Posts a window-mode request (size 0x1000000|index, method 0x2000000|m); any thread.
void push_window_event(int32_t code, void* data1 = nullptr, void* data2 = nullptr);

// The window's fonts: 0x80-0x82 Shinonome 16 (plain, double height, double width), 0x83
// MP 12 double size.
void create_window_fonts();

// A warning box with one OK button that Return and Escape also press (window thread).
void show_message_box(const char* title, const char* text);

int orb_main(int argc, char** argv);
