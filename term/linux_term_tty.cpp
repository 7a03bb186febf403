// Raw mode of the starting shell's terminal (termios) and its restoration on every way out.
#include "term/linux_term.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace ORBTERM {

namespace {

// Saved once and shared by every console terminal; the signal handler reads them, so
// they are plain data written before the flag is raised.
struct termios g_saved_modes;
int g_saved_flags = 0;
std::atomic<bool> g_raw{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
struct sigaction g_prev_actions[kSignalCount];
bool g_handlers_installed = false;

// Async-signal-safe: only tcsetattr and fcntl.
void restore_modes() {
    if (!g_raw.exchange(false)) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
    ::fcntl(STDIN_FILENO, F_SETFL, g_saved_flags);
}

void on_signal(int sig) {
    restore_modes();
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != sig) continue;
        const struct sigaction& prev = g_prev_actions[i];
        if (prev.sa_flags & SA_SIGINFO) {
            if (prev.sa_sigaction) prev.sa_sigaction(sig, nullptr, nullptr);
        } else if (prev.sa_handler == SIG_DFL) {
            // Terminate as the signal would have, now that the shell has its modes back.
            ::signal(sig, SIG_DFL);
            ::raise(sig);
        } else if (prev.sa_handler != SIG_IGN) {
            prev.sa_handler(sig);
        }
    }
}

void install_handlers() {
    if (g_handlers_installed) return;
    g_handlers_installed = true;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &sa, &g_prev_actions[i]);
    }
}

class StdioConsoleIo final : public IConsoleIo {
  public:
    ~StdioConsoleIo() override { leave_raw(); }

    bool is_raw() const override { return g_raw.load(); }

    void enter_raw() override {
        if (g_raw.load()) return;
        struct termios modes;
        if (::tcgetattr(STDIN_FILENO, &modes) != 0) return; // not a terminal: leave it be
        const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
        if (flags < 0) return;
        g_saved_modes = modes;
        g_saved_flags = flags;
        struct termios raw = modes;
        ::cfmakeraw(&raw);
        raw.c_oflag |= OPOST; // line ends written as CR LF still work
        install_handlers();
        g_raw.store(true);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
    }

    void leave_raw() override { restore_modes(); }

    int read_byte() override {
        if (!g_raw.load()) return -1;
        unsigned char b;
        return ::read(STDIN_FILENO, &b, 1) == 1 ? b : -1;
    }

    void write(const char* p, size_t n) override { std::fwrite(p, 1, n, stdout); }
    void flush() override { std::fflush(stdout); }
};

} // namespace

IConsoleIo& stdio_console_io() {
    static StdioConsoleIo io;
    return io;
}

} // namespace ORBTERM
