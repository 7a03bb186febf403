// LIBS: orb_util
// orbbench-flash writing a 256 KiB image (2048 blocks) into orbbench-modsim, which paces its
// replies to the line speed, at 500000 and 1000000 baud: the run's time as the tool prints
// it, the ratio to the wire time of every byte exchanged (11.43 s / 5.71 s), the tool's CPU
// share, and bench_bootloader (the 1 ms timer in-process) run in the same go for
// comparison. Each run is one exchange after another, each waking both programs, so on a
// busy machine the figure is mostly the scheduler's: the set-ups are run in turn, round
// after round, and their medians printed with the load average —
//   as shipped:   both programs at normal priority;
//   sim rt:       the simulator real-time (--realtime, where permitted), as a module never
//                 waits for a processor: what is left is the tool's and the pseudo-terminal's;
//   other build:  the folder holding tools/ of another build, given as second argument,
//                 as shipped, to compare it under the same load.
// First argument: rounds (default 3).
#include "bench/bench_common.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string bin_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, size_t(n));
    p = p.substr(0, p.find_last_of('/')); // .../build/bench
    return p.substr(0, p.find_last_of('/'));
}

using benchutil::load_average;

// Starts `args`, its stdout on a pipe returned in `out`.
pid_t spawn(std::vector<std::string> args, int* out) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    *out = fds[0];
    return pid;
}

std::string read_all(int fd, int line_limit_ms = -1) {
    std::string s;
    char c;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, line_limit_ms) <= 0 || read(fd, &c, 1) != 1) break;
        if (line_limit_ms >= 0 && c == '\n') break;
        s += c;
    }
    return s;
}

struct Run {
    double wall_s = 0, cpu_s = 0, printed_s = 0, kbit = 0;
    bool ok = false;
};

struct Setup {
    const char* name;
    std::string dir;
    bool sim_rt;
};

Run flash_once(const std::string& image, int baud, const Setup& setup) {
    const std::string& dir = setup.dir;
    Run r;
    int sim_out = -1;
    std::vector<std::string> sim_args = {dir + "/tools/modsim/orbbench-modsim", "--print-pty", "--messages",
                                         "none"};
    if (setup.sim_rt) sim_args.push_back("--realtime");
    pid_t sim = spawn(sim_args, &sim_out);
    std::string pty = read_all(sim_out, 3000);
    int out = -1;
    auto t0 = std::chrono::steady_clock::now();
    pid_t fl = spawn({dir + "/tools/flash/orbbench-flash", "-d", pty, "--write", image, "--baud",
                      std::to_string(baud), "--quiet"},
                     &out);
    std::string text = read_all(out);
    int st = 0;
    rusage ru{};
    wait4(fl, &st, 0, &ru);
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu_s =
        double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    close(out);
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    close(sim_out);
    size_t p = text.find("result: verified ");
    r.ok = WIFEXITED(st) && WEXITSTATUS(st) == 0 && p != std::string::npos;
    if (r.ok) {
        unsigned bytes = 0;
        std::sscanf(text.c_str() + p, "result: verified %u bytes %lf s %lf kbit/s", &bytes, &r.printed_s,
                    &r.kbit);
    }
    return r;
}

using benchutil::median;

bool realtime_permitted() {
    sched_param sp{};
    sp.sched_priority = 10;
    if (sched_setscheduler(0, SCHED_FIFO, &sp) != 0) return false;
    sp.sched_priority = 0;
    sched_setscheduler(0, SCHED_OTHER, &sp);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    std::string dir = bin_dir();
    char image[] = "/tmp/ORB_BENCH_MAPLE_XXXXXX";
    int fd = mkstemp(image);
    if (fd < 0) return 1;
    std::vector<uint8_t> bytes(256 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t((i * 7 + i / 251) & 0xFF);
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return 1;
    close(fd);

    struct Speed {
        int baud;
        double wire_s, target;
    } speeds[] = {{500000, 11.43, 1.15}, {1000000, 5.71, 1.20}};
    std::vector<Setup> setups = {{"as shipped", dir, false}};
    if (realtime_permitted())
        setups.push_back({"sim rt", dir, true});
    else
        std::printf("(real-time scheduling not permitted here: no \"sim rt\" set-up)\n");
    if (argc > 2) setups.push_back({"other", argv[2], false});
    std::printf("load average at start %s\n", load_average().c_str());
    std::fflush(stdout);
    // results[speed][setup]
    std::vector<std::vector<std::vector<Run>>> results(2, std::vector<std::vector<Run>>(setups.size()));
    int failures = 0;
    for (int round = 0; round < rounds; ++round)
        for (size_t s = 0; s < 2; ++s)
            for (size_t k = 0; k < setups.size(); ++k) {
                Run r = flash_once(image, speeds[s].baud, setups[k]);
                if (!r.ok) {
                    ++failures;
                    std::printf("round %d %d baud %s: failed\n", round + 1, speeds[s].baud, setups[k].name);
                    continue;
                }
                results[s][k].push_back(r);
            }
    unlink(image);
    std::printf("load average at end %s\n", load_average().c_str());
    for (size_t s = 0; s < 2; ++s)
        for (size_t k = 0; k < setups.size(); ++k) {
            std::vector<double> printed, wall, cpu, kbit;
            for (const Run& r : results[s][k]) {
                printed.push_back(r.printed_s);
                wall.push_back(r.wall_s);
                cpu.push_back(100.0 * r.cpu_s / r.wall_s);
                kbit.push_back(r.kbit);
            }
            const Speed& sp = speeds[s];
            double t = median(printed);
            std::printf(
                "orbbench-flash %7d baud, %-10s: write+verify %.2f s (whole run %.2f s), wire %.2f s, "
                "ratio %.3f (target <= %.2f), %.1f kbit/s, CPU %.1f %% of one core, %zu/%d runs\n",
                sp.baud, setups[k].name, t, median(wall), sp.wire_s, t / sp.wire_s, sp.target, median(kbit),
                median(cpu), printed.size(), rounds);
        }
    std::fflush(stdout);

    // The in-process driver on the 1 ms timer, in the same run.
    int out = -1;
    pid_t b =
        spawn({bin_dir() + "/bench/bench_bootloader", "--benchmark_filter=/1/", "--benchmark_format=console"},
              &out);
    std::string text = read_all(out);
    waitpid(b, nullptr, 0);
    close(out);
    std::printf("bench_bootloader (1 ms timer, same run, load average %s):\n%s", load_average().c_str(),
                text.c_str());
    return failures ? 1 : 0;
}
