// On-screen buttons (close, A, B, C): invisible until the mouse is over them, a click or a
// long press on release, then a fade and a 500 ms lock.
#pragma once
#include <SDL2/SDL.h>

#include "term/m5_console.h"
#include "term/m5stack.h"

#include <atomic>
#include <memory>
#include <string>

class orb_wid_button {
  public:
    orb_wid_button(const wchar_t* label, ORBARD::Rect rect);
    ~orb_wid_button();
    orb_wid_button(const orb_wid_button&) = delete;
    orb_wid_button& operator=(const orb_wid_button&) = delete;

    // Creates the texture (after the renderer) and draws the label; the font must exist.
    bool setup(SDL_Renderer* r);
    // A mouse or touch event; true when the button took it.
    bool update(const SDL_Event& e);
    void redraw(bool force = false);
    void render_sdl(SDL_Renderer* r);
    void start_timer1();
    // Drawn this frame (hovered or fading): the window must keep presenting.
    bool visible() const { return hover.load() >= 1 || (fade.load() & 0xF) != 0; }

    int result = 0; // 0 none, 1 clicked, 2 long-pressed; cleared by whoever consumes it
    std::atomic<int> state{0};
    uint32_t t_down = 0;
    std::atomic<int> hover{0};
    std::atomic<int> fade{0};
    SDL_TimerID timer = 0;
    std::wstring label;
    std::unique_ptr<ORBARD::M5Stack> device;
    std::unique_ptr<ORBARD::ORBTerm_M5_Console> term;
    ORBARD::Rect rect;
    SDL_Texture* texture = nullptr;
    uint8_t dirty = 1;

  private:
    void set_state(int s);
};
