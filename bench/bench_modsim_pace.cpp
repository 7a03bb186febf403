// LIBS: orb_util
// Pacing of the module simulator: starts orbbench-modsim with one kind at a 1 ms interval
// (1,000 messages/s), reads its pseudo-terminal as a workbench would and reports, after a
// second of warm-up, the rate received against the rate asked and the simulator's CPU time
// (user + system, from /proc) as a share of one core. Targets: within 1 % of the rate, at
// most 10 % of one core.
//   bench_modsim_pace [seconds=60] [interval_ms=1] [path of orbbench-modsim]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared here so posix_spawn can hand this process's environment to the simulator.
extern char** environ;

namespace {

using clk = std::chrono::steady_clock;

// Sums utime and stime, fields 14 and 15 of /proc/<pid>/stat, in clock ticks. Parsing starts after
// the last ')' so that spaces or parentheses in the command name cannot shift the fields. Returns
// -1 when the file gives no ')', for example when it could not be read.
long cpu_ticks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto r = s.rfind(')');
    if (r == std::string::npos) return -1;
    // Skipping ") " makes the first token field 3, which is where the loop counter starts.
    std::istringstream in(s.substr(r + 2));
    std::string x;
    long ut = 0, st = 0;
    for (int field = 3; field <= 15 && in >> x; ++field) {
        if (field == 14) ut = std::atol(x.c_str());
        if (field == 15) st = std::atol(x.c_str());
    }
    return ut + st;
}

// Looks for the simulator beside this executable's directory. /x/build/bench/bench_modsim_pace
// gives /x/build/bench/../tools/modsim/orbbench-modsim. readlink does not terminate the buffer, so
// the string is built from n.
std::string default_sim() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // If readlink fails, the name ./bench is used, which yields ./../tools/modsim/orbbench-modsim.
    std::string self = n > 0 ? std::string(buf, size_t(n)) : std::string("./bench");
    return self.substr(0, self.rfind('/')) + "/../tools/modsim/orbbench-modsim";
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const std::string interval = argc > 2 ? argv[2] : "1";
    const std::string exe = argc > 3 ? argv[3] : default_sim();
    // An interval of 1 ms asks for 1000 messages/s; 5 ms asks for 200.
    const double asked = 1000.0 / std::atof(interval.c_str());

    std::vector<std::string> args = {exe, "--print-pty", "--messages", "std", "--interval", interval};
    std::vector<char*> av;
    for (auto& a : args)
        av.push_back(a.data());
    av.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return 1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The pipe's write end becomes the child's stdout, where --print-pty makes it print the
    // pseudo-terminal's path.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, av.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", exe.c_str());
        return 1;
    }
    // Once the parent's copy of the write end is closed, the read below sees end-of-file if the
    // child exits without printing a newline.
    close(fds[1]);
    std::string path;
    // Reads one byte at a time and stops at the first newline, so nothing past the path line is
    // taken.
    for (char c; read(fds[0], &c, 1) == 1 && c != '\n';)
        path += c;
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal. O_NONBLOCK lets
    // the inner read loop drain what is waiting and stop, instead of blocking.
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        kill(pid, SIGTERM);
        return 1;
    }

    auto t0 = clk::now();
    const auto warm = t0 + std::chrono::seconds(1);
    // The window is one second of warm-up plus the asked seconds, so the defaults run about 61 s.
    const auto end = warm + std::chrono::duration_cast<clk::duration>(std::chrono::duration<double>(seconds));
    long lines = 0, cpu0 = 0;
    bool counting = false;
    clk::time_point start{};
    char buf[65536];
    while (clk::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // The 50 ms timeout keeps the warm-up and end checks running even when no data arrives.
        poll(&p, 1, 50);
        ssize_t n;
        // Bytes that arrive during warm-up are still read, so the simulator's output cannot back
        // up, but they are not counted. Each newline counts as one message.
        while ((n = read(fd, buf, sizeof buf)) > 0)
            if (counting)
                for (ssize_t i = 0; i < n; ++i)
                    lines += buf[i] == '\n';
        // Start time and CPU ticks are taken on the same pass, so the rate and the CPU share cover
        // the same interval.
        if (!counting && clk::now() >= warm) {
            counting = true;
            start = clk::now();
            cpu0 = cpu_ticks(pid);
        }
    }
    // Measured from start, not t0, so warm-up is excluded.
    const double elapsed = std::chrono::duration<double>(clk::now() - start).count();
    const long cpu1 = cpu_ticks(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(fd);

    const double rate = double(lines) / elapsed;
    // For example, 300 ticks at 100 ticks/s over 60 s gives 5 %.
    const double cpu = 100.0 * double(cpu1 - cpu0) / double(sysconf(_SC_CLK_TCK)) / elapsed;
    // Signed percent: 990 received against 1000 asked gives -1.00 %.
    const double off = 100.0 * (rate - asked) / asked;
    std::printf("asked %.1f msg/s, received %ld lines in %.2f s = %.1f msg/s (%+.2f %%), simulator CPU %.2f "
                "%% of one "
                "core\n",
                asked, lines, elapsed, rate, off, cpu);
    // The bounds are strict, so exactly -1.00 % counts as missed.
    std::printf("targets: rate within 1 %% -> %s, CPU at most 10 %% -> %s\n",
                off > -1 && off < 1 ? "met" : "MISSED", cpu <= 10 ? "met" : "MISSED");
    return 0;
}
