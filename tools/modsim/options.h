// The simulator's command line, parsed into its configuration (kept apart from main so
// tests can check what an option does to the traffic).
#pragma once
#include "tools/modsim/modsim.h"

#include <string>
#include <vector>

namespace ORBSIM {

struct CliOptions {
    SimConfig sim;
    bool print_pty = false;
    bool help = false;
    bool version = false;
    bool realtime = false; // SCHED_FIFO for the run loop where permitted
    std::string dump_flash;
};

// args without the program name. False with `err` set on a bad option.
bool parse_options(const std::vector<std::string>& args, CliOptions& out, std::string& err);

extern const char* const kUsage;

} // namespace ORBSIM
