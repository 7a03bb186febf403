// The serial log of the real program: a pseudo-terminal stands in for the module.
#include "tests/support/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace orbtest;

namespace {
const std::string kBin = std::string(ORB_BIN_DIR) + "/orbbench";
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct Pty {
    int fd = posix_openpt(O_RDWR | O_NOCTTY);
    Pty() {
        // If grant or unlock fails, the fd is closed and set to -1, which the ASSERT_GE in the
        // test catches.
        if (fd >= 0 && (grantpt(fd) != 0 || unlockpt(fd) != 0)) {
            close(fd);
            fd = -1;
        }
    }
    ~Pty() {
        if (fd >= 0) close(fd);
    }
    std::string name() const { return fd >= 0 ? std::string(ptsname(fd)).substr(5) : ""; } // "pts/N"
    // Collects what arrives during ms milliseconds with 20 ms non-blocking reads. It always waits
    // the full time, so it gets everything sent in that span.
    std::string read_some(int ms) {
        std::string got;
        fcntl(fd, F_SETFL, O_NONBLOCK);
        for (int i = 0; i < ms / 20; ++i) {
            char b[256];
            ssize_t n = read(fd, b, sizeof b);
            if (n > 0) got.append(b, size_t(n));
            sleep_ms(20);
        }
        return got;
    }
};
} // namespace

TEST(SerialLogEndToEnd, ReceivedAsIsSentFramed) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    Pty pty;
    ASSERT_GE(pty.fd, 0);
    TempDir tmp;
    std::filesystem::create_directory(tmp.path() / "log"); // the log folder beside the launch folder
    std::string out = tmp.str() + "/out.txt";
    // Started through sh so that the working folder is tmp, where the log folder was made.
    Child app(
        {"/bin/sh", "-c", "cd '" + tmp.str() + "' && exec '" + kBin + "' -E 0 -x 0 -y 0 -d " + pty.name()},
        {"DISPLAY=" + x.display()}, out);
    std::string env = "export DISPLAY=" + x.display() + "; ";
    std::string win = run_capture(env + "timeout 10 xdotool search --sync --name 'ORBWAVE BENCH' | head -1");
    ASSERT_FALSE(win.empty());
    run_capture(env + "xdotool windowfocus --sync " + win);
    sleep_ms(300);
    // Holds Alt around the key with short gaps so the window sees it as held, then waits 300 ms
    // for the action.
    auto alt = [&](const std::string& k) {
        run_capture(env + "xdotool keydown alt sleep 0.05 key " + k + " sleep 0.05 keyup alt");
        sleep_ms(300);
    };
    alt("1"); // open the first listed port: the pseudo-terminal
    alt("l"); // start the log
    ASSERT_EQ(write(pty.fd, "hello\r\n", 7), 7);
    sleep_ms(300);
    alt("i"); // "+ + +" to the module, 400 ms apart
    EXPECT_EQ(pty.read_some(1200), "+++");
    alt("l"); // stop

    // Reads whatever file the log folder holds, since the program picks its name.
    std::string log;
    for (auto& e : std::filesystem::directory_iterator(tmp.path() / "log"))
        log = read_text(e.path().string());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.rfind("[", 0), 0u);
    auto body = log.find("]\r\n");
    ASSERT_NE(body, std::string::npos);
    // After the bracketed header line, the received text appears as it was sent, and each '+' the
    // program sent is framed on its own.
    EXPECT_EQ(log.substr(body + 3), "hello\r\n\xAB+\xBB\xAB+\xBB\xAB+\xBB");

    alt("q");
    EXPECT_EQ(app.wait(3000), 0);
}
