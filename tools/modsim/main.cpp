// orbbench-modsim: a simulated radio module on a pseudo-terminal (see modsim.h for how it
// switches between its application, boot loader and interactive mode).
#include "tools/modsim/options.h"
#include "util/os_error.h"
#include "util/wakeups.h"

#include <csignal>
#include <fstream>
#include <iostream>

namespace {
// Set by the SIGINT/SIGTERM handler; std::atomic makes the write from the handler visible to
// run().
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }
} // namespace

int main(int argc, char** argv) {
    ORBSIM::CliOptions opt;
    std::string err;
    // Exit codes: 2 for bad arguments, 1 when opening or dumping fails, 0 otherwise.
    if (!ORBSIM::parse_options(std::vector<std::string>(argv + 1, argv + argc), opt, err)) {
        std::cerr << "orbbench-modsim: " << err << "\n" << ORBSIM::kUsage;
        return 2;
    }
    if (opt.help) {
        std::cout << ORBSIM::kUsage;
        return 0;
    }
    if (opt.version) {
        std::cout << "orbbench-modsim " << ORB_VERSION << "\n";
        return 0;
    }

    ORBSIM::ModuleSim sim(opt.sim);
    err = sim.open();
    if (!err.empty()) {
        std::cerr << "orbbench-modsim: " << err << "\n";
        return 1;
    }
    // Bare paths, one per line and flushed, without any other text.
    if (opt.print_pty) {
        std::cout << sim.device_path() << "\n";
        if (opt.sim.control) std::cout << sim.control_path() << "\n";
        std::cout << std::flush;
    } else {
        std::cout << "Simulated module on " << sim.device_path() << " (orbbench -d " << sim.device_path()
                  << ")";
        if (opt.sim.control) std::cout << ", control channel on " << sim.control_path();
        std::cout << "; Ctrl-C ends it." << std::endl;
    }

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    // Ignored, so writing to a closed peer fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Hardware answers at its wire time whatever else the computer runs.
    if (opt.realtime && !ORBSYS::request_realtime(10))
        std::cerr << "orbbench-modsim: --realtime not permitted here; running without it\n";
    sim.run(g_stop);

    // Runs only after run() returns, so the dump shows the flash as the boot loader left it.
    if (!opt.dump_flash.empty()) {
        std::ofstream f(opt.dump_flash, std::ios::binary);
        auto& fl = sim.boot().flash;
        f.write(reinterpret_cast<const char*>(fl.data()), std::streamsize(fl.size()));
        // The stream state covers both a failed open and a failed write.
        if (!f) {
            std::cerr << "orbbench-modsim: " << ORBUTILS::os_error("cannot write " + opt.dump_flash) << "\n";
            return 1;
        }
    }
    return 0;
}
