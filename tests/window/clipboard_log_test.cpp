// Clipboard service and serial log.
#include "core/appdefs.h"
#include "term/m5_console.h"
#include "tests/support/test_support.h"
#include "util/systime.h"
#include "window/sdl2_clipboard.h"
#include "window/sdl2_keyb.h"
#include "window/serial_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {
// Drains the queue in order: get_a_byte returns -1 once it is empty, so the vector holds every
// queued byte.
std::vector<int> take(ORBCUI::KeyInput& k) {
    std::vector<int> v;
    for (int c; (c = k.get_a_byte()) != -1;)
        v.push_back(c);
    return v;
}
// Reads the whole file as raw bytes, so the framing bytes and CR LF compare exactly.
std::string read_all(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
} // namespace

TEST(Clipboard, PasteDeliversWholeCharacters) {
    ORB::orb_clipboard clip;
    // A capacity of 4 takes "a" (1 byte) plus the 3 UTF-8 bytes of "あ" exactly, so "b" stays
    // pending in the clipboard.
    ORBCUI::KeyInput keys(4);
    clip.paste_text("aあb");
    clip.paste.move_to(keys); // room for 4: "a" and all of "あ"
    EXPECT_EQ(take(keys), (std::vector<int>{'a', 0xE3, 0x81, 0x82}));
    keys.push('z');
    keys.push('z');
    clip.paste_text("い"); // 3 bytes wait behind "b" until they fit whole
    // After the two 'z' only 2 slots are free: "b" takes one, and the three-byte "い" does not fit
    // in the last one, so it keeps waiting.
    clip.paste.move_to(keys);
    EXPECT_EQ(take(keys), (std::vector<int>{'z', 'z', 'b'}));
    // With the queue drained, all 3 bytes fit at once and nothing stays pending.
    clip.paste.move_to(keys);
    EXPECT_EQ(take(keys), (std::vector<int>{0xE3, 0x81, 0x84}));
    EXPECT_EQ(clip.paste.pending(), 0u);
}

TEST(Clipboard, FullPasteQueueDropsOldestWholeCharacters) {
    ORB::orb_clipboard clip;
    std::string text = "x";
    // Builds "x" followed by kana until the text is longer than PASTE_CAPACITY, so the first paste
    // alone overflows the queue.
    while (text.size() < ORB::orb_clipboard::PASTE_CAPACITY + 1)
        text += "あ";
    clip.paste_text(text);                             // 1 + 683 * 3 bytes: "x" and the first kana go
    clip.paste_text(std::string("\x81\xE3", 2) + "q"); // a stray tail and a cut head are skipped
    ORBCUI::KeyInput keys(4096);
    clip.paste.move_to(keys);
    std::vector<int> got = take(keys);
    ASSERT_FALSE(got.empty());
    // What survives starts on the first byte of a whole kana, never on "x" or on a continuation
    // byte.
    EXPECT_EQ(got.front(), 0xE3);
    EXPECT_EQ(got.back(), 'q');
    // Everything before the final 'q' must be whole three-byte kana, so nothing of the skipped
    // bytes of the second paste is left.
    EXPECT_EQ((got.size() - 1) % 3, 0u);
}

TEST(Clipboard, CopyTakesTheMainTerminalOfTheScreen) {
    ORBARD::M5Stack dev(640, 48);
    ORBARD::ORBTerm_M5_Console term(80, 2, {0, 0, 640, 48}, &dev);
    ORB::IStreamOut& t = term;
    t << "Hello あ\r\nrow2";
    // Rows come back joined by CR LF, with the trailing blanks of each 80-column row dropped.
    EXPECT_EQ(ORB::term_text_utf8(term, 3072), "Hello あ\r\nrow2");
    EXPECT_EQ(ORB::term_text_utf8(term, 9), "Hello "); // "あ" would not fit whole with the terminator

    std::string got;
    // Captures the copied text in a string instead of sending it to the system clipboard.
    ORB::the_clip.set_text = [&](const char* s) { got = s; };
    ORB::the_clip.copy_request = 1;
    s_check_clipboard(); // no screen: the request waits
    EXPECT_EQ(ORB::the_clip.copy_request, 1);
    // An empty APP_DEF subclass is enough to give the copy a screen whose main terminal it reads.
    struct Screen : ORB::APP_DEF {};
    auto* s = ORB::the_app.new_app<Screen>();
    s->main_term = &term;
    s_check_clipboard();
    EXPECT_EQ(ORB::the_clip.copy_request, 0);
    EXPECT_EQ(got, "Hello あ\r\nrow2");
    // Clearing the app and the set_text hook keeps these globals from carrying over into later
    // tests.
    ORB::the_app.destroy();
    ORB::the_clip.set_text = nullptr;
}

TEST(SerialLog, FramesSentBlocksAndAppendsWithinTheSameSecond) {
    orbtest::TempDir dir;
    ORBSYS::OrbLocalTime t;
    t.year = 2024, t.month = 1, t.day = 31, t.hour = 23, t.minute = 59, t.second = 59;
    ORBWIN::SerialLog log;
    // The file name is built from the start time, as the expected path below shows.
    ASSERT_EQ(log.start(dir.str(), t), ORBWIN::SerialLog::Start::ok);
    EXPECT_EQ(log.path(), dir.str() + "/orbbench_20240131-235959.log");
    // Received bytes are written as they come, with no framing.
    log.append_received('O');
    log.append_received('K');
    const uint8_t sent[] = {'+', 0xAB};
    // A sent block is wrapped between 0xAB and 0xBB, and an 0xAB inside the block is written
    // unchanged.
    log.append_sent(sent, 2);
    log.stop();
    log.append_received('x'); // not recording: dropped
    // A restart in the same second gets the same file name, so it appends and writes a second
    // timestamp header.
    ASSERT_EQ(log.start(dir.str(), t), ORBWIN::SerialLog::Start::ok);
    log.append_received('!');
    log.stop();
    EXPECT_EQ(read_all(log.path()),
              std::string("[20240131-235959]\r\nOK\xAB+\xAB\xBB[20240131-235959]\r\n!"));

    // An empty folder gives no_dir, and a folder that does not exist gives open_failed. Neither
    // failed start turns recording on.
    EXPECT_EQ(log.start("", t), ORBWIN::SerialLog::Start::no_dir);
    EXPECT_EQ(log.start(dir.str() + "/missing", t), ORBWIN::SerialLog::Start::open_failed);
    EXPECT_FALSE(log.on());
}

TEST(SerialLog, StopNeverRacesAnAppend) {
    orbtest::TempDir dir;
    ORBSYS::OrbLocalTime t;
    // The file name read below expects 000000 for the time, so the unset fields count as zero.
    t.year = 2024, t.month = 2, t.day = 1;
    ORBWIN::SerialLog log;
    std::atomic<bool> done{false};
    // The writer appends without pause while the main thread starts and stops the log 200 times.
    std::thread writer([&] {
        const uint8_t block[] = {'a', 'b', 'c'};
        while (!done) {
            log.append_received('r');
            log.append_sent(block, 3);
        }
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(log.start(dir.str(), t), ORBWIN::SerialLog::Start::ok);
        log.stop();
    }
    done = true;
    writer.join();
    // Every sent block in the file is whole: 0xAB "abc" 0xBB.
    std::string s = read_all(dir.str() + "/orbbench_20240201-000000.log");
    // Each 0xAB start marker must be followed by the whole block and its end marker, so a stop
    // never splits a block.
    for (size_t i = s.find('\xAB'); i != std::string::npos; i = s.find('\xAB', i + 1))
        EXPECT_EQ(s.substr(i, 5), "\xAB"
                                  "abc\xBB");
}
