// An app_core_sdl on SDL's dummy driver with a software renderer.
#pragma once
#include "core/app_entry.h"
#include "term/m5stack.h"
#include "window/sdl2_clipboard.h"
#include "window/sdl2_main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

// Runs each test against a fresh app_core_sdl on an SDL window. It feeds events through the same
// handler the window loop uses and reads back the key codes and state they produce.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The dummy driver needs no display, and the software renderer lets tests read pixels
        // back.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        gWindow = SDL_CreateWindow("test", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
        ASSERT_NE(gWindow, nullptr) << SDL_GetError();
        gRenderer = SDL_CreateRenderer(gWindow, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(gRenderer, nullptr) << SDL_GetError();
        // Registers one SDL user event type and keeps it in the shared global before the core is
        // made.
        g_sdl2_user_event_type = SDL_RegisterEvents(1);
        create_window_fonts();
        // Fades are on so the fade tests can count frames, and the quit flag is cleared so the
        // loop state starts fresh.
        g_enable_fade_effect = 1;
        g_quit_sdl_loop = 0;
        core = std::make_unique<app_core_sdl>();
        ASSERT_TRUE(core->init_sdl());
        core->setup_window_terms();
        // Drains the events and key codes left by setup, so each test sees only what it pushes.
        pump();
        codes();
        // The button latches live in a shared M5 object and would otherwise carry over from an
        // earlier test.
        for (auto* f : {&ORBARD::M5.btnA_pressed, &ORBARD::M5.btnB_pressed, &ORBARD::M5.btnC_pressed,
                        &ORBARD::M5.btnA_long, &ORBARD::M5.btnB_long, &ORBARD::M5.btnC_long})
            *f = 0;
        ORB::the_clip.copy_request = 0;
    }
    void TearDown() override {
        core.reset(); // destroys the window and quits SDL
        g_quit_sdl_loop = 0;
    }
    // Dispatches every queued event the way the window loop does.
    void pump() {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            core->handle_sdl_event(e);
    }
    // Pushes and then pumps at once, so the event's effects are visible when push returns.
    void push(SDL_Event e) {
        SDL_PushEvent(&e);
        pump();
    }
    // The codes waiting in the window's key queue, taken.
    static std::vector<int> codes() {
        std::vector<int> v;
        // get_a_byte returns -1 once the queue is empty.
        for (int c; (c = ORBCUI::the_keyboard_sdl2.get_a_byte()) != -1;)
            v.push_back(c);
        return v;
    }
    static SDL_Event key(uint32_t type, SDL_Keycode sym, uint16_t mod = 0) {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        // The scancode is derived from the keycode so that handlers reading either field agree.
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.keysym.mod = mod;
        return e;
    }
    static SDL_Event mouse(uint32_t type, uint8_t button, int x, int y, uint8_t clicks, uint32_t ts = 0) {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        e.button.clicks = clicks;
        // ts feeds the click timestamp and defaults to 0.
        e.button.timestamp = ts;
        return e;
    }
    static SDL_Event motion(int x, int y) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        return e;
    }
    static SDL_Event window_event(uint8_t what) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        return e;
    }

    std::unique_ptr<app_core_sdl> core;
};
