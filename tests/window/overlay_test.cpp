// The help overlay's port list and the input-method overlay.
#include "window_fixture.h"

#include "core/appdefs.h"
#include "serial/serial.h"

#include <cstring>
#include <vector>

TEST_F(WindowTest, PortListShowsEachPortWithItsShortcut) {
    ORB::SerialPortEntries::ser_count = 0;
    ORB::SerialPortEntries::append("ttyUSB0", "MONOSTICK", 0);
    ORB::SerialPortEntries::append("serial0", "UART", 0);
    core->update_help_screen();
    std::string text = ORB::term_text_utf8(core->term_ports, 4096);
    EXPECT_NE(text.find("[シリアルポート] - ｵﾌﾗｲﾝ\r\n"), std::string::npos) << text;
    EXPECT_NE(
        text.find(
            "Alt+1 MONOSTICK(ttyUSB0) \r\nAlt+2 UART(serial0) \r\nAlt+0 : 切断 & 再スキャン\r\nAlt+L : ログ"),
        std::string::npos)
        << text;
    // Alt+3 with two ports listed does nothing.
    push(key(SDL_KEYUP, SDLK_3, KMOD_LALT));
    EXPECT_FALSE(Serial2.is_open());
    ORB::SerialPortEntries::ser_count = 0;
}

TEST_F(WindowTest, InputMethodOverlayFollowsComposition) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTEDITING;
    std::strcpy(e.edit.text, "にほ");
    push(e);
    EXPECT_EQ(core->ime_overlay, 1);
    EXPECT_EQ(core->ime_len, 6);
    EXPECT_EQ(ORB::term_text_utf8(core->term_ime, 256).rfind("IME:にほ", 0), 0u);
    std::strcpy(e.edit.text, "");
    push(e);
    EXPECT_EQ(core->ime_overlay, -31);
    EXPECT_EQ(core->ime_len, 0); // nothing left to show: gone at once

    // Committed text shows in the overlay's first 16 columns and fades over 31 frames.
    SDL_Event t;
    SDL_zero(t);
    t.type = SDL_TEXTINPUT;
    std::strcpy(t.text.text, "x");
    push(t);
    EXPECT_EQ(core->ime_len, 1);
    int frames = 0;
    while (core->ime_overlay != 0 && frames < 40) {
        core->render_frame();
        ++frames;
    }
    EXPECT_EQ(frames, 31);
    EXPECT_EQ(core->ime_len, 0);
}

TEST_F(WindowTest, TouchActsAsTheMouse) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_FINGERDOWN;
    e.tfinger.x = 0.5f;
    e.tfinger.y = 0.5f;
    push(e);
    e.type = SDL_FINGERUP;
    push(e);
    uint32_t pos = (240u << 12) | 320u;
    EXPECT_EQ(codes(), (std::vector<int>{int(ORBCUI::MOUSE_MOVE | pos), int(ORBCUI::MOUSE_DOWN | pos),
                                         int(ORBCUI::MOUSE_UP | pos)}));
}

namespace {
std::vector<uint32_t> window_pixels() {
    std::vector<uint32_t> px(640 * 480);
    SDL_RenderReadPixels(gRenderer, nullptr, SDL_PIXELFORMAT_RGBA8888, px.data(), 640 * 4);
    return px;
}
} // namespace

// Every fade ends with a clean frame: the window goes back to exactly the picture it had
// before the overlay, and only then stops presenting.
TEST_F(WindowTest, FadesRunToTheEndThenTheWindowGoesIdle) {
    const SDL_Keycode alt_g[] = {SDLK_g, SDLK_c, 0};
    for (SDL_Keycode k : alt_g) {
        SCOPED_TRACE(k ? SDL_GetKeyName(k) : "mouse corner");
        // The picture with the drawing method the shortcut leaves behind.
        int method = core->draw_method;
        if (k == SDLK_g) core->draw_method = (method + 1) & 3;
        core->refresh_entirescreen();
        core->render_frame();
        const auto before = window_pixels();
        core->draw_method = method;
        core->refresh_entirescreen();
        core->render_frame();

        if (k) {
            push(key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT));
            push(key(SDL_KEYDOWN, k, KMOD_LALT));
            push(key(SDL_KEYUP, k, KMOD_LALT));
            push(key(SDL_KEYUP, SDLK_LALT, 0));
        } else {
            push(motion(3, 3));
            core->render_frame();
            push(motion(300, 300));
        }
        ASSERT_LT(core->help_overlay, 0);
        int frames = 0;
        for (int i = 0; i < 40 && core->help_overlay != 0; ++i, ++frames)
            core->render_frame();
        EXPECT_EQ(frames, 7);
        int shown = core->presented;
        core->render_frame(); // the frame without the overlay
        EXPECT_EQ(core->presented, shown + 1);
        EXPECT_TRUE(window_pixels() == before);
        core->render_frame(); // nothing left to show
        core->render_frame();
        EXPECT_EQ(core->presented, shown + 1);
        ORB::the_clip.copy_request = 0;
    }
}

// A pointer resting on a button, or Alt held, shows a still picture: after it is shown the
// window presents nothing more until something changes, then fades back to the clean frame.
TEST_F(WindowTest, AStillOverlayIsPresentedOnceThenTheWindowIdles) {
    core->refresh_entirescreen();
    core->render_frame();
    const auto before = window_pixels();
    auto idles = [&](const char* what) {
        for (int i = 0; i < 3; ++i)
            core->render_frame();
        int shown = core->presented;
        for (int i = 0; i < 10; ++i)
            core->render_frame();
        EXPECT_EQ(core->presented, shown) << what;
    };

    push(motion(100, 466)); // over button A
    ASSERT_TRUE(core->btn_a->visible());
    idles("pointer on button A");
    EXPECT_FALSE(window_pixels() == before);

    push(motion(300, 300));
    for (int i = 0; i < 40 && core->btn_a->fade.load() > 0; ++i)
        core->render_frame();
    core->btn_a->hover = 0; // what the button's 500 ms timer does
    core->btn_a->fade = 0;
    core->render_frame();
    EXPECT_TRUE(window_pixels() == before);
    idles("after the button faded");

    push(key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT));
    ASSERT_GT(core->help_overlay, 0);
    idles("Alt held");
    push(key(SDL_KEYUP, SDLK_LALT, 0));
}

TEST_F(WindowTest, JapaneseCloseButtonKeepsItsClosingBracket) {
    ASSERT_EQ(ORB::g_lang, 0);
    const auto& l = core->btn_close->term->line(0);
    std::wstring text;
    for (int i = 0; i < l.len; ++i)
        text.push_back(wchar_t(l.cells[i].chr));
    EXPECT_EQ(text, L"[閉]");
}

TEST_F(WindowTest, CursorRequestsAreAppliedOnTheWindowThreadWhenTheyFlip) {
    screen_hide_cursor();
    core->apply_cursor_request();
    EXPECT_EQ(core->cursor_shown, 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    screen_show_cursor();
    core->apply_cursor_request();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}
