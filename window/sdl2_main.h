// The SDL2 window: presents the emulated picture, turns events into key codes and flags.
#pragma once
#include <SDL2/SDL.h>

#include <cstdint>

extern SDL_Window* gWindow;
extern SDL_Renderer* gRenderer;
extern uint32_t g_sdl2_user_event_type;
extern int SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_POS_X, SCREEN_POS_Y;

class app_core_sdl {
public:
    app_core_sdl();
    ~app_core_sdl();
    app_core_sdl(const app_core_sdl&) = delete;
    app_core_sdl& operator=(const app_core_sdl&) = delete;

    bool init_sdl(); // textures and text input; false on failure
    void loop();     // the window loop; returns when the exit fade is over
    void handle_sdl_event(SDL_Event& e);
    void refresh_entirescreen();

    int draw_method = 0;
    int exit_count = -1;
    int dim_count = 0;
    int full_screen = 0;
    int size_index = 0;
    uint8_t focused = 1;
    uint8_t hidden = 0;
    int frame_count = 0;
    uint32_t last_frame_tick = 0;

private:
    void render_frame();
    void pace_frame(uint32_t frame_start_ms);

    SDL_Texture* tex_main = nullptr;
    int _refresh_hz = 60;
    int _last_brightness = -1;
    bool _force_present = true;
};

// Posts a window-mode request (size 0x1000000|index, method 0x2000000|m); any thread.
void push_window_event(int32_t code, void* data1 = nullptr, void* data2 = nullptr);

int orb_main(int argc, char** argv);
