/*
 * Holds the two clipboard paths between the system clipboard and the screens. Paste: text from SDL
 * or a test hook is checked into whole UTF-8 characters in a bounded byte queue under _lock, then
 * moved into the key queue as room allows. Copy: an Alt+C request flag is served at the end of an
 * application pass by rendering the main terminal into limited UTF-8. The text then goes either to
 * the test hook or, under _copy_lock, into a waiting slot that publish hands to SDL on the window
 * thread.
 */
#include "window/sdl2_clipboard.h"

#include "core/appdefs.h"
#include "term/console.h"
#include "util/utf8.h"
#include "window/sdl2_keyb.h"

#include <SDL2/SDL.h>

namespace ORB {

orb_clipboard the_clip;

namespace {
using ORBUTILS::utf8_is_continuation;
using ORBUTILS::utf8_length;

// A sink that keeps UTF-8 up to a byte limit, never cutting a character.
class Utf8Sink final : public IStreamOut {
  public:
    explicit Utf8Sink(size_t limit) : _limit(limit) {}
    IStreamOut& operator()(char c) override {
        add(&c, 1);
        return *this;
    }
    IStreamOut& write_w(wchar_t w) override {
        char b[4];
        int n = ORBUTILS::utf8_encode(uint32_t(w), b);
        add(b, size_t(n));
        return *this;
    }
    std::string text;

  private:
    void add(const char* p, size_t n) {
        // Once one character fails to fit, the sink stays full, so the text always ends at the
        // first character that was too long.
        if (_full || text.size() + n > _limit) {
            _full = true; // later, shorter characters must not jump the gap
            return;
        }
        text.append(p, n);
    }
    size_t _limit;
    bool _full = false;
};
} // namespace

std::string term_text_utf8(const ORBTERM::ITerm& t, size_t limit) {
    // One byte is kept back for a terminator, so a limit of 3072 keeps at most 3071 bytes. A limit
    // of 0 keeps nothing.
    Utf8Sink s(limit ? limit - 1 : 0);
    t >> s;
    return std::move(s.text);
}

void orb_clipboard::_copy::copy_to_clip(const char* utf8) {
    if (c.set_text) {
        c.set_text(utf8);
    } else {
        std::lock_guard<std::mutex> g(c._copy_lock);
        c._copy_text = utf8;
        c._copy_waiting = true;
    }
    // The request is cleared on both paths, so each Alt+C copies once.
    c.copy_request = 0;
}

void orb_clipboard::publish() {
    std::string text;
    {
        std::lock_guard<std::mutex> g(_copy_lock);
        // The text is taken under the lock but handed to SDL after the lock is released, so the
        // other thread never waits on SDL.
        if (!_copy_waiting) return;
        _copy_waiting = false;
        text.swap(_copy_text);
    }
    SDL_SetClipboardText(text.c_str());
}

void orb_clipboard::drop_front_char() {
    if (_q.empty()) return;
    _q.pop_front();
    // The continuation bytes after the dropped lead byte go with it, so the queue always starts on
    // a whole character.
    while (!_q.empty() && utf8_is_continuation(_q.front()))
        _q.pop_front();
}

void orb_clipboard::paste_text(const std::string& utf8) {
    std::lock_guard<std::mutex> g(_lock);
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        int len = utf8_length(p[i]);
        // Malformed sequences and stray continuation bytes are skipped: only whole
        // characters reach the screens.
        bool ok = !utf8_is_continuation(p[i]) && i + size_t(len) <= n;
        for (int k = 1; ok && k < len; ++k)
            ok = utf8_is_continuation(p[i + size_t(k)]);
        if (!ok) {
            ++i;
            continue;
        }
        // The oldest whole characters are dropped until the new character fits, so a full queue
        // keeps the most recent text.
        while (size_t(_q.capacity() - _q.size()) < size_t(len))
            drop_front_char();
        for (int k = 0; k < len; ++k)
            _q.push(p[i + size_t(k)]);
        i += size_t(len);
    }
}

void orb_clipboard::_paste::past_from_clip() {
    std::string text;
    if (c.get_text) {
        text = c.get_text();
    } else if (SDL_HasClipboardText()) {
        if (char* t = SDL_GetClipboardText()) {
            text = t;
            SDL_free(t);
        }
    }
    if (!text.empty()) c.paste_text(text);
}

void orb_clipboard::_paste::move_to(ORBCUI::KeyInput& keys) {
    std::lock_guard<std::mutex> g(c._lock);
    while (!c._q.empty()) {
        int len = utf8_length(c._q.front());
        // A character that does not fit stops the move, and the rest stays queued for the next
        // pass.
        if (int(keys.capacity()) - int(keys.size()) < len) break; // the rest waits for room
        for (int k = 0; k < len && !c._q.empty(); ++k) {
            keys.push(c._q.front());
            c._q.pop_front();
        }
    }
}

size_t orb_clipboard::_paste::pending() {
    std::lock_guard<std::mutex> g(c._lock);
    return c._q.size();
}

} // namespace ORB

void s_check_clipboard() {
    ORB::the_clip.paste.move_to(ORBCUI::the_keyboard_sdl2);
    if (!ORB::the_clip.copy_request) return;
    ORB::APP_DEF* app = ORB::the_app.current();
    // Without a screen or terminal, copy_request stays set, so the copy is tried again on the next
    // pass.
    if (!app || !app->main_term) return; // stays pending until a screen can serve it
    std::string text = ORB::term_text_utf8(*app->main_term, ORB::orb_clipboard::COPY_LIMIT);
    ORB::the_clip.copy.copy_to_clip(text.c_str());
}
