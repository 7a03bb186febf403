/*
 * Turns SDL input events into the program's key and pointer codes, and holds the table of window
 * shortcuts. KeyInput_SDL2 pushes editing and cursor keys straight into its own queue when no Ctrl
 * or Alt is held. Printable characters are left to the later SDL text-input event, which pushes
 * each byte. MouseCodes turns button, motion, wheel and touch events into codes that carry picture
 * coordinates, using the Area the caller passes in. It remembers the last single right press so
 * that a quick right double-click becomes ESC. find_shortcut looks keys up in a fixed table.
 */
#include "window/sdl2_keyb.h"

#include <cstring>

namespace ORBCUI {

// The one keyboard queue the window fills, built at static initialisation with a capacity of 512.
KeyInput_SDL2 the_keyboard_sdl2(512);

bool KeyInput_SDL2::handle_event(SDL_Event& e) {
    if (e.type == SDL_KEYDOWN) {
        // Any Ctrl or Alt combination is left to the caller: nothing is pushed and the event
        // counts as not taken.
        if (e.key.keysym.mod & (KMOD_CTRL | KMOD_ALT)) return false;
        switch (e.key.keysym.sym) {
        case SDLK_KP_ENTER:
        case SDLK_RETURN:
            // Return and keypad Enter both give the pair CR then LF, so one press adds two codes.
            push(KEY_CR);
            push(KEY_LF);
            return true;
        case SDLK_BACKSPACE:
            push(KEY_BS);
            return true;
        case SDLK_ESCAPE:
            push(KEY_ESC);
            return true;
        case SDLK_PAGEUP:
            push(KEY_PAGE_UP);
            return true;
        case SDLK_PAGEDOWN:
            push(KEY_PAGE_DOWN);
            return true;
        case SDLK_RIGHT:
            push(KEY_RIGHT);
            return true;
        case SDLK_LEFT:
            push(KEY_LEFT);
            return true;
        case SDLK_DOWN:
            push(KEY_DOWN);
            return true;
        case SDLK_UP:
            push(KEY_UP);
            return true;
        default:
            return false; // printable keys come back as text input
        }
    }
    if (e.type == SDL_TEXTINPUT) {
        const char* t = e.text.text;
        // strnlen stops at the size of the event's fixed text buffer, so the scan never runs past
        // it even without a terminator.
        size_t n = strnlen(t, sizeof e.text.text);
        // Each UTF-8 byte is pushed as its own code, so a two-byte character gives two codes.
        // Going through uint8_t keeps bytes 0x80 to 0xFF positive instead of sign-extending them.
        for (size_t i = 0; i < n; ++i)
            push(int(uint8_t(t[i])));
        // An empty text event counts as not taken.
        return n > 0;
    }
    return false;
}

// Returns true for every pointer event type, even when no code is pushed (middle button, triple
// click), so the caller stops there. Only other event types return false.
bool MouseCodes::handle_event(const SDL_Event& e, const ORBWIN::Area& a, int win_w, int win_h,
                              KeyInput& out) {
    // Maps window coordinates into the picture through the area and pushes one code of the given
    // kind.
    auto pos = [&](uint32_t kind, int wx, int wy) {
        out.push(mouse_code(kind, ORBWIN::to_picture_x(wx, a), ORBWIN::to_picture_y(wy, a)));
    };
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN: {
        const auto& b = e.button;
        if (b.button != SDL_BUTTON_LEFT && b.button != SDL_BUTTON_RIGHT) return true;
        // The right button differs from the left only by the MOUSE_RIGHT bit ORed into the kind.
        uint32_t right = b.button == SDL_BUTTON_RIGHT ? uint32_t(MOUSE_RIGHT) : 0u;
        // A single click gives DOWN. The second press of a double click gives DOUBLE in place of
        // another DOWN. Three or more clicks push nothing. Only a single right press records its
        // timestamp for the ESC check.
        if (b.clicks == 1) {
            pos(MOUSE_DOWN | right, b.x, b.y);
            if (right) {
                _right_press_ms = b.timestamp;
                _right_pressed = true;
            }
        } else if (b.clicks == 2) {
            pos(MOUSE_DOUBLE | right, b.x, b.y);
        }
        return true;
    }
    case SDL_MOUSEBUTTONUP: {
        const auto& b = e.button;
        if (b.button != SDL_BUTTON_LEFT && b.button != SDL_BUTTON_RIGHT) return true;
        uint32_t right = b.button == SDL_BUTTON_RIGHT ? uint32_t(MOUSE_RIGHT) : 0u;
        // A single click's release gives UP. A right double click released within 499 ms of the
        // recorded press becomes ESC, and the flag is cleared so it fires once. Example: press at
        // 1000 ms, release at 1400 ms, difference 400, ESC is pushed.
        if (b.clicks < 2) {
            pos(MOUSE_UP | right, b.x, b.y);
        } else if (right && b.clicks == 2 && _right_pressed && b.timestamp - _right_press_ms <= 499) {
            out.push(KEY_ESC);
            _right_pressed = false;
        }
        return true;
    }
    case SDL_MOUSEMOTION:
        pos(MOUSE_MOVE, e.motion.x, e.motion.y);
        return true;
    case SDL_MOUSEWHEEL:
        // Wheel codes carry only the vertical amount, with no position.
        out.push(wheel_code(e.wheel.y));
        return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
        // Finger coordinates are fractions of the window, so they are scaled by its size: x 0.5 in
        // a 640-wide window gives 320.
        int wx = int(e.tfinger.x * float(win_w)), wy = int(e.tfinger.y * float(win_h));
        if (e.type == SDL_FINGERUP) {
            pos(MOUSE_UP, wx, wy);
        } else {
            // A finger down sends MOVE before DOWN, so the position is known first; finger motion
            // sends only MOVE.
            pos(MOUSE_MOVE, wx, wy);
            if (e.type == SDL_FINGERDOWN) pos(MOUSE_DOWN, wx, wy);
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace ORBCUI

namespace ORBWIN {

namespace {
// Keys with a window shortcut, with English and Japanese descriptions. The m and t entries have
// null descriptions but are still found by find_shortcut.
const Shortcut kShortcuts[] = {
    {SDLK_a, "Enter button A", "ボタンAを入力します"},
    {SDLK_s, "Enter button B", "ボタンBを入力します"},
    {SDLK_d, "Enter button C", "ボタンCを入力します"},
    {SDLK_c, "Copies screen strings to the clipboard", "画面文字列をクリップボードにコピーします"},
    {SDLK_v, "Paste a string from the clipboard.", "クリップボードの文字列をペーストします"},
    {SDLK_f, "Set to full screen, Shift+ to zoom to maximum screen size.",
     "フルスクリーン画面に設定します。Shift+で、スクリーン最大に拡大します"},
    {SDLK_RETURN, "Set to full screen, Shift+ to zoom to maximum screen size.",
     "フルスクリーン画面に設定します。Shift+で、スクリーン最大に拡大します"},
    {SDLK_g,
     "Changes the screen rendering method. Each time the key is pressed, it switches in the order of LCD "
     "style/CRT style/blurry/block.",
     "画面の描画方式を変更します。キーを押すたびにLCD風/CRT風/ぼやけ/ブロックの順で切り替えます"},
    {SDLK_j, "Changes the screen size per key entry", "キーの入力ごとに画面サイズを変更します。"},
    {SDLK_i, "Enter + + + into the ORBWAVE wireless module.", "ORBWAVE無線モジュールに + + + を入力します"},
    {SDLK_p, "Enter + + + into the ORBWAVE wireless module.", "ORBWAVE無線モジュールに + + + を入力します"},
    {SDLK_r, "Perform a hardware reset of the ORBWAVE radio module.",
     "ORBWAVE無線モジュールのハードウェアリセットをします"},
    {SDLK_1, "Open SERIAL port", "シリアルポートをオープンします"},
    {SDLK_2, "Open SERIAL port", "シリアルポートをオープンします"},
    {SDLK_3, "Open SERIAL port", "シリアルポートをオープンします"},
    {SDLK_4, "Open SERIAL port", "シリアルポートをオープンします"},
    {SDLK_5, "Open SERIAL port", "シリアルポートをオープンします"},
    {SDLK_6, "Open SERIAL port", "シリアルポートをオープンします"},
    {SDLK_7, "Open SERIAL port", "シリアルポートをオープンします"},
    {SDLK_8, "Open SERIAL port", "シリアルポートをオープンします"},
    {SDLK_0, "Close SERIAL port", "シリアルポートをクローズします"},
    {SDLK_l, "Add SERAIL logs to orbbench.log", "orbbench.logにシリアルログを追記します"},
    {SDLK_q, "ORBWAVE BENCH fins, Good byte!", "ORBWAVE BENCHの終演です。ごきげんよう"},
    {SDLK_m, nullptr, nullptr},
    {SDLK_t, nullptr, nullptr},
};
} // namespace

// Linear search: the first entry with the key wins, and a key not in the table gives null.
const Shortcut* find_shortcut(SDL_Keycode key) {
    for (const auto& s : kShortcuts)
        if (s.key == key) return &s;
    return nullptr;
}

} // namespace ORBWIN
