// orbbench-modsim: a simulated radio module on a pseudo-terminal (see modsim.h for how it
// switches between its application, boot loader and interactive mode).
#include "tools/modsim/modsim.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

const char* kUsage =
    "usage: orbbench-modsim [options]\n"
    "  --print-pty            print only the pseudo-terminal's path on the first line\n"
    "  --mode app|boot        start in the application (default) or in the boot loader\n"
    "  --model maple|cedar|unknown   chip id preset (default maple)\n"
    "  --chip-id HEX          chip id\n"
    "  --mac HEX              8-byte MAC, 16 hex digits\n"
    "  --no-pace              answer at once instead of at the line's speed\n"
    "  --any-baud             answer boot loader requests at any line speed\n"
    "  --erase-ms N           time an erase takes\n"
    "  --fault KIND[:TYPE[:SKIP]]  boot loader fault: no-reply, bad-checksum, wrong-type,\n"
    "                         bad-status, corrupt-verify, length0, length1; TYPE is the\n"
    "                         request type in hex (0 = any), SKIP requests answered first\n"
    "  --fault-repeat         the fault hits every matching request, not just one\n"
    "  --messages LIST        comma list of std,dio,bridge,mag,amb,mot,kip,lumo or none;\n"
    "                         KIND@MS gives a kind its own interval (kip@100)\n"
    "  --interval MS          time between two messages of one kind (default 1000)\n"
    "  --seed N               seed of the demo values\n"
    "  --dump-flash FILE      write the simulated flash to FILE on exit\n"
    "The module switches as a module without reset lines would: a boot loader request with a\n"
    "good checksum, sent at 38400 baud, starts the boot loader; the line set back to 115200\n"
    "baud restarts the application; '+' '+' '+' with 200-1000 ms gaps opens the settings menu.\n";

bool parse_hex(const std::string& s, uint64_t& v) {
    if (s.empty() || s.size() > 16) return false;
    char* end = nullptr;
    v = std::strtoull(s.c_str(), &end, 16);
    return end && *end == 0;
}

int fail(const std::string& msg) {
    std::cerr << "orbbench-modsim: " << msg << "\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    ORBSIM::SimConfig cfg;
    bool print_pty = false;
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        uint64_t h = 0;
        if (a == "--print-pty") {
            print_pty = true;
        } else if (a == "--mode") {
            if (!value(v) || (v != "app" && v != "boot")) return fail("--mode needs app or boot");
            cfg.start = v == "boot" ? ORBSIM::SimConfig::Start::BOOT : ORBSIM::SimConfig::Start::APP;
        } else if (a == "--model") {
            if (!value(v)) return fail("--model needs a value");
            if (v == "maple")
                cfg.chip_id = 0x10008686;
            else if (v == "cedar")
                cfg.chip_id = 0x1000B686;
            else if (v == "unknown")
                cfg.chip_id = 0x10001234;
            else
                return fail("unknown model " + v);
        } else if (a == "--chip-id") {
            if (!value(v) || !parse_hex(v, h) || h > 0xFFFFFFFFu) return fail("bad --chip-id");
            cfg.chip_id = uint32_t(h);
        } else if (a == "--mac") {
            if (!value(v) || v.size() != 16 || !parse_hex(v, h)) return fail("--mac needs 16 hex digits");
            for (int k = 0; k < 8; ++k)
                cfg.mac[k] = uint8_t(h >> (56 - 8 * k));
        } else if (a == "--no-pace") {
            cfg.pace = false;
        } else if (a == "--any-baud") {
            cfg.strict_baud = false;
        } else if (a == "--erase-ms") {
            if (!value(v)) return fail("--erase-ms needs a value");
            cfg.erase_ms = uint32_t(std::strtoul(v.c_str(), nullptr, 10));
        } else if (a == "--fault") {
            bool repeat = cfg.fault.repeat;
            if (!value(v) || !ORBSIM::BootFault::parse(v, cfg.fault)) return fail("bad --fault");
            cfg.fault.repeat = repeat;
        } else if (a == "--fault-repeat") {
            cfg.fault.repeat = true;
        } else if (a == "--messages") {
            if (!value(v)) return fail("--messages needs a list");
            cfg.app.kinds.clear();
            std::stringstream ss(v);
            std::string k;
            while (std::getline(ss, k, ','))
                if (k != "none") {
                    if (!ORBSIM::AppSim::valid_kind(k)) return fail("unknown message kind " + k);
                    cfg.app.kinds.push_back(k);
                }
        } else if (a == "--interval") {
            if (!value(v) || std::strtod(v.c_str(), nullptr) <= 0) return fail("bad --interval");
            cfg.app.interval_ms = std::strtod(v.c_str(), nullptr);
        } else if (a == "--seed") {
            if (!value(v)) return fail("--seed needs a value");
            cfg.app.seed = uint32_t(std::strtoul(v.c_str(), nullptr, 10));
        } else if (a == "--dump-flash") {
            if (!value(dump)) return fail("--dump-flash needs a file");
        } else if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else {
            return fail("unknown option " + a);
        }
    }

    ORBSIM::ModuleSim sim(cfg);
    std::string err = sim.open();
    if (!err.empty()) {
        std::cerr << "orbbench-modsim: " << err << "\n";
        return 1;
    }
    if (print_pty)
        std::cout << sim.pty_path() << std::endl;
    else
        std::cout << "Simulated module on " << sim.pty_path() << " (orbbench -d " << sim.pty_path()
                  << "); Ctrl-C ends it." << std::endl;

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGPIPE, SIG_IGN);
    sim.run(g_stop);

    if (!dump.empty()) {
        std::ofstream f(dump, std::ios::binary);
        auto& fl = sim.boot().flash;
        f.write(reinterpret_cast<const char*>(fl.data()), std::streamsize(fl.size()));
        if (!f) {
            std::cerr << "orbbench-modsim: cannot write " << dump << "\n";
            return 1;
        }
    }
    return 0;
}
