/*
 * Runs the SDL window: it creates the textures, turns SDL events into input codes, button presses
 * and mode changes, and shows the emulated screen with its overlays. loop() checks the serial port
 * and polls events on each pass. It calls render_frame at the display rate while focused, on every
 * sixteenth pass while unfocused, and otherwise sleeps. render_frame copies only the changed rows
 * of the device LCD into a streaming texture under gMutex_Render, and it skips presenting when
 * brightness, overlays and buttons look the same as last time. Other threads request size or
 * drawing-method changes through push_window_event, whose user event is handled on the window
 * thread.
 */
#include "window/sdl2_main.h"

#include "core/app_entry.h"
#include "core/appdefs.h"
#include "firmware/file.h"
#include "firmware/serial2_port.h"
#include "fonts/fontdef.h"
#include "serial/serial.h"
#include "term/linux_term.h"
#include "term/m5stack.h"
#include "util/lockguard.h"
#include "util/systime.h"
#include "window/picture_copy.h"
#include "window/picture_source.h"
#include "window/sdl2_clipboard.h"

#include <cstdio>

SDL_Window* gWindow = nullptr;
SDL_Renderer* gRenderer = nullptr;
SDL_Surface* gSurface_icon_win = nullptr;
// Stays zero until a user event type is registered. push_window_event and handle_sdl_event both
// treat zero as having no user events.
uint32_t g_sdl2_user_event_type = 0;
// Placement of the picture inside the window. refresh_entirescreen and handle_mode_request rewrite
// it, and render_frame and the corner test read it.
int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480, SCREEN_POS_X = 0, SCREEN_POS_Y = 0;
std::unique_ptr<app_core_sdl> the_app_core;

// Does nothing before the type is registered. SDL_PushEvent queues the event, and handle_sdl_event
// later passes its code to handle_mode_request on the window thread.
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

// Registers fonts under the ids 0x80 to 0x83. setup_window_terms picks its terminals' fonts by
// these same ids.
void create_window_fonts() {
    ORBFONT::createFontShinonome16_full(0x80, 0, 0, 0);
    ORBFONT::createFontShinonome16_full(0x81, 0, 0, ORBFONT::FONT_DOUBLE_HEIGHT);
    ORBFONT::createFontShinonome16_full(0x82, 0, 0, ORBFONT::FONT_DOUBLE_WIDTH);
    ORBFONT::createFontMP12_std(0x83, 0, 0, ORBFONT::FONT_DOUBLE_HEIGHT | ORBFONT::FONT_DOUBLE_WIDTH);
}

app_core_sdl::app_core_sdl() {
    // g_lang 1 selects the English close label. The buttons sit on a 640x480 layout: close at the
    // top right, and A, B and C along the bottom 24 rows.
    bool en = ORB::g_lang == 1;
    btn_close = std::make_unique<orb_wid_button>(en ? L"[×]" : L"[閉]", ORBARD::Rect{592, 0, 48, 24});
    btn_a = std::make_unique<orb_wid_button>(L"[  A  ]", ORBARD::Rect{4, 456, 208, 24});
    btn_b = std::make_unique<orb_wid_button>(L"[  B  ]", ORBARD::Rect{216, 456, 208, 24});
    btn_c = std::make_unique<orb_wid_button>(L"[  C  ]", ORBARD::Rect{428, 456, 208, 24});
}

app_core_sdl::~app_core_sdl() {
    log.stop();
    // Buttons own textures and timers: gone before the renderer and SDL.
    btn_close.reset();
    btn_a.reset();
    btn_b.reset();
    btn_c.reset();
    // Textures belong to gRenderer, so they are destroyed before it. The renderer goes before its
    // window, and SDL_Quit comes last.
    for (SDL_Texture* t : {tex_main, tex_help, tex_ime, tex_banner})
        if (t) SDL_DestroyTexture(t);
    if (gSurface_icon_win) SDL_FreeSurface(gSurface_icon_win);
    if (gRenderer) SDL_DestroyRenderer(gRenderer);
    if (gWindow) SDL_DestroyWindow(gWindow);
    // The globals are nulled so a later refresh_entirescreen sees no renderer and returns.
    gSurface_icon_win = nullptr;
    gRenderer = nullptr;
    gWindow = nullptr;
    SDL_Quit();
}

// gRenderer must exist first. Returns false if any texture cannot be created. tex_main is TEX_W by
// TEX_H; the help, IME and banner textures are RGBA8888 at fixed sizes.
bool app_core_sdl::init_sdl() {
    auto make = [](int w, int h) {
        return SDL_CreateTexture(gRenderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    };
    // Texels in the window's own layout (alpha byte set, ignored by XRGB): the software
    // renderer then copies rows to the window with memcpy instead of masking every pixel.
    // Both layouts are what renderers keep natively.
    const Uint32 own = gWindow ? SDL_GetWindowPixelFormat(gWindow) : Uint32(SDL_PIXELFORMAT_UNKNOWN);
    // Example: a window reporting RGB888 gets RGB888. Any other format, including unknown when
    // there is no window, gets ARGB8888.
    const Uint32 layout =
        own == SDL_PIXELFORMAT_RGB888 ? Uint32(SDL_PIXELFORMAT_RGB888) : Uint32(SDL_PIXELFORMAT_ARGB8888);
    tex_main =
        SDL_CreateTexture(gRenderer, layout, SDL_TEXTUREACCESS_STREAMING, ORBWIN::TEX_W, ORBWIN::TEX_H);
    tex_help = make(640, 480);
    tex_ime = make(320, 32);
    tex_banner = make(640, 24);
    if (!tex_main || !tex_help || !tex_ime || !tex_banner) return false;
    // The picture is opaque: blending it (SDL's default for a format with alpha) would only
    // read back the window for every pixel of every frame.
    SDL_SetTextureBlendMode(tex_main, SDL_BLENDMODE_NONE);
    // Help and IME are blended so that their alpha mod can fade them. The banner keeps the blend
    // mode SDL gave it at creation.
    SDL_SetTextureBlendMode(tex_help, SDL_BLENDMODE_BLEND);
    SDL_SetTextureBlendMode(tex_ime, SDL_BLENDMODE_BLEND);
    // Text input must be on so printable keys arrive as SDL_TEXTINPUT, which the keyboard handler
    // depends on.
    SDL_StartTextInput();
    SDL_Rect r{100, 100, 100, 100};
    SDL_SetTextInputRect(&r);
    SDL_DisplayMode mode;
    // If the mode cannot be read or reports 0 Hz, _refresh_hz keeps its value; pace_frame falls
    // back to 60 when it is not positive.
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) _refresh_hz = mode.refresh_rate;
    refresh_entirescreen();
    return true;
}

// Must run after init_sdl, because each button's setup needs gRenderer.
void app_core_sdl::setup_window_terms() {
    // Gives a terminal its default colours, font id, column count and cursor mode 0, then clears
    // it and draws it once.
    auto prep = [](ORBARD::ORBTerm_M5_Console& t, uint8_t font, int cols, uint16_t fg, uint16_t bg) {
        t.set_color_default(fg, bg);
        t.set_font(font, cols);
        t.set_cursor_mode(0);
        t.clear_screen();
        t.refresh();
    };
    prep(term_help, 0x80, 39, 0xFFDF, 0x0000);
    prep(term_ports, 0x80, 39, 0xFFDF, 0x0008);
    prep(term_desc, 0x81, 39, 0xFFDF, 0x0200);
    prep(term_ime, 0x83, 0, 0x8410, 0xFFDF);
    prep(term_banner, 0x80, 80, 0xFFDF, 0xA000);
    // Its one row of text is narrower than the band: the band is red from edge to edge.
    banner_device.Lcd.fillScreen(ORBARD::RGBA::from565(0xA000));
    // After the red fill, every banner row is marked dirty so the text is drawn over the red.
    term_banner.set_dirty_all();
    term_banner.refresh();
    for (auto* b : {btn_close.get(), btn_a.get(), btn_b.get(), btn_c.get()})
        b->setup(gRenderer);
    update_help_screen();
}

// Called from init_sdl, on expose or resize, and on each mode change.
void app_core_sdl::refresh_entirescreen() {
    if (!gRenderer) return;
    Uint8 r, g, b, a;
    // The draw colour is saved and restored so other drawing keeps its colour after the black
    // clear.
    SDL_GetRenderDrawColor(gRenderer, &r, &g, &b, &a);
    SDL_RenderSetViewport(gRenderer, nullptr);
    SDL_SetRenderDrawColor(gRenderer, 0, 0, 0, 255);
    SDL_RenderClear(gRenderer);
    // The black clear is presented at once, so borders left from an earlier size or position do
    // not stay on screen.
    SDL_RenderPresent(gRenderer);
    SDL_SetRenderDrawColor(gRenderer, r, g, b, a);
    int ww = 640, wh = 480;
    if (gWindow) SDL_GetWindowSize(gWindow, &ww, &wh);
    // The placement is recomputed from the window size, the full-screen flag and the size row. The
    // viewport then limits all later drawing to the picture.
    ORBWIN::Area p = ORBWIN::fit_picture(full_screen, size_index, ww, wh);
    SCREEN_POS_X = p.x;
    SCREEN_POS_Y = p.y;
    SCREEN_WIDTH = p.w;
    SCREEN_HEIGHT = p.h;
    SDL_Rect vp{p.x, p.y, p.w, p.h};
    SDL_RenderSetViewport(gRenderer, &vp);
    _force_present = true;
    {
        // Waits on the render mutex with the limit 32. If the lock is not taken, a '!' is printed
        // and the main LCD is not marked in full.
        ORB::LockGuard lock(gMutex_Render, 32);
        if (lock.is_locked())
            ORBWIN::mark_all_rows_changed(ORBARD::M5.Lcd);
        else
            std::fputs("!", stdout);
    }
    // Marking every row makes the next render_frame copy each overlay picture in full.
    ORBWIN::mark_all_rows_changed(help_device.Lcd);
    ORBWIN::mark_all_rows_changed(ime_device.Lcd);
    ORBWIN::mark_all_rows_changed(banner_device.Lcd);
    for (auto* bt : {btn_close.get(), btn_a.get(), btn_b.get(), btn_c.get()})
        if (bt) bt->redraw(true);
}

// A size request equal to the current row is ignored. A new size sets the window size and
// re-places the picture. A method request takes any value, but render_frame converts rows only for
// methods 0 to 3.
void app_core_sdl::handle_mode_request(int32_t code) {
    ORBWIN::ModeRequest req = ORBWIN::decode_mode_request(code);
    if (req.kind == ORBWIN::ModeRequest::size) {
        if (req.value == size_index) return;
        size_index = req.value;
        ORBWIN::Size s = ORBWIN::size_of_row(size_index);
        SCREEN_WIDTH = s.w;
        SCREEN_HEIGHT = s.h;
        if (gWindow) SDL_SetWindowSize(gWindow, s.w, s.h);
        refresh_entirescreen();
    } else if (req.kind == ORBWIN::ModeRequest::method) {
        draw_method = req.value;
        refresh_entirescreen();
    }
}

// Only pointer events reach the buttons. They are tried in the order close, A, B, C, and the first
// whose update claims the event takes it, even before a click finishes. Result 2 sets the matching
// M5 long-press flag, and any other nonzero result sets its press flag. The close button sets
// g_quit_sdl_loop instead. The result is cleared so each click is reported once.
bool app_core_sdl::buttons_take(SDL_Event& e) {
    switch (e.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        break;
    default:
        return false;
    }
    struct {
        orb_wid_button* b;
        std::atomic<uint8_t>* click;
        std::atomic<uint8_t>* hold;
    } all[] = {{btn_close.get(), nullptr, nullptr},
               {btn_a.get(), &ORBARD::M5.btnA_pressed, &ORBARD::M5.btnA_long},
               {btn_b.get(), &ORBARD::M5.btnB_pressed, &ORBARD::M5.btnB_long},
               {btn_c.get(), &ORBARD::M5.btnC_pressed, &ORBARD::M5.btnC_long}};
    for (auto& x : all) {
        if (!x.b->update(e)) continue;
        if (x.b->result) {
            if (!x.click)
                g_quit_sdl_loop = 1;
            else
                (x.b->result == 2 ? *x.hold : *x.click) = 1;
            x.b->result = 0;
        }
        return true;
    }
    return false;
}

void app_core_sdl::handle_sdl_event(SDL_Event& e) {
    if (e.type == SDL_QUIT) {
        g_quit_sdl_loop = 1;
        return;
    }
    // The nonzero check keeps an unregistered type of 0 from matching any event.
    if (g_sdl2_user_event_type && e.type == g_sdl2_user_event_type) {
        handle_mode_request(e.user.code);
        return;
    }
    switch (e.type) {
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Exposure or resize means the window is visible, and the picture's placement must be
            // recomputed.
            hidden = 0;
            refresh_entirescreen();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused = 1;
            SDL_DisableScreenSaver();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            focused = 0;
            if (dim_count >= 0) dim_count = 4; // -1 while exiting stays
            SDL_EnableScreenSaver();
            break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            hidden = 1;
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
            hidden = 0;
            break;
        }
        return;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
        // Buttons are only tried while focused. Otherwise, or when no button claims the event, it
        // becomes codes in the_keyboard_sdl2 in picture coordinates.
        if (focused && buttons_take(e)) return;
        int ww = 640, wh = 480;
        if (gWindow) SDL_GetWindowSize(gWindow, &ww, &wh);
        _mouse.handle_event(e, area(), ww, wh, ORBCUI::the_keyboard_sdl2);
        if (e.type == SDL_MOUSEMOTION && focused) {
            // The help overlay opens when the pointer enters the top-left corner, unless it is
            // already shown (1) or hover-opened (2). Leaving the corner fades only the
            // hover-opened one. Example: a width of 640 gives a 32-pixel limit.
            bool corner = e.motion.x < SCREEN_WIDTH / 20 && e.motion.y < SCREEN_WIDTH / 20;
            if (corner && help_overlay != 1 && help_overlay != 2) {
                help_overlay = 2;
                _force_present = true;
            } else if (!corner && help_overlay == 2) {
                start_help_fade();
            }
        }
        return;
    }
    case SDL_TEXTEDITING:
        show_ime(e.edit.text, true);
        return;
    case SDL_TEXTINPUT:
        // While Alt is held, the text goes to altgr_text and never reaches the keyboard queue.
        if (alt_held) {
            altgr_text(e);
            return;
        }
        // The IME strip shows only text the keyboard queue actually took.
        if (ORBCUI::the_keyboard_sdl2.handle_event(e)) show_ime(e.text.text, false);
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        handle_key(e);
        return;
    case SDL_DROPFILE:
        if (e.drop.file) {
            ORB::the_file_drop.new_drop(e.drop.file);
            // SDL allocated the dropped path, so it is freed with SDL_free once new_drop returns.
            SDL_free(e.drop.file);
        }
        return;
    default:
        return;
    }
}

// Copies only the changed rows of an overlay picture into its texture. The lock covers rows y0 to
// y1, and the returned pointer is moved back by y0 rows so copy_rows_1to1 can address rows by
// picture index. Example: y0 10 and pitch 2560 give base = px − 25600.
void app_core_sdl::copy_overlay(ORBARD::M5Stack& dev, SDL_Texture* tex) {
    auto& lcd = dev.Lcd;
    uint8_t flags[480];
    int y0, y1;
    ORBWIN::take_changed_rows(lcd, flags, y0, y1);
    if (y0 < 0) return;
    SDL_Rect r{0, y0, lcd.get_width(), y1 - y0 + 1};
    void* px = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(tex, &r, &px, &pitch) != 0) return;
    auto* base = static_cast<uint8_t*>(px) - ptrdiff_t(y0) * pitch;
    ORBWIN::copy_rows_1to1(reinterpret_cast<const uint8_t*>(lcd.get_pixels()), flags, lcd.get_width(),
                           lcd.get_height(), base, pitch);
    SDL_UnlockTexture(tex);
}

// Returns 0 when unfocused, since overlays and buttons are drawn only while focused.
uint64_t app_core_sdl::overlay_look() const {
    if (!focused) return 0;
    // FNV-1a over every value that changes what an overlay or button shows.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](int v) { h = (h ^ uint64_t(uint32_t(v))) * 1099511628211ull; };
    mix(help_overlay);
    // The IME mode counts only while text is pending, so a leftover mode after ime_len reaches 0
    // does not force a frame.
    mix(ime_len > 0 ? ime_overlay : 0);
    mix(ime_len);
    for (auto* b : {btn_close.get(), btn_a.get(), btn_b.get(), btn_c.get()}) {
        mix(b->hover.load());
        mix(b->fade.load());
        mix(b->state.load());
        mix(b->dirty);
    }
    return h;
}

// Returns the brightness in use, whether or not a frame was presented.
int app_core_sdl::render_frame() {
    static const SDL_Rect kSrc[4] = {
        {0, 0, 1280, 960}, {0, 0, 640, 960}, {0, 0, 640, 480}, {0, 0, 1280, 960}};
    // The window's own terminals draw into their pictures first.
    for (auto* t : {&term_help, &term_ports, &term_desc, &term_ime, &term_banner})
        t->refresh();
    bool changed = false;
    // While the app is busy the main picture is not copied. A frame is still presented when
    // brightness or an overlay changes.
    if (!g_app_busy) {
        ORB::LockGuard lock(gMutex_Render, 32);
        if (lock.is_locked()) {
            auto& lcd = ORBARD::M5.Lcd;
            uint8_t flags[ORBWIN::PIC_H];
            int t0, t1;
            // Filtered scaling would blend the edges of moved runs: blurry keeps rows in place
            // unless it shows the picture at its own size.
            const bool moves =
                draw_method != 2 || (SCREEN_WIDTH == ORBWIN::PIC_W && SCREEN_HEIGHT == ORBWIN::PIC_H);
            // take fills flags and the row span t0 to t1 (t0 below 0 when there are no rows to
            // convert) and reports whether anything changed.
            changed = tex_rows.take(lcd, flags, t0, t1, moves);
            // Drawing methods outside 0 to 3 convert no rows.
            if (t0 >= 0 && (draw_method >= 0 && draw_method <= 3)) {
                // Lock only the span of rows to convert: a streaming texture uploads what is locked.
                int scale = draw_method == 2 ? 1 : 2;
                SDL_Rect r{0, t0 * scale, ORBWIN::TEX_W, (t1 - t0 + 1) * scale};
                void* pixels = nullptr;
                int pitch = 0;
                if (SDL_LockTexture(tex_main, &r, &pixels, &pitch) == 0) {
                    // As in copy_overlay, the pointer is moved back so rows are addressed from
                    // texture row 0, with picture row t at texture row t*scale. Example: t0 5,
                    // scale 2 and pitch 5120 give base = pixels − 51200.
                    auto* base = static_cast<uint8_t*>(pixels) - ptrdiff_t(t0) * scale * pitch;
                    ORBWIN::copy_changed_rows(reinterpret_cast<const uint8_t*>(lcd.get_pixels()), flags,
                                              lcd.get_width(), lcd.get_height(), base, pitch, draw_method,
                                              tex_rows.map());
                    SDL_UnlockTexture(tex_main);
                } else {
                    tex_rows.reset();
                }
            }
        } else {
            // When the lock times out, a '!' is printed and the texture keeps the previous
            // picture.
            std::fputs("!", stdout);
            std::fflush(stdout);
        }
    }
    // Unsigned subtraction keeps the busy time right across a wrap of the tick counter.
    uint32_t busy_ms = g_app_busy ? ORBSYS::u32GetTick_ms() - g_app_busy_tick : 0;
    int b = ORBWIN::frame_brightness(focused, dim_count, exit_count, busy_ms);
    if (focused && dim_count > 0) --dim_count;

    bool help_dirty = false, ime_dirty = false;
    // These loops only test whether rows changed; copy_overlay does the copying later.
    for (int y = 0; y < 480; ++y)
        help_dirty = help_dirty || help_device.Lcd.is_row_changed(y);
    for (int y = 0; y < 32; ++y)
        ime_dirty = ime_dirty || ime_device.Lcd.is_row_changed(y);
    bool overlay_change = focused && ((help_overlay != 0 && help_dirty) || (ime_overlay != 0 && ime_dirty));
    // Nothing new to show: presenting the same frame again would only burn processor time.
    // A frame that still shows an overlay is not "nothing new": the clean one must follow.
    const uint64_t look = overlay_look();
    if (!changed && b == _last_brightness && !_force_present && !overlay_change && look == _overlay_look)
        return b;
    _last_brightness = b;
    _force_present = false;

    SDL_SetRenderTarget(gRenderer, nullptr);
    // In full screen with the picture offset, the borders are cleared black on every frame before
    // the viewport is set again.
    if (full_screen && (SCREEN_POS_X || SCREEN_POS_Y)) {
        Uint8 r, g, bl, a;
        SDL_GetRenderDrawColor(gRenderer, &r, &g, &bl, &a);
        SDL_RenderSetViewport(gRenderer, nullptr);
        SDL_SetRenderDrawColor(gRenderer, 0, 0, 0, 255);
        SDL_RenderClear(gRenderer);
        SDL_SetRenderDrawColor(gRenderer, r, g, bl, a);
        SDL_Rect vp{SCREEN_POS_X, SCREEN_POS_Y, SCREEN_WIDTH, SCREEN_HEIGHT};
        SDL_RenderSetViewport(gRenderer, &vp);
    }
    SDL_Rect dst{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    // Brightness becomes a grey colour mod: 255 shows the picture as it is, and lower values
    // darken it.
    SDL_SetTextureColorMod(tex_main, Uint8(b), Uint8(b), Uint8(b));
    // Only the blurry method (2) uses linear filtering.
    SDL_SetTextureScaleMode(tex_main, draw_method == 2 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    {
        // The picture's rows in runs of consecutive texture rows, each scaled to its place.
        const SDL_Rect whole = kSrc[draw_method & 3];
        // Texture rows per picture row, taken from the source height of the current method.
        const int scale = whole.h / ORBWIN::PIC_H;
        for (const auto& run : tex_rows.runs()) {
            SDL_Rect s{0, run.t * scale, whole.w, run.n * scale};
            // Both edges of a run are computed with integer division from its start and end, so
            // neighbouring runs meet with no gap. Example: with 240 picture rows on a 720-high
            // screen, a run at y 10 of 5 rows covers 30 to 45.
            int ya = run.y * SCREEN_HEIGHT / ORBWIN::PIC_H,
                yb = (run.y + run.n) * SCREEN_HEIGHT / ORBWIN::PIC_H;
            SDL_Rect d{0, ya, SCREEN_WIDTH, yb - ya};
            // Runs that round down to zero height are skipped.
            if (d.h > 0) SDL_RenderCopy(gRenderer, tex_main, &s, &d);
        }
    }
    if (banner_on) {
        copy_overlay(banner_device, tex_banner);
        // The banner takes 24 of 480 rows, scaled to the screen height: 720 gives 36.
        SDL_Rect bdst{0, 0, SCREEN_WIDTH, 24 * SCREEN_HEIGHT / 480};
        SDL_RenderCopy(gRenderer, tex_banner, nullptr, &bdst);
    }

    if (focused) {
        bool fades = g_enable_fade_effect != 0;
        if (help_overlay != 0) {
            copy_overlay(help_device, tex_help);
            // A positive help_overlay draws at alpha 192. A negative one is a fade that counts up
            // to 0 at 24 per step, so −8 gives 192 and −1 gives 24. Without fades the overlay is
            // opaque.
            int alpha = !fades ? 255 : help_overlay > 0 ? 192 : -24 * help_overlay;
            SDL_SetTextureAlphaMod(tex_help, Uint8(alpha));
            SDL_RenderCopy(gRenderer, tex_help, nullptr, &dst);
            if (help_overlay < 0) ++help_overlay;
        }
        if (ime_overlay != 0 && ime_len > 0) {
            copy_overlay(ime_device, tex_ime);
            // The IME strip fades at 6 per step. When the count reaches 0, ime_len is cleared,
            // which hides the strip and drops it from overlay_look.
            int alpha = !fades ? 255 : ime_overlay > 0 ? 192 : -6 * ime_overlay;
            SDL_SetTextureAlphaMod(tex_ime, Uint8(alpha));
            // A single pending character shows only the first 16 pixels; otherwise the whole
            // 320-pixel strip is shown.
            SDL_Rect isrc{0, 0, ime_len == 1 ? 16 : 320, 32};
            SDL_Rect idst{0, 0, isrc.w, 32};
            SDL_RenderCopy(gRenderer, tex_ime, &isrc, &idst);
            if (ime_overlay < 0 && ++ime_overlay == 0) ime_len = 0;
        }
        // Buttons are drawn last, so they sit over the overlays.
        for (auto* bt : {btn_a.get(), btn_b.get(), btn_c.get(), btn_close.get()})
            bt->render_sdl(gRenderer);
    }
    SDL_RenderPresent(gRenderer);
    // The look is stored only after presenting, so a skipped frame cannot hide a later change.
    _overlay_look = look;
    ++presented;
    return b;
}

// SDL's cursor calls belong to the window thread; only a flip is applied.
void app_core_sdl::apply_cursor_request() {
    // SDL is called only when the wanted state differs from the last state applied.
    int want = g_hide_cursor.load() ? 0 : 1;
    if (want == cursor_shown) return;
    cursor_shown = want;
    SDL_ShowCursor(want ? SDL_ENABLE : SDL_DISABLE);
}

// Keep to the display refresh even when presenting does not wait for it (software
// renderer, Xvfb, remote desktops): a spinning window loop would eat a core.
void app_core_sdl::pace_frame(uint32_t frame_start_ms) {
    // Example: 60 Hz gives 16 ms and 144 Hz gives 6 ms. When a frame already took the whole
    // period, there is no wait.
    uint32_t period = uint32_t(1000 / (_refresh_hz > 0 ? _refresh_hz : 60));
    uint32_t spent = ORBSYS::u32GetTick_ms() - frame_start_ms;
    if (spent < period) SDL_Delay(period - spent);
}

void app_core_sdl::loop() {
    // At least one pass, so a quit that came during start-up still says "exiting" and fades.
    do {
        uint32_t start = ORBSYS::u32GetTick_ms();
        // When serial2_watch reports a change, the help screen and the lost-port banner are
        // redrawn. A change of Serial2's handle alone redraws only the help screen.
        if (ORB::serial2_watch(start)) {
            update_help_screen();
            update_lost_banner();
        }
        if (Serial2.handle.load() != _last_port_handle) update_help_screen();
        apply_cursor_request();
        ORB::the_clip.publish();
        SDL_Event e;
        // Every queued event is handled before drawing.
        while (SDL_PollEvent(&e))
            handle_sdl_event(e);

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
            // Without drawing, the pass is stretched to about 15 ms since the previous one: 5 ms
            // elapsed waits 10. A negative difference waits the full 15, and 15 ms or more waits
            // nothing.
            uint32_t el = ORBSYS::u32GetTick_ms() - last_frame_tick;
            if (el <= 14)
                SDL_Delay(15 - el);
            else if (int32_t(el) < 0)
                SDL_Delay(15);
        }
        last_frame_tick = ORBSYS::u32GetTick_ms();

        // exit_count −1 marks normal running. On a quit request, 'exiting' is printed. With fades
        // on, a 32-pass countdown starts; otherwise the loop returns at once.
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
        // During the fade, each pass prints a dot, and the loop returns when the count reaches 0.
        ORBTERM::con_screen() << ".";
        ORBTERM::con_screen().refresh();
        if (exit_count > 0) --exit_count;
        if (exit_count == 0) return;
    } while (!g_quit_sdl_loop || exit_count > 0);
}
