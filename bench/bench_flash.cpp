// LIBS: orb_util
// orbbench-flash writing a 256 KiB image (2048 blocks) into orbbench-modsim, which paces its
// replies to the line speed, at 500000 and 1000000 baud: the run's time as the tool prints
// it, the ratio to the wire time of every byte exchanged (11.43 s / 5.71 s), the tool's CPU
// share, and bench_bootloader (the 1 ms timer in-process) run in the same go for
// comparison. Medians of a few runs; measure on an otherwise idle machine.
#include <fcntl.h>
#include <poll.h>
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

Run flash_once(const std::string& dir, const std::string& image, int baud) {
    Run r;
    int sim_out = -1;
    pid_t sim = spawn({dir + "/tools/modsim/orbbench-modsim", "--print-pty", "--messages", "none"}, &sim_out);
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 3;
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
    int failures = 0;
    for (auto& sp : speeds) {
        std::vector<double> printed, wall, cpu, kbit;
        for (int i = 0; i < runs; ++i) {
            Run r = flash_once(dir, image, sp.baud);
            if (!r.ok) {
                ++failures;
                continue;
            }
            printed.push_back(r.printed_s);
            wall.push_back(r.wall_s);
            cpu.push_back(100.0 * r.cpu_s / r.wall_s);
            kbit.push_back(r.kbit);
        }
        double t = median(printed);
        std::printf(
            "orbbench-flash %7d baud: write+verify %.2f s (whole run %.2f s), wire %.2f s, ratio %.3f "
            "(target <= %.2f), %.1f kbit/s, CPU %.1f %% of one core, %zu/%d runs\n",
            sp.baud, t, median(wall), sp.wire_s, t / sp.wire_s, sp.target, median(kbit), median(cpu),
            printed.size(), runs);
        std::fflush(stdout);
    }
    unlink(image);

    // The in-process driver on the 1 ms timer, in the same run.
    int out = -1;
    pid_t b = spawn({dir + "/bench/bench_bootloader", "--benchmark_filter=/1/", "--benchmark_format=console"},
                    &out);
    std::string text = read_all(out);
    waitpid(b, nullptr, 0);
    close(out);
    std::printf("bench_bootloader (1 ms timer, same run):\n%s", text.c_str());
    return failures ? 1 : 0;
}
