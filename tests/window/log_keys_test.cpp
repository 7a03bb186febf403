// Alt+L starts and stops the serial log; Shift+Alt+L opens its folder.
#include "window_fixture.h"

#include "firmware/cwd.h"
#include "firmware/file.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

TEST_F(WindowTest, AltLStartsAndStopsTheLog) {
    orbtest::TempDir dir;
    // Points the log folder at the temporary folder so the log file's place can be checked; it is
    // cleared again at the end.
    ORB::the_cwd._dir_log.clear();
    ORB::the_cwd._dir_log << dir.str().c_str();
    std::mutex m;
    std::vector<std::string> opened;
    // Records each path the program asks the shell to open, under the mutex because the opens run
    // on their own threads.
    ORB::set_shell_runner([&](const char*, const char* arg) {
        std::lock_guard<std::mutex> g(m);
        opened.push_back(arg);
    });

    push(key(SDL_KEYUP, SDLK_l, KMOD_LALT));
    ASSERT_TRUE(core->log.on());
    EXPECT_TRUE(std::filesystem::exists(core->log.path()));
    EXPECT_EQ(std::filesystem::path(core->log.path()).parent_path(), dir.path());
    // The port terminal carries the recording marker only while the log is on.
    EXPECT_NE(ORB::term_text_utf8(core->term_ports, 4096).find("(記録中)"), std::string::npos);

    push(key(SDL_KEYUP, SDLK_l, KMOD_LALT));
    EXPECT_FALSE(core->log.on());
    EXPECT_EQ(ORB::term_text_utf8(core->term_ports, 4096).find("(記録中)"), std::string::npos);

    push(key(SDL_KEYUP, SDLK_l, KMOD_LALT | KMOD_LSHIFT));
    EXPECT_FALSE(core->log.on());
    // The log file after the 100 ms pause, the folder at once (each on its own thread).
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> g(m);
            if (opened.size() == 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(opened.size(), 2u);
    // The two threads may finish in either order. Once sorted, the folder comes before the file
    // whose path begins with it.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened[0], dir.str());
    EXPECT_EQ(opened[1], core->log.path());
    // Clears the recorder and the log folder set above.
    ORB::set_shell_runner(nullptr);
    ORB::the_cwd._dir_log.clear();
}
