// The help overlay's port list and the input-method overlay.
#include "window_fixture.h"

#include "serial/serial.h"

#include <cstring>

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
