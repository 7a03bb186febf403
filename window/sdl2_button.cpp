/*
 * Draws each on-screen button's label through its own one-row terminal and device picture, then
 * uploads that picture into an SDL texture shown with a variable alpha. update turns touch into
 * mouse events and moves the button through states 0 to 4: idle, hovered, pressed, clicked,
 * long-pressed. Leaving the button or releasing it starts a fade and an SDL timer, and until the
 * timer fires every event is ignored. render_sdl runs on the window thread and steps the fade,
 * while the timer callback may reset the same atomics from SDL's timer thread.
 */
#include "window/sdl2_button.h"

#include "core/app_entry.h"
#include "window/picture_copy.h"
#include "window/sdl2_main.h"
#include "window/win_layout.h"

#include <vector>

namespace {
// Indexed by state. States 0 and 1 draw plainly; 2, 3 and 4 draw in reverse video, with 3 in cyan
// and 4 in magenta.
const char* const kPrefix[5] = {"", "", "\033[7m", "\033[36;7m", "\033[35;7m"};

// Runs on SDL's timer thread and ends the lock by returning the button to idle. Returning 0 tells
// SDL not to repeat the timer.
uint32_t on_timer(uint32_t, void* p) {
    auto* b = static_cast<orb_wid_button*>(p);
    b->state = 0;
    b->hover = 0;
    b->fade = 0;
    return 0;
}
} // namespace

orb_wid_button::orb_wid_button(const wchar_t* text, ORBARD::Rect r)
    : label(text), device(std::make_unique<ORBARD::M5Stack>(r.w, r.h)), rect(r) {
    // The terminal has 32 columns and one row over the button's rect; setup then sizes the font to
    // the label.
    term = std::make_unique<ORBARD::ORBTerm_M5_Console>(32, 1, ORBARD::Rect{0, 0, r.w, r.h}, device.get());
}

orb_wid_button::~orb_wid_button() {
    if (timer) SDL_RemoveTimer(timer);
    if (texture) SDL_DestroyTexture(texture);
}

bool orb_wid_button::setup(SDL_Renderer* r) {
    // Sized in display columns: a kanji label such as "[閉]" takes four, not three.
    int cols = 0;
    for (wchar_t c : label)
        cols += ORBTERM::char_width(uint32_t(c));
    term->set_font(0x83, cols, 1);
    term->set_color_default(0xFFDF, 0x0208);
    term->set_auto_wrap(false);
    term->set_cursor_mode(0);
    if (r && !texture) {
        texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_STREAMING, rect.w, rect.h);
        if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    }
    redraw(true);
    // Fails only when a renderer was given but no texture could be made; with no renderer, only
    // the label is drawn.
    return texture != nullptr || !r;
}

void orb_wid_button::set_state(int s) {
    // The picture is marked for upload only when the state really changes.
    if (state.exchange(s) != s) dirty = 1;
}

void orb_wid_button::start_timer1() {
    if (timer) SDL_RemoveTimer(timer);
    // A pending timer is removed first, so the lock always ends 500 ms after the most recent
    // start.
    timer = SDL_AddTimer(500, on_timer, this);
}

bool orb_wid_button::update(const SDL_Event& ev) {
    SDL_Event e = ev;
    // Touch acts as the mouse, in window pixels.
    if (e.type == SDL_FINGERDOWN || e.type == SDL_FINGERUP || e.type == SDL_FINGERMOTION) {
        // Finger positions come normalised to 0..1, so they are scaled by the full window size,
        // including the margins on both sides.
        int x = int(ev.tfinger.x * float(SCREEN_WIDTH + 2 * SCREEN_POS_X));
        int y = int(ev.tfinger.y * float(SCREEN_HEIGHT + 2 * SCREEN_POS_Y));
        uint32_t ts = ev.tfinger.timestamp;
        SDL_zero(e);
        if (ev.type == SDL_FINGERMOTION) {
            e.type = SDL_MOUSEMOTION;
            e.motion.x = x;
            e.motion.y = y;
            e.motion.timestamp = ts;
        } else {
            e.type = ev.type == SDL_FINGERDOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
            e.button.timestamp = ts;
        }
    }
    // While a fade runs, the button takes no events; this is the lock that on_timer ends.
    if (fade != 0) return false;
    int mx, my;
    if (e.type == SDL_MOUSEMOTION) {
        mx = e.motion.x;
        my = e.motion.y;
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        mx = e.button.x;
        my = e.button.y;
    } else {
        return false;
    }
    ORBWIN::Area a{SCREEN_POS_X, SCREEN_POS_Y, SCREEN_WIDTH, SCREEN_HEIGHT};
    bool inside = ORBWIN::button_hit(mx, my, rect.x, rect.y, rect.w, rect.h, a);
    // This branch handles motion and presses; releases are handled further down.
    if (e.type != SDL_MOUSEBUTTONUP) {
        if (inside) {
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                t_down = e.button.timestamp;
                set_state(2);
            } else if (state != 2) {
                set_state(1);
            }
            hover = 1;
            redraw();
            return true;
        }
        // The mouse has left a hovered button: a partial fade starts, and the timer ends it.
        if (hover) {
            fade = 0x77;
            start_timer1();
        }
        return false;
    }
    // A release counts only inside the button, after a press there, and only once the previous
    // result has been consumed.
    if (inside && state == 2 && result == 0) {
        uint32_t held = e.button.timestamp - t_down;
        int kind = ORBWIN::classify_press(held);
        set_state(kind == 2 ? 4 : 3);
        result = kind;
        redraw();
        // Moving the press time a day ahead makes any later held time wrap around to a huge value,
        // and t_down is set again only by a new press.
        t_down += 86400000u; // a stray second release cannot count again
        if (fade == 0) fade = 255;
        start_timer1();
        return true;
    }
    return false;
}

void orb_wid_button::redraw(bool force) {
    int s = state;
    // An out-of-range state is reset to 0 so it can never index past kPrefix.
    if (s > 4) state = s = 0;
    (void)force; // the label is small: always drawn whole
    term->clear_screen();
    ORB::IStreamOut& t = *term;
    t << "\033[H" << kPrefix[s] << label.c_str() << "\033[0m";
    term->refresh();
    dirty = 1;
}

void orb_wid_button::render_sdl(SDL_Renderer* r) {
    int f = fade;
    // Nothing is drawn unless the button is hovered or the fade's low nibble is non-zero. For
    // example, 0x77 and 255 are drawn, and 0 is not.
    if (!(hover >= 1 || (f & 0xF) != 0)) return;
    if (dirty && texture) {
        auto& lcd = device->Lcd;
        void* px = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &px, &pitch) == 0) {
            // Every flag is set, so the whole label picture is converted and not only its changed
            // rows.
            std::vector<uint8_t> flags(size_t(lcd.get_height()), 1);
            ORBWIN::copy_rows_1to1(reinterpret_cast<const uint8_t*>(lcd.get_pixels()), flags.data(),
                                   lcd.get_width(), lcd.get_height(), static_cast<uint8_t*>(px), pitch);
            SDL_UnlockTexture(texture);
            lcd.clear_row_flags();
        }
        dirty = 0;
    }
    int alpha = ORBWIN::button_alpha(g_enable_fade_effect != 0, hover, f);
    if (texture) {
        SDL_SetTextureAlphaMod(texture, Uint8(alpha));
        // The rect is given in 640x480 picture coordinates and is scaled to the current screen
        // size.
        SDL_Rect dst{rect.x * SCREEN_WIDTH / 640, rect.y * SCREEN_HEIGHT / 480, rect.w * SCREEN_WIDTH / 640,
                     rect.h * SCREEN_HEIGHT / 480};
        SDL_RenderCopy(r, texture, nullptr, &dst);
    }
    // Only this thread steps the fade; the timer may have reset it to 0 meanwhile.
    int expect = f;
    // The compare-exchange writes the next fade step only if the timer has not cleared fade since
    // it was read.
    fade.compare_exchange_strong(expect, ORBWIN::button_fade_step(f));
}
