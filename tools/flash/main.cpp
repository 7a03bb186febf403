// orbbench-flash: writes a module's firmware from the command line (see flash.h).
#include "tools/flash/flash.h"
#include "util/wakeups.h"

#include <csignal>
#include <unistd.h>

namespace {
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }
} // namespace

int main(int argc, char** argv) {
    ORBFLASH::Options opt;
    std::string err;
    if (!ORBFLASH::parse_options(std::vector<std::string>(argv + 1, argv + argc), opt, err)) {
        fprintf(stderr, "orbbench-flash: %s\n%s", err.c_str(), ORBFLASH::kUsage);
        return ORBFLASH::EXIT_USAGE;
    }
    // No SA_RESTART: a signal ends the wait on the port at once.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Nearly all of a run is waiting for the module's next answer; the next request should
    // go out as soon as it arrives, not after another program's turn on the processor.
    ORBSYS::request_short_slice(100000);

    ORBFLASH::Io io;
    io.err_tty = isatty(STDERR_FILENO) != 0;
    io.stop = &g_stop;
    return ORBFLASH::run(opt, io);
}
