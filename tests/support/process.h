// Child processes and a private X server for integration tests.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace orbtest {

// A started child; its stdout and stderr go to files. Killed (SIGKILL) at scope end if alive.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
          const std::string& out_file = "", const std::string& err_file = "");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return _pid; }
    // Waits at most timeout_ms; returns the exit status, 128+signal, or -1 on time-out.
    int wait(int timeout_ms);
    bool running();
    void signal(int sig);

  private:
    pid_t _pid = -1;
    int _status = -1;
};

std::string read_text(const std::string& path);
// Runs a shell command line of the test's own making and returns its stdout.
std::string run_capture(const std::string& cmd);
// Processor time (user + system) of a process in clock ticks.
long cpu_ticks(pid_t pid);

// Xvfb on a free display, stopped at scope end.
class Xvfb {
  public:
    explicit Xvfb(const std::string& geometry = "1280x1024x24");
    ~Xvfb();
    const std::string& display() const { return _display; } // ":N"
    bool ok() const { return !_display.empty(); }

  private:
    pid_t _pid = -1;
    std::string _display;
};

} // namespace orbtest
