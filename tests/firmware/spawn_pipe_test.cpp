// The child pipe: lines, pieces of long lines, exit status, a child never held up by the
// reader, a background child holding the pipe, and closing a child that still runs.
#include "firmware/spawn_pipe.h"

#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Pumps like the screen does until the output has ended; returns the lines.
std::vector<std::string> run(ORB::OrbSpawnPipe& p, int limit_ms = 5000) {
    std::vector<std::string> lines;
    auto t0 = std::chrono::steady_clock::now();
    // Drains every buffered line after each pump, so lines read by the pump that ends the output
    // are still collected before finished() stops the loop.
    while (!p.finished()) {
        p.pump();
        std::string l;
        while (p.next_line(l))
            lines.push_back(l);
        // The time limit returns whatever arrived so far, so a stuck child fails the assertions
        // instead of hanging the test.
        if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(limit_ms)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return lines;
}

TEST(SpawnPipe, LinesAndExitStatus) {
    ORB::OrbSpawnPipe p;
    // Shows CRLF losing its CR, an empty line kept as "", a last line without a newline still
    // delivered, and stderr text ("err") kept out of the lines.
    ASSERT_TRUE(p.start("printf 'one\\r\\ntwo\\n\\nlast'; echo err >&2; exit 3"));
    auto lines = run(p);
    ASSERT_TRUE(p.finished());
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));
    EXPECT_EQ(p.exit_status(), 3);
}

TEST(SpawnPipe, LongLinesArriveInPieces) {
    ORB::OrbSpawnPipe p;
    // 9000 characters plus a newline come out as 4095 + 4095 + 810 (9000 − 8190), so a line is cut
    // into pieces of at most 4095 characters.
    ASSERT_TRUE(p.start("head -c 9000 /dev/zero | tr '\\0' a; echo; echo end"));
    auto lines = run(p);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 4095u);
    EXPECT_EQ(lines[1].size(), 4095u);
    EXPECT_EQ(lines[2].size(), 810u);
    EXPECT_EQ(lines[3], "end");
    EXPECT_EQ(p.exit_status(), 0);
}

TEST(SpawnPipe, TheChildNeverWaitsForTheReader) {
    // 4 MB, more than any pipe holds, and nobody pumps until the child says it is done.
    char dir[] = "/tmp/orb_spawnXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string done = std::string(dir) + "/done";
    ORB::OrbSpawnPipe p;
    ASSERT_TRUE(
        p.start(("yes 0123456789012345678901234567890123456789 | head -n 100000; touch " + done).c_str()));
    bool finished_alone = false;
    // Waits up to 500 × 10 ms, about 5 s, for the child to finish on its own.
    for (int i = 0; i < 500 && !finished_alone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        finished_alone = access(done.c_str(), F_OK) == 0;
    }
    EXPECT_TRUE(finished_alone);
    auto lines = run(p);
    // Nothing is lost while nobody pumped: all 100000 lines arrive afterwards.
    ASSERT_EQ(lines.size(), 100000u);
    EXPECT_EQ(lines.back(), "0123456789012345678901234567890123456789");
    EXPECT_EQ(p.exit_status(), 0);
    unlink(done.c_str());
    rmdir(dir);
}

TEST(SpawnPipe, MissingProgramEndsWith127) {
    ORB::OrbSpawnPipe p;
    // start succeeds because the shell itself starts; 127 is the shell's status when it cannot
    // find a command.
    ASSERT_TRUE(p.start("no_such_program_orbbench_test"));
    run(p);
    EXPECT_TRUE(p.finished());
    EXPECT_EQ(p.exit_status(), 127);
}

TEST(SpawnPipe, ABackgroundChildHoldingThePipeDoesNotKeepTheOutputOpen) {
    ORB::OrbSpawnPipe p;
    // The background sleep inherits the output, so the end must come from the shell's exit, not
    // from end of file; the 2 s bound is well below the 5 s sleep.
    ASSERT_TRUE(p.start("echo hi; sleep 5 & exit 0"));
    auto t0 = std::chrono::steady_clock::now();
    auto lines = run(p, 3000);
    EXPECT_TRUE(p.finished());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(lines, std::vector<std::string>{"hi"});
}

TEST(SpawnPipe, CloseEndsARunningChild) {
    ORB::OrbSpawnPipe p;
    ASSERT_TRUE(p.start("sleep 20"));
    p.pump();
    EXPECT_FALSE(p.finished());
    auto t0 = std::chrono::steady_clock::now();
    // close must end the 20 s sleep within 2 s, and running() is false afterwards.
    p.close();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_FALSE(p.running());
}

TEST(SpawnPipe, WaitedCommandReportsItsStatus) {
    // spawn_shell_and_wait returns the shell's exit status directly.
    EXPECT_EQ(ORB::spawn_shell_and_wait("exit 4"), 4);
    EXPECT_EQ(ORB::spawn_shell_and_wait("true"), 0);
}

} // namespace
