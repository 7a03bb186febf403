// orbbench-flash as scripts run it, against orbbench-modsim on a pseudo-terminal: what it
// prints, its exit codes and what ends up in the simulated flash.
#include "tests/firmware/bl_image.h"
#include "tests/firmware/integration/sim_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pty.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace {

using bltest::SimProcess;

// code stays -1 when the pipes cannot be made or the child does not exit normally; seconds is wall
// time, cpu_seconds user plus system time of the child.
struct Result {
    int code = -1;
    std::string out, err;
    double seconds = 0, cpu_seconds = 0;
};

// Runs orbbench-flash with `args` (and `env` added to the environment); SIGINT once its
// stderr shows `sigint_on` when that is not empty.
Result run_flash(std::vector<std::string> args, std::vector<std::string> env = {},
                 const std::string& sigint_on = "") {
    std::string exe = std::string(ORB_BIN_DIR) + "/tools/flash/orbbench-flash";
    // argv[0] is the executable path; the pointers in argv point into args, which lives until the
    // function returns.
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    // The added entries are placed ahead of the inherited environment.
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(nullptr);

    int o[2], e[2];
    Result r;
    if (pipe(o) != 0 || pipe(e) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child writes stdout and stderr into the pipes and does not keep the read ends.
    posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    posix_spawn_file_actions_adddup2(&fa, e[1], 2);
    posix_spawn_file_actions_addclose(&fa, o[0]);
    posix_spawn_file_actions_addclose(&fa, e[0]);
    pid_t pid = -1;
    auto t0 = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its write ends, so a read returns 0 once the child's copies close;
    // otherwise the loop would never see end of file.
    close(o[1]);
    close(e[1]);
    // With no trigger text the flag starts true and no SIGINT is ever sent.
    bool signalled = sigint_on.empty();
    pollfd p[2] = {{o[0], POLLIN, 0}, {e[0], POLLIN, 0}};
    // Reads both pipes until both reach end of file; the 10 ms poll time-out lets the SIGINT check
    // run even when no data comes.
    while (pid > 0 && (p[0].fd >= 0 || p[1].fd >= 0)) {
        poll(p, 2, 10);
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is included so the final read that returns 0 still happens after the writer
            // closes.
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i ? r.err : r.out).append(buf, size_t(n));
            } else {
                // A closed pipe gets fd -1, which poll ignores and the loop condition counts as
                // done.
                close(p[i].fd);
                p[i].fd = -1;
            }
        }
        // The trigger is searched in all stderr gathered so far, so text split across reads still
        // matches; SIGINT is sent once.
        if (!signalled && r.err.find(sigint_on) != std::string::npos) {
            kill(pid, SIGINT);
            signalled = true;
        }
    }
    int st = 0;
    rusage ru{};
    // wait4 gives both the exit status and the child's resource usage.
    if (pid > 0) wait4(pid, &st, 0, &ru);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu_seconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Drops trailing newlines, then returns what follows the last remaining one: "a\nb\n\n" gives "b";
// text without a newline comes back whole, and text of newlines only gives "".
std::string last_line(const std::string& s) {
    std::string t = s.substr(0, s.find_last_not_of('\n') + 1);
    return t.substr(t.find_last_of('\n') + 1);
}

std::string write_file(const orbtest::TempDir& dir, const std::string& name,
                       const std::vector<uint8_t>& bytes) {
    // Writes the bytes under `name` in the temporary directory and returns the full path.
    std::string path = dir.str() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class FlashExe : public ::testing::Test {
  protected:
    orbtest::TempDir dir;
    // 4 + 128 × 40 + 3 = 5127 bytes: 5123 bytes behind the 4-byte header make 40 full blocks of
    // 128 and one of 3, hence the 41 blocks and 5127 bytes the tests expect.
    std::vector<uint8_t> image = bltest::image_bytes(4 + 128 * 40 + 3);
    std::string maple = write_file(dir, "ORBWAVE_MAPLE_V1-04.BIN", image);
};

TEST_F(FlashExe, WritesTheImageAtBothSpeeds) {
    // Each speed gets its own simulator and its own flash dump.
    for (const char* baud : {"500000", "1000000"}) {
        std::string dump = dir.str() + "/flash" + baud + ".bin";
        Result r;
        {
            // The simulator lives only inside this block, so it has stopped and written its dump
            // before the dump is read.
            SimProcess sim({"--messages", "none", "--dump-flash", dump});
            r = run_flash({"-d", sim.path, "--write", maple, "--baud", baud});
            EXPECT_EQ(sim.stop(), 0);
        }
        ASSERT_EQ(r.code, 0) << baud << "\n" << r.err;
        // rfind(prefix, 0) == 0 tests that the line starts with the prefix.
        EXPECT_EQ(last_line(r.out).rfind("result: verified 5127 bytes ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("model: MAPLE\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("blocks: 41\n"), std::string::npos) << r.out;
        auto flash = read_file(dump);
        // The dump covers the whole 512 KiB flash, not just the image.
        ASSERT_EQ(flash.size(), 512u * 1024);
        EXPECT_TRUE(bltest::flash_holds(flash, image)) << baud;
        // Stderr is a pipe here: plain percentage lines.
        EXPECT_NE(r.err.find("write  100%\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("verify 100%\n"), std::string::npos) << r.err;
    }
}

TEST_F(FlashExe, InfoNamesEachModel) {
    const std::pair<const char*, const char*> cases[] = {
        {"maple", "model: MAPLE\n"}, {"cedar", "model: CEDAR\n"}, {"unknown", "model: NONE\n"}};
    for (auto& [model, line] : cases) {
        SimProcess sim({"--messages", "none", "--model", model});
        Result r = run_flash({"-d", sim.path, "--info"});
        EXPECT_EQ(r.code, 0) << model << r.err;
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        EXPECT_EQ(last_line(r.out).rfind("serial: ", 0), 0u) << r.out;
        // Without --lines a pty port reports lines off, and port, lines and chip_id open the
        // output in that order.
        EXPECT_EQ(r.out.rfind("port: " + sim.path + "\nlines: off\nchip_id: 0x", 0), 0u) << r.out;
    }
}

TEST_F(FlashExe, ModelMismatchNeedsForce) {
    SimProcess sim({"--messages", "none", "--model", "cedar"});
    Result r = run_flash({"-d", sim.path, "--write", maple, "--quiet"});
    // A MAPLE image on a CEDAR module exits 5; the same write with --force then succeeds against
    // the same simulator.
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(r.err.find("not an image for a CEDAR module"), std::string::npos) << r.err;
    r = run_flash({"-d", sim.path, "--write", maple, "--force", "--quiet"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, ""); // --quiet: nothing on stderr on success
}

TEST_F(FlashExe, CorruptVerifyFails) {
    SimProcess sim({"--messages", "none", "--fault", "corrupt-verify:0b:3"});
    Result r = run_flash({"-d", sim.path, "--write", maple});
    // The simulator's fault makes verification fail at block 3, which ends the run with exit 6 and
    // the message below.
    EXPECT_EQ(r.code, 6);
    EXPECT_NE(r.err.find("orbbench-flash: verify failed at block 3: the flash differs from the image\n"),
              std::string::npos)
        << r.err;
}

// A module (or a simulator on a busy machine) that answers one write late: inside the
// time-out the run goes on, with the tool asleep meanwhile; beyond it the run fails with
// the message a script sees.
TEST_F(FlashExe, LateAnswerToOneWrite) {
    struct Case {
        const char* late_ms;
        int code;
        double min_s;
    } cases[] = {{"400", 0, 0.4}, {"1500", 6, 1.0}};
    for (const Case& c : cases) {
        SimProcess sim({"--messages", "none", "--fault", "late:09:5", "--late-ms", c.late_ms});
        Result r = run_flash({"-d", sim.path, "--write", maple, "--quiet"});
        EXPECT_EQ(r.code, c.code) << c.late_ms << "\n" << r.err;
        EXPECT_GE(r.seconds, c.min_s) << c.late_ms;
        if (c.code == 0) {
            EXPECT_EQ(last_line(r.out).rfind("result: verified ", 0), 0u) << r.out;
            // Under 0.2 s of CPU over at least 0.4 s of waiting shows the tool sleeps rather than
            // spinning.
            EXPECT_LT(r.cpu_seconds, 0.2) << "busy while waiting for the answer";
        } else {
            EXPECT_EQ(r.err, "orbbench-flash: no answer to WRITE_FLASH (time-out 1000 ms)\n");
        }
    }
}

TEST_F(FlashExe, NoModuleOnABarePty) {
    int master = -1, slave = -1;
    char name[64];
    // Nothing answers on the master side, so the tool waits out the 1000 ms CONNECT time-out and
    // exits 4, within 0.9 to 3 s.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    Result r = run_flash({"-d", name, "--info"});
    // The pty is closed only after the run, so the device exists for the whole of it.
    close(slave);
    close(master);
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("no answer to CONNECT (time-out 1000 ms)"), std::string::npos) << r.err;
    EXPECT_GT(r.seconds, 0.9);
    EXPECT_LT(r.seconds, 3.0);
}

TEST_F(FlashExe, RefusedImagesNeverOpenThePort) {
    std::string tiny = write_file(dir, "TINY_MAPLE.BIN", {1, 2, 3, 4});
    // A 4-byte file with nothing behind its header, a missing file and a directory are each
    // refused with the reason shown.
    const std::pair<std::string, const char*> cases[] = {{tiny, "no image behind the 4-byte header"},
                                                         {dir.str() + "/NONE_MAPLE.BIN", "missing"},
                                                         {dir.str(), "not a regular file"}};
    for (auto& [file, why] : cases) {
        // The device is missing too: exit 2, not 3, shows the port was never tried.
        Result r = run_flash({"-d", "orbbench-no-such-device", "--write", file});
        EXPECT_EQ(r.code, 2) << file;
        EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
    }
}

TEST_F(FlashExe, BusyAndMissingPorts) {
    SimProcess sim({"--messages", "none"});
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal; the exclusive flock
    // then makes the port busy for the tool, which exits 3.
    int fd = open(sim.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Result r = run_flash({"-d", sim.path, "--info"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("port busy"), std::string::npos) << r.err;
    close(fd);
    // A bare device name is looked up under /dev, as the error message shows, and a missing device
    // also exits 3.
    r = run_flash({"-d", "orbbench-no-such-device", "--info"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("cannot open /dev/orbbench-no-such-device"), std::string::npos) << r.err;
}

TEST_F(FlashExe, SeveralPortsNeedAChoice) {
    SimProcess a({"--messages", "none"}), b({"--messages", "none"});
    // substr(5) strips the leading "/dev/", which the tool puts back, as the error listing the
    // full paths shows.
    std::string env = "ORBBENCH_SERIAL=" + a.path.substr(5) + "," + b.path.substr(5);
    Result r = run_flash({"--info"}, {env});
    // With two candidate ports and no -d the tool exits 1 and names both.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(a.path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(b.path), std::string::npos) << r.err;
    // --list needs no choice: it exits 0 and prints a port and label entry for each.
    r = run_flash({"--list"}, {env});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("port: " + a.path + "\nlabel: TTY\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("port: " + b.path + "\nlabel: TTY\n"), std::string::npos) << r.out;
}

TEST_F(FlashExe, JsonParsesBack) {
    SimProcess sim({"--messages", "none"});
    Result r = run_flash({"-d", sim.path, "--write", maple, "--json", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    // On success stdout holds one JSON object carrying the exit code, model, result, byte and
    // block counts and port.
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["exit"], 0);
    EXPECT_EQ(j["model"], "MAPLE");
    EXPECT_EQ(j["result"], "verified");
    EXPECT_EQ(j["bytes"], image.size());
    EXPECT_EQ(j["blocks"], 41);
    EXPECT_EQ(j["port"], sim.path);

    // A failure is reported as JSON too, with the exit code and an error text.
    r = run_flash({"-d", "orbbench-no-such-device", "--info", "--json"});
    j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["exit"], 3);
    EXPECT_NE(j["error"].get<std::string>().find("cannot open"), std::string::npos);
}

TEST_F(FlashExe, LinesOnWithoutAChipIsUsage) {
    // With a GPIO chip present --lines on could find one, so the usage error this test expects
    // could not happen.
    if (access("/dev/gpiochip0", F_OK) == 0) GTEST_SKIP() << "this machine has GPIO chips";
    SimProcess sim({"--messages", "none"});
    Result r = run_flash({"-d", sim.path, "--info", "--lines", "on"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("--gpiochip"), std::string::npos) << r.err;
}

TEST_F(FlashExe, SigintStopsResetsAndLeavesTheModuleRunning) {
    // 4 + 128 × 1000 bytes give 1000 blocks, enough for the write to still be running when SIGINT
    // arrives.
    std::string big = write_file(dir, "BIG_MAPLE.BIN", bltest::image_bytes(4 + 128 * 1000));
    // --control lets the test ask the simulator its state through sim.ctl.
    SimProcess sim({"--messages", "std", "--interval", "50", "--control"});
    // SIGINT goes out as soon as the write progress text appears on stderr.
    Result r = run_flash({"-d", sim.path, "--write", big}, {}, "write "); // once it is writing
    // An interrupted write exits 7, resets the module and leaves it in application mode.
    EXPECT_EQ(r.code, 7) << r.err;
    EXPECT_NE(r.err.find("interrupted; the module was reset"), std::string::npos) << r.err;
    EXPECT_EQ(sim.ctl("mode"), "MODE app");
    // The port is free again and the module answers.
    r = run_flash({"-d", sim.path, "--info"});
    EXPECT_EQ(r.code, 0) << r.err;
}

} // namespace
