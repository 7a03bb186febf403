// The simulator as a child process: orbbench-modsim --print-pty, its device path and its
// control channel.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

namespace bltest {

// Runs the simulator with `args`; its first stdout line is the pseudo-terminal.
class SimProcess {
  public:
    // Starts the executable from the build's tools directory with --print-pty in front of the
    // given arguments. It then reads the device path and, when --control is given, a second line
    // that names the control channel, waiting up to 3 s for each line.
    explicit SimProcess(std::vector<std::string> args) {
        std::string exe = std::string(ORB_BIN_DIR) + "/tools/modsim/orbbench-modsim";
        args.insert(args.begin(), {exe, "--print-pty"});
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        // If the pipe fails, pid stays -1 and path stays empty, so stop() returns -1 and ctl()
        // answers no channel.
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child's stdout becomes the pipe's write end, and the child gets no copy of the read
        // end.
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent closes its own copy of the write end, so reads see end-of-file once the child
        // has gone.
        close(fds[1]);
        out_ = fds[0];
        path = read_line(3000);
        if (std::find(args.begin(), args.end(), "--control") != args.end()) {
            std::string c = read_line(3000);
            ctl_ = ::open(c.c_str(), O_RDWR | O_NOCTTY);
        }
    }
    ~SimProcess() {
        stop();
        if (out_ >= 0) close(out_);
        if (ctl_ >= 0) close(ctl_);
    }
    // One control command and its one-line answer.
    std::string ctl(const std::string& cmd) {
        std::string line = cmd + "\n";
        // A missing channel or a short or failed write returns the text no channel instead of an
        // answer.
        if (ctl_ < 0 || write(ctl_, line.data(), line.size()) != ssize_t(line.size())) return "no channel";
        return read_line(2000, ctl_);
    }
    pid_t pid() const { return pid_; }
    // Ends the simulator (SIGTERM) and returns its exit status.
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int st = 0;
        waitpid(pid_, &st, 0);
        // Clearing pid makes a later call, such as the one in the destructor, return -1 without
        // signalling again.
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string path;

  private:
    std::string read_line(int ms, int fd = -1) {
        if (fd < 0) fd = out_;
        std::string s;
        char c;
        while (true) {
            pollfd p{fd, POLLIN, 0};
            // Returns what it has so far on a time-out, an error, end-of-file or a newline;
            // carriage returns are dropped, so CRLF lines come back plain.
            if (poll(&p, 1, ms) <= 0 || read(fd, &c, 1) != 1 || c == '\n') return s;
            if (c != '\r') s += c;
        }
    }
    pid_t pid_ = -1;
    int out_ = -1;
    int ctl_ = -1;
};

} // namespace bltest
