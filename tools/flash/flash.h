// orbbench-flash: identifies a module and writes its firmware through the boot loader, with
// no window. The logic is a library so that tests can run it in-process (fake adapters).
#pragma once
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace ORBFLASH {

// Exit codes a script can rely on.
enum Exit : int {
    EXIT_VERIFIED = 0,
    EXIT_USAGE = 1,
    EXIT_IMAGE = 2,
    EXIT_PORT = 3,
    EXIT_NO_MODULE = 4,
    EXIT_MODEL = 5,
    EXIT_WRITE = 6,
    EXIT_INTERRUPTED = 7,
};

struct Options {
    bool info = false, write = false, list = false;
    bool force = false, quiet = false, json = false;
    bool help = false, version = false;
    std::string device;         // "" = the only port present
    std::string file;           // --write
    std::string lines = "auto"; // auto | on | off
    std::string gpiochip;
    int baud = 500000;
};

extern const char* const kUsage;
extern const char* const kVersion;

// False with `err` set for a command line that makes no sense.
bool parse_options(const std::vector<std::string>& args, Options& opt, std::string& err);

struct Io {
    FILE* out = stdout;
    FILE* err = stderr;
    bool err_tty = false;                    // a progress bar instead of percentage lines
    const std::atomic<bool>* stop = nullptr; // set by a signal: stop between blocks
};

// Runs what the options ask for; returns the exit code.
int run(const Options& opt, Io& io);

} // namespace ORBFLASH
