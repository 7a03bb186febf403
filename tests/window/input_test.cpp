// Keys, mouse and Alt shortcuts through the window's event dispatch.
#include "term/m5stack.h"
#include "tests/serial/recording_gpio.h"
#include "window_fixture.h"

#include <pty.h>
#include <unistd.h>

#include <cstring>

using namespace ORBCUI;
using Codes = std::vector<int>;

TEST_F(WindowTest, MouseCodesInPictureCoordinates) {
    push_window_event(0x1000002); // 1280 x 960
    pump();
    ASSERT_EQ(SCREEN_WIDTH, 1280);
    push(mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 320, 240, 1));
    push(mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 320, 240, 1));
    EXPECT_EQ(codes(), (Codes{int(0x810780A0u), int(0x820780A0u)}));

    SDL_Event w;
    SDL_zero(w);
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = -2;
    push(w);
    push(motion(0, 2)); // still the top row: y 1
    Codes c = codes();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(mouse_kind(c[0]), MOUSE_WHEEL);
    EXPECT_EQ(wheel_amount(c[0]), -2);
    EXPECT_EQ(c[1], int(MOUSE_MOVE | (1u << 12)));
}

TEST_F(WindowTest, RightDoubleClickIsEscapeWithin499ms) {
    for (uint32_t gap : {499u, 500u}) {
        SDL_Event seq[] = {
            mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20, 1, 1000),
            mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 10, 20, 1, 1100),
            mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20, 2, 1200),
            mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 10, 20, 2, 1000 + gap),
        };
        // Event times matter here: SDL_PushEvent would restamp them.
        for (auto& e : seq)
            core->handle_sdl_event(e);
        uint32_t pos = (20u << 12) | 10u;
        Codes want{int(0x91000000u | pos), int(0x92000000u | pos), int(0x93000000u | pos)};
        if (gap == 499) want.push_back(KEY_ESC);
        EXPECT_EQ(codes(), want) << gap;
    }
}

TEST_F(WindowTest, KeysAndText) {
    struct {
        SDL_Keycode sym;
        uint16_t mod;
        Codes want;
    } cases[] = {
        {SDLK_RETURN, 0, {13, 10}},
        {SDLK_KP_ENTER, 0, {13, 10}},
        {SDLK_ESCAPE, 0, {27}},
        {SDLK_BACKSPACE, 0, {8}},
        {SDLK_UP, KMOD_LSHIFT, {KEY_UP}},
        {SDLK_PAGEDOWN, 0, {KEY_PAGE_DOWN}},
        {SDLK_c, KMOD_LCTRL, {}},
        {SDLK_TAB, 0, {}},
        {SDLK_F1, 0, {}},
        {SDLK_RETURN, KMOD_RCTRL, {}},
    };
    for (auto& c : cases) {
        push(key(SDL_KEYDOWN, c.sym, c.mod));
        push(key(SDL_KEYUP, c.sym, c.mod));
        EXPECT_EQ(codes(), c.want) << SDL_GetKeyName(c.sym);
    }
    EXPECT_EQ(ORB::the_clip.copy_request, 0); // Ctrl+C is no shortcut either

    SDL_Event t;
    SDL_zero(t);
    t.type = SDL_TEXTINPUT;
    std::strcpy(t.text.text, "あ");
    push(t);
    EXPECT_EQ(codes(), (Codes{0xE3, 0x81, 0x82}));
    EXPECT_EQ(core->ime_overlay, -31); // the committed text shows and fades
    EXPECT_EQ(core->ime_len, 1);

    push(key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT));
    push(t); // text while Alt is held is not typing
    EXPECT_EQ(codes(), Codes{});
}

TEST_F(WindowTest, AltShortcutActsOnKeyUpWhileAltHeld) {
    push(key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT));
    EXPECT_EQ(core->help_overlay, 1);
    EXPECT_EQ(core->alt_held, 1);
    push(key(SDL_KEYDOWN, SDLK_c, KMOD_LALT));
    EXPECT_EQ(ORB::the_clip.copy_request, 0); // the description shows, nothing happens yet
    push(key(SDL_KEYUP, SDLK_c, KMOD_LALT));
    EXPECT_EQ(ORB::the_clip.copy_request, 1);
    EXPECT_EQ(core->help_overlay, -7); // fades after the action
    push(key(SDL_KEYUP, SDLK_LALT, 0));
    EXPECT_EQ(core->alt_held, 0);

    // Alt released before the letter: cancelled.
    push(key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT));
    push(key(SDL_KEYDOWN, SDLK_a, KMOD_LALT));
    push(key(SDL_KEYUP, SDLK_LALT, 0));
    push(key(SDL_KEYUP, SDLK_a, 0));
    EXPECT_EQ(ORBARD::M5.btnA_pressed, 0);

    // Alt+A, Shift+Alt+D, and Alt+9 which is nothing.
    push(key(SDL_KEYUP, SDLK_a, KMOD_RALT));
    push(key(SDL_KEYUP, SDLK_d, KMOD_LALT | KMOD_RSHIFT));
    push(key(SDL_KEYUP, SDLK_9, KMOD_LALT));
    EXPECT_EQ(ORBARD::M5.btnA_pressed, 1);
    EXPECT_EQ(ORBARD::M5.btnC_long, 1);
    EXPECT_EQ(ORBARD::M5.btnC_pressed, 0);
    EXPECT_EQ(codes(), Codes{});
}

TEST_F(WindowTest, AltGAndAltJCycle) {
    int methods[5], widths[7];
    for (int i = 0; i < 5; ++i) {
        methods[i] = core->draw_method;
        push(key(SDL_KEYUP, SDLK_g, KMOD_LALT));
    }
    EXPECT_EQ(std::vector<int>(methods, methods + 5), (std::vector<int>{0, 1, 2, 3, 0}));
    for (int i = 0; i < 7; ++i) {
        int w, h;
        SDL_GetWindowSize(gWindow, &w, &h);
        EXPECT_EQ(SCREEN_WIDTH, w);
        widths[i] = SCREEN_WIDTH;
        push(key(SDL_KEYUP, SDLK_j, KMOD_LALT));
    }
    EXPECT_EQ(std::vector<int>(widths, widths + 7),
              (std::vector<int>{640, 1280, 1280, 1920, 2560, 320, 640}));
}

TEST_F(WindowTest, OnScreenButtonPressTimes) {
    struct {
        uint32_t held;
        bool long_press;
    } cases[] = {{500, false}, {501, true}, {9999, true}, {10000, false}};
    for (auto& c : cases) {
        for (auto* f : {&ORBARD::M5.btnA_pressed, &ORBARD::M5.btnA_long})
            *f = 0;
        core->btn_a->fade = 0; // the 500 ms lock of the previous case
        core->btn_a->state = 0;
        SDL_Event down = mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 466, 1, 5000);
        SDL_Event up = mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 466, 1, 5000 + c.held);
        core->handle_sdl_event(down);
        core->handle_sdl_event(up);
        EXPECT_EQ(ORBARD::M5.btnA_long, c.long_press ? 1 : 0) << c.held;
        EXPECT_EQ(ORBARD::M5.btnA_pressed, c.long_press ? 0 : 1) << c.held;
        EXPECT_EQ(core->btn_a->state, c.long_press ? 4 : 3);
        EXPECT_EQ(core->btn_a->result, 0); // consumed by the dispatch
        EXPECT_EQ(codes(), Codes{});       // a taken event makes no mouse code
    }
    // While locked after a release, the button lets events through.
    SDL_Event again = mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 466, 1);
    core->handle_sdl_event(again);
    EXPECT_EQ(codes().size(), 1u);
}

TEST_F(WindowTest, CloseButtonQuits) {
    push(mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 620, 10, 1));
    push(mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 620, 10, 1));
    EXPECT_EQ(g_quit_sdl_loop, 1);
}

TEST_F(WindowTest, CornerShowsHelpAndLeavingFadesIt) {
    push(motion(10, 10));
    EXPECT_EQ(core->help_overlay, 2);
    codes();
    push(motion(200, 200));
    EXPECT_EQ(core->help_overlay, -7);
    int frames = 0;
    while (core->help_overlay != 0 && frames < 20) {
        core->render_frame();
        ++frames;
    }
    EXPECT_EQ(frames, 7);
}

TEST_F(WindowTest, AltVPastesClipboardTextAsTypedBytes) {
    ASSERT_EQ(SDL_SetClipboardText("aあ"), 0); // SDL's own clipboard on this driver
    push(key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT));
    push(key(SDL_KEYDOWN, SDLK_v, KMOD_LALT));
    push(key(SDL_KEYUP, SDLK_v, KMOD_LALT));
    push(key(SDL_KEYUP, SDLK_LALT, 0));
    EXPECT_EQ(codes(), Codes{}); // not before the application pass
    s_check_clipboard();
    EXPECT_EQ(codes(), (Codes{'a', 0xE3, 0x81, 0x82}));
}

// AltGr comes as Right Alt: a character it types is text, never a shortcut; Right Alt on a
// layout without AltGr (the key's own letter) and Left Alt stay shortcuts.
TEST_F(WindowTest, AltGrTypesItsCharacterWhileAltStillRunsShortcuts) {
    auto text = [](const char* s) {
        SDL_Event t;
        SDL_zero(t);
        t.type = SDL_TEXTINPUT;
        std::strcpy(t.text.text, s);
        return t;
    };
    struct {
        SDL_Keycode alt;
        uint16_t mod;
        SDL_Keycode k;
        const char* typed; // text SDL reports, "" none
        std::vector<int> codes;
        bool quits, copies;
    } cases[] = {
        {SDLK_RALT, KMOD_RALT, SDLK_q, "@", {'@'}, false, false},
        {SDLK_RALT, KMOD_RALT, SDLK_0, "}", {'}'}, false, false},
        {SDLK_RALT, KMOD_RALT, SDLK_c, "c", {}, false, true},
        {SDLK_LALT, KMOD_LALT, SDLK_q, "q", {}, true, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << SDL_GetKeyName(c.alt) << "+" << SDL_GetKeyName(c.k));
        g_quit_sdl_loop = 0;
        ORB::the_clip.copy_request = 0;
        push(key(SDL_KEYDOWN, c.alt, c.mod));
        push(key(SDL_KEYDOWN, c.k, c.mod));
        push(text(c.typed));
        push(key(SDL_KEYUP, c.k, c.mod));
        push(key(SDL_KEYUP, c.alt, 0));
        EXPECT_EQ(codes(), c.codes);
        EXPECT_EQ(g_quit_sdl_loop != 0, c.quits);
        EXPECT_EQ(ORB::the_clip.copy_request != 0, c.copies);
    }
    g_quit_sdl_loop = 0;
    ORB::the_clip.copy_request = 0;
}

// Alt+R resets the module through the boot loader link of the port that is open: a Pi UART
// entry pulses its GPIO reset line, an extra device has no lines to drive.
TEST_F(WindowTest, AltRResetsTheModuleThroughTheOpenPortsLines) {
    int leader = -1, follower = -1;
    ASSERT_EQ(openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
    const std::string name = ptsname(leader) + 5;
    ORBSYS::ManualClock clock{10000};
    orbtest::RecordingGpio gpio{clock};
    struct {
        bool pi_uart;
        std::vector<std::string> lines;
    } cases[] = {{true, {"50: value 22 0", "70: value 22 1"}}, {false, {}}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.pi_uart);
        ASSERT_TRUE(orbtest::list_port(name.c_str(), c.pi_uart));
        ASSERT_TRUE(ORB::serial2_open(name.c_str()));
        gpio.restart();
        push(key(SDL_KEYUP, SDLK_r, KMOD_LALT));
        EXPECT_EQ(gpio.log, c.lines);
    }
    ORB::serial2_open(nullptr); // the link forgets the lines
    ORB::serial_clear_extra_devices();
    ORB::serial_scan_ports();
    close(leader);
    close(follower);
}
