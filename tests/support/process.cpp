/*
 * Starts and tracks helper processes for the integration tests. Child forks, gives the child its
 * own process group, takes stdin from /dev/null and sends stdout or stderr to the named files,
 * adds environment entries and execs argv. running() reaps the child without blocking and caches
 * its raw status, which wait() polls every 5 ms and decodes. Xvfb tries display numbers until its
 * server's socket appears, and the free functions return a file's bytes, a shell command's output
 * and a process's processor time.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace orbtest {

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
             const std::string& out_file, const std::string& err_file) {
    // If fork fails, _pid is -1, which running(), signal() and the destructor treat as no process.
    _pid = fork();
    if (_pid == 0) {
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        // An empty name keeps the inherited stream; an existing file is truncated, so each run
        // starts it empty.
        if (!out_file.empty()) {
            int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) dup2(fd, 1);
        }
        if (!err_file.empty()) {
            int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) dup2(fd, 2);
        }
        for (auto& kv : extra_env)
            putenv(const_cast<char*>(kv.c_str()));
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when exec fails: 127 is the exit code for that, and _exit skips atexit
        // handlers and the stdio buffers copied from the parent.
        _exit(127);
    }
}

Child::~Child() {
    if (_pid > 0 && running()) {
        kill(_pid, SIGKILL);
        waitpid(_pid, &_status, 0);
    }
}

bool Child::running() {
    // Once reaped, the child answers from the cached status, because its id must not be waited on
    // again.
    if (_pid <= 0 || _status != -1) return false;
    int st;
    pid_t r = waitpid(_pid, &st, WNOHANG);
    if (r == _pid) {
        _status = st;
        return false;
    }
    return true;
}

// Example: exit(3) returns 3 and death by SIGKILL returns 128 + 9 = 137; a timeout returns -1 and
// leaves the child running.
int Child::wait(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running()) {
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(_status)) return WEXITSTATUS(_status);
    if (WIFSIGNALED(_status)) return 128 + WTERMSIG(_status);
    return -1;
}

void Child::signal(int sig) {
    if (_pid > 0) kill(_pid, sig);
}

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string run_capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Parsing starts after the last ')' because the command name in field 2 may hold spaces or
// parentheses; rp + 2 also skips the following space, so the stream begins at field 3. Fields 14
// and 15 are utime and stime, and a vanished process gives -1.
long cpu_ticks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto rp = s.rfind(')');
    if (rp == std::string::npos) return -1;
    std::istringstream in(s.substr(rp + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// The starting number depends on the pid, so parallel test processes tend to try different
// displays: pid 1234 starts at 40 + 34 = 74. If no number below 400 works, _display stays empty
// and ok() is false.
Xvfb::Xvfb(const std::string& geometry) {
    // Pick a display with no lock file, start the server, wait for its socket.
    for (int num = 40 + (getpid() % 200); num < 400; ++num) {
        std::string lock = "/tmp/.X" + std::to_string(num) + "-lock";
        if (access(lock.c_str(), F_OK) == 0) continue;
        std::string disp = ":" + std::to_string(num);
        _pid = fork();
        if (_pid == 0) {
            int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, 0);
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            execlp("Xvfb", "Xvfb", disp.c_str(), "-screen", "0", geometry.c_str(), "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        std::string sock = "/tmp/.X11-unix/X" + std::to_string(num);
        // 250 checks 20 ms apart give the server about five seconds to create its socket file.
        for (int i = 0; i < 250; ++i) {
            if (access(sock.c_str(), F_OK) == 0) {
                _display = disp;
                return;
            }
            int st;
            if (waitpid(_pid, &st, WNOHANG) == _pid) break; // lost a race for this number
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Setting _pid to -1 keeps the destructor from signalling an id that has already been
        // reaped.
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
        _pid = -1;
    }
}

Xvfb::~Xvfb() {
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
    }
}

} // namespace orbtest
