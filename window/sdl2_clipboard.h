// The clipboard: Alt+C copies the current screen's main terminal, Alt+V pastes through
// the key queue. Pasted text moves in whole UTF-8 characters, so a character is never cut.
#pragma once
#include "core/keyinput.h"
#include "util/queue.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace ORBTERM {
class ITerm;
}

namespace ORB {

class orb_clipboard {
  public:
    static constexpr uint16_t PASTE_CAPACITY = 2048;
    static constexpr size_t COPY_LIMIT = 3072; // bytes of the copy buffer, terminator included

    // The system clipboard; tests replace it.
    std::function<void(const char*)> set_text = nullptr;
    std::function<std::string()> get_text = nullptr;

    std::atomic<uint8_t> copy_request{0};

    struct _copy {
        orb_clipboard& c;
        // Hands the text to the system clipboard and clears the request. SDL's clipboard
        // belongs to the window thread: from elsewhere the text waits for publish().
        void copy_to_clip(const char* utf8);
    } copy{*this};
    // Window thread: puts a waiting copy on the system clipboard.
    void publish();
    struct _paste {
        orb_clipboard& c;
        // Appends the clipboard text; when the queue is full its oldest characters go.
        void past_from_clip();
        // Moves whole characters into `keys` while they fit without dropping anything.
        void move_to(ORBCUI::KeyInput& keys);
        size_t pending();
    } paste{*this};

    // Appends `utf8` to the paste queue in whole characters.
    void paste_text(const std::string& utf8);

  private:
    void drop_front_char(); // caller holds _lock
    std::mutex _lock;
    std::mutex _copy_lock;
    std::string _copy_text;
    bool _copy_waiting = false;
    ORBUTILS::FixedQueue<uint8_t, false> _q{PASTE_CAPACITY};
};

extern orb_clipboard the_clip;

// The text of a terminal as UTF-8, rows joined by CR LF, cut to fit `limit - 1` bytes
// without splitting a character.
std::string term_text_utf8(const ORBTERM::ITerm& t, size_t limit);

} // namespace ORB

// End of every application pass: pasted text into the key queue, then a pending copy.
void s_check_clipboard();
