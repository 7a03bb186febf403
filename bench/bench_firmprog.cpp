// LIBS: orb_screens orb_modsim
// The firmware writer's two heavy paths, run by the real application pass on the real clock.
//
// 1. Erase-write-verify of a 256 KiB image through the writing screen against the simulated
//    module on a pseudo-terminal paced at the line speed, next to the bare protocol run of
//    bench_bootloader on the same image in the same process. The pass is timed like the
//    application timer: every 1 ms up to 8 passes while the run is busy, else every 6 ms.
//    Printed: both times, their ratios to the wire time, and the screen's extra in percent.
// 2. make output: a stand-in build printing 20,000 lines of 150 bytes, its own run time with
//    the build screen attached and with its output to /dev/null, and how long after make's
//    end the screen saw the build end.
//
// CPU times: the whole process's (the simulator thread included, the same in both runs) and,
// for make, the printing program's own user+system time (bash's `time`).
// make also runs into `cat`: the cost any pipe reader puts on the writer, next to /dev/null.
//
// Usage: bench_firmprog [runs] [write|make] (default 3 runs of both; medians are printed).
#include "bench/bench_common.h"
#include "core/app_entry.h"
#include "core/appdefs.h"
#include "core/keyinput.h"
#include "firmware/cwd.h"
#include "firmware/firmprog.h"
#include "screens/App_FirmProg.h"
#include "screens/App_FirmProg_sub.h"
#include "screens/app_table.h"
#include "screens/screen_cfg.h"
#include "serial/serial.h"
#include "term/linux_term.h"
#include "tools/modsim/modsim.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clk = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(clk::time_point t0) {
    return std::chrono::duration<double, std::milli>(clk::now() - t0).count();
}

double cpu_ms() { return 1e3 * benchutil::process_cpu_s(); }
using benchutil::median;

// The application timer: returns false when `done` did not come within limit_ms.
template <class F> bool run_timer(F done, int limit_ms) {
    auto t0 = clk::now();
    auto next = t0;
    while (ms_since(t0) < limit_ms) {
        if (ORB::orb_prog.busy) {
            for (int i = 0; i < 8; ++i) {
                s_sketch_loop();
                if (i >= 1 && !ORB::orb_prog.busy) break;
            }
            next += std::chrono::milliseconds(1);
        } else {
            s_sketch_loop();
            next += std::chrono::milliseconds(6);
        }
        if (done()) return true;
        auto now = clk::now();
        if (next < now) next = now;
        std::this_thread::sleep_until(next);
    }
    return false;
}

struct Sim {
    ORBSIM::ModuleSim sim;
    std::atomic<bool> stop{false};
    std::thread th;
    explicit Sim(const ORBSIM::SimConfig& c) : sim(c) {}
    bool start() {
        if (!sim.open().empty()) return false;
        th = std::thread([this] { sim.run(stop); });
        return true;
    }
    ~Sim() {
        stop = true;
        if (th.joinable()) th.join();
    }
    double wire_ms() const {
        double bytes = double(sim.bytes_in() + sim.bytes_out());
        return 8 * 10 * 1000.0 / 38400 + (bytes - 8) * 10 * 1000.0 / 500000;
    }
};

ORBSIM::SimConfig boot_cfg() {
    ORBSIM::SimConfig cfg;
    cfg.start = ORBSIM::SimConfig::Start::BOOT;
    cfg.app.kinds.clear();
    cfg.pace = true;
    // A pseudo-terminal reports module lines as usable: a run may start at the boot loader
    // speed while the module listens at the fast one.
    cfg.strict_baud = false;
    return cfg;
}

bool open_port(Sim& s) {
    std::string name = s.sim.pty_path().substr(5);
    ORB::serial_clear_extra_devices();
    ORB::serial_add_extra_device(name.c_str());
    ORB::serial_scan_ports();
    bool ok = Serial2.open(name.c_str());
    ORB::orb_prog.protocol->port_reopened();
    ORB::orb_prog.protocol->set_modctl_enabled(false);
    return ok;
}

// The bare protocol, as bench_bootloader runs it.
bool bare_run(const std::string& path, double& run_ms, double& wire_ms, double& cpu) {
    Sim s(boot_cfg());
    if (!s.start() || !open_port(s)) return false;
    auto file = std::make_shared<ORB::OrbFile>(4096);
    if (!file->open_native(path) || !ORB::orb_prog.set_file(file)) return false;
    auto t0 = clk::now();
    const double c0 = cpu_ms();
    bool ok = ORB::orb_prog.begin(ORB::OrbProg::BL_PROTOCOL_ERASE_AND_WRITE);
    auto t_next = t0;
    while (ok && ms_since(t0) < 60000) {
        bool ended = false;
        for (int pass = 0; pass < 8 && !ended; ++pass) {
            ORB::serial_poll_into(Serial2, the_uart_queue);
            ended = ORB::orb_prog.process_queue(the_uart_queue);
        }
        if (ended) break;
        t_next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(t_next);
    }
    run_ms = ms_since(t0);
    cpu = cpu_ms() - c0;
    ok = ok && ORB::orb_prog.state == ORB::E_ST_ORBBLP::FINISH;
    ORB::orb_prog.protocol->reset_module();
    ORB::orb_prog.set_file(nullptr);
    Serial2.close();
    wire_ms = s.wire_ms();
    return ok;
}

ORB::App_FirmProg* firm() { return dynamic_cast<ORB::App_FirmProg*>(ORB::the_app.current()); }
int sub_id() { return firm() ? firm()->sub.cur_id : 0; }

// The same through the writing screen: Prev of the source menu writes the remembered file.
bool screen_run(const std::string& dir, const std::string& name, double& run_ms, double& wire_ms,
                double& cpu) {
    Sim s(boot_cfg());
    if (!s.start() || !open_port(s)) return false;
    using ORB::App_FirmProg;
    App_FirmProg::_firmfile_dir.redim(0);
    App_FirmProg::_firmfile_dir << dir.c_str();
    App_FirmProg::_firmfile_name.redim(0);
    for (char c : name)
        App_FirmProg::_firmfile_name.push_back(wchar_t(uint8_t(c)));
    App_FirmProg::_firmfile_disp.redim(0);
    App_FirmProg::_firmfile_disp << L"bench";
    App_FirmProg::_last_menu_number = 0;
    App_FirmProg::_firmfile_modtype = 1; // the simulated module is a MAPLE
    ORB::the_app.request(ORB::APPID_FIRMPROG, App_FirmProg::OPT_PREV);
    // Identification: the simulator stays in its boot loader, so it answers at once.
    if (!run_timer([] { return sub_id() == App_FirmProg::SUB_MENU; }, 5000)) return false;
    // The write alone is timed: identification is not part of bench_bootloader's run.
    ORB::the_keyboard().push(ORBCUI::KEY_CR);
    if (!run_timer([] { return sub_id() == App_FirmProg::SUB_WRITE; }, 2000)) return false;
    const uint64_t bytes_before = s.sim.bytes_in() + s.sim.bytes_out();
    auto t0 = clk::now();
    const double c0 = cpu_ms();
    auto* w = dynamic_cast<App_FirmProg::Screen_FileProg*>(firm()->sub.current());
    bool ok = w && run_timer(
                       [&] {
                           return w->hndlr == &App_FirmProg::Screen_FileProg::hndlr_success ||
                                  w->hndlr == &App_FirmProg::Screen_FileProg::hndlr_error;
                       },
                       60000);
    run_ms = ms_since(t0);
    cpu = cpu_ms() - c0;
    ok = ok && w->hndlr == &App_FirmProg::Screen_FileProg::hndlr_success;
    double bytes = double(s.sim.bytes_in() + s.sim.bytes_out() - bytes_before);
    wire_ms = 8 * 10 * 1000.0 / 38400 + (bytes - 8) * 10 * 1000.0 / 500000;
    ORB::the_keyboard().push(ORBCUI::KEY_ESC);
    run_timer([] { return ORB::the_app.cur_id == 0; }, 2000);
    ORB::orb_prog.protocol->reset_module();
    Serial2.close();
    return ok;
}

// ---- make output ----

long long read_ll(const fs::path& p) {
    std::ifstream f(p);
    long long v = -1;
    f >> v;
    return v;
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The stand-in's own times come from bash's `time` around the printing program alone.
void make_flood_project(const fs::path& root) {
    fs::create_directories(root / "Wks" / "Flood" / "build");
    std::ofstream(root / "Wks" / "Flood" / "build" / "flood.sh")
        << "TIMEFORMAT='%3R %3U %3S'\n"
           "{ time awk 'BEGIN { l = sprintf(\"%0150d\", 0); "
           "for (i = 0; i < 20000; i++) print \"Compiling \" substr(l, 11) }'; } 2> ../time.txt\n"
           "date +%s%N > ../end_ns.txt\n";
    std::ofstream(root / "Wks" / "Flood" / "build" / "Makefile")
        << "all:\n\t@bash ./flood.sh\nclean:\n\t@true\n";
}

// The stand-in's last run: wall and user+system milliseconds.
struct Flood {
    double wall = 0, cpu = 0;
};
Flood last_flood(const fs::path& root) {
    std::ifstream f(root / "Wks" / "Flood" / "time.txt");
    double r = 0, u = 0, sy = 0;
    f >> r >> u >> sy;
    return {r * 1e3, (u + sy) * 1e3};
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    ORB::g_lang = 1;
    g_pass_hooks.poll_serial = [] {
        const int n = ORB::serial_poll_into(Serial2, the_uart_queue);
        return std::span<const uint8_t>(Serial2.rx_buf, size_t(n));
    };
    g_pass_hooks.take_received = [] { Serial2.take_rx(the_uart_queue); };
    g_pass_hooks.firmware_busy = [] { return ORB::orb_prog.busy; };
    g_pass_hooks.serial_is_open = [] { return Serial2.is_open(); };
    ORB::ScreenCfg cfg;
    cfg.after_write = 1;
    ORB::set_screen_cfg_source([cfg](uint8_t) { return cfg; });
    ORB::the_app.change_fn = ORB::s_change_app;
    ORBTERM::con_screen().set_visible(false);

    char tmpl[] = "/tmp/orb_bench_firmXXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl;
    const std::string name = "BENCH_MAPLE.BIN";
    {
        std::ofstream f(root / name, std::ios::binary);
        for (uint32_t i = 0; i < 256 * 1024; ++i)
            f.put(char((i * 7 + i / 251) & 0xFF));
    }

    std::vector<double> bare, bare_ratio, scr, scr_ratio, bare_cpu, scr_cpu;
    for (int r = 0; r < (only == "make" ? 0 : runs); ++r) {
        double run = 0, wire = 0, cpu = 0;
        if (!bare_run((root / name).string(), run, wire, cpu)) {
            std::fprintf(stderr, "bare run failed\n");
            return 1;
        }
        bare.push_back(run);
        bare_ratio.push_back(run / wire);
        bare_cpu.push_back(cpu);
        std::printf("bench_bootloader path: %.0f ms, wire %.0f ms, ratio %.3f, cpu %.0f ms\n", run, wire,
                    run / wire, cpu);
        if (!screen_run(root.string(), name, run, wire, cpu)) {
            std::fprintf(stderr, "screen run failed\n");
            return 1;
        }
        scr.push_back(run);
        scr_ratio.push_back(run / wire);
        scr_cpu.push_back(cpu);
        std::printf("writing screen:        %.0f ms, wire %.0f ms, ratio %.3f, cpu %.0f ms\n", run, wire,
                    run / wire, cpu);
        std::fflush(stdout);
    }
    if (!bare.empty()) {
        const double extra = 100.0 * (median(scr) / median(bare) - 1);
        std::printf(
            "MEDIAN bare %.0f ms (ratio %.3f, cpu %.0f ms), screen %.0f ms (ratio %.3f, cpu %.0f ms): "
            "screen %+.1f %% (target <= +5 %%)\n",
            median(bare), median(bare_ratio), median(bare_cpu), median(scr), median(scr_ratio),
            median(scr_cpu), extra);
    }

    // make output: to /dev/null, to a plain pipe reader (cat), and to the build screen, interleaved.
    make_flood_project(root);
    const fs::path build = root / "Wks" / "Flood" / "build";
    std::vector<double> alone, piped, attached, lag, alone_cpu, piped_cpu, attached_cpu, screen_cpu;
    using ORB::App_FirmProg;
    for (int r = 0; r < (only == "write" ? 0 : runs); ++r) {
        std::string cmd = "cd '" + build.string() + "' && make > /dev/null";
        if (std::system(cmd.c_str()) != 0) return 1;
        alone.push_back(last_flood(root).wall);
        alone_cpu.push_back(last_flood(root).cpu);
        cmd = "cd '" + build.string() + "' && make | cat > /dev/null";
        if (std::system(cmd.c_str()) != 0) return 1;
        piped.push_back(last_flood(root).wall);
        piped_cpu.push_back(last_flood(root).cpu);

        App_FirmProg::_build_workspace.redim(0);
        App_FirmProg::_build_workspace << (root / "Wks").c_str();
        App_FirmProg::_build_project.redim(0);
        App_FirmProg::_build_name.redim(0);
        App_FirmProg::_build_name << L"Flood";
        App_FirmProg::_firmfile_modtype = 3; // build only
        App_FirmProg::_last_menu_number = 1;
        ORB::the_app.request(ORB::APPID_FIRMPROG, App_FirmProg::OPT_PREV);
        Serial2.close(); // no module: the error screen, then "B"
        if (!run_timer([] { return sub_id() == App_FirmProg::SUB_ERROR; }, 2000)) return 1;
        ORB::the_keyboard().push('B');
        if (!run_timer([] { return sub_id() == App_FirmProg::SUB_MENU; }, 2000)) return 1;
        const double c0 = cpu_ms();
        ORB::the_keyboard().push('6'); // Prev: build the remembered project at once
        if (!run_timer([] { return sub_id() == App_FirmProg::SUB_BUILD; }, 2000)) return 1;
        auto* b = dynamic_cast<App_FirmProg::Screen_OpusBuild*>(firm()->sub.current());
        long long seen_end = 0;
        if (!b || !run_timer(
                      [&] {
                          if (!b->building && !seen_end) seen_end = now_ns();
                          return seen_end != 0;
                      },
                      60000))
            return 1;
        screen_cpu.push_back(cpu_ms() - c0);
        attached.push_back(last_flood(root).wall);
        attached_cpu.push_back(last_flood(root).cpu);
        lag.push_back(double(seen_end - read_ll(root / "Wks" / "Flood" / "end_ns.txt")) / 1e6);
        std::printf(
            "make flood: /dev/null %.0f ms (cpu %.1f), | cat %.0f ms (cpu %.1f), screen %.0f ms (cpu %.1f); "
            "screen's own cpu %.1f ms, lines %llu, end seen %.0f ms after make\n",
            alone.back(), alone_cpu.back(), piped.back(), piped_cpu.back(), attached.back(),
            attached_cpu.back(), screen_cpu.back(), (unsigned long long)b->lines_seen, lag.back());
        std::fflush(stdout);
        ORB::the_keyboard().push(ORBCUI::KEY_ESC);
        run_timer([] { return false; }, 50);
        ORB::the_app.request(-1, 0);
        run_timer([] { return ORB::the_app.cur_id == 0; }, 500);
    }
    if (!alone.empty())
        std::printf(
            "MEDIAN make flood run: /dev/null %.0f ms (cpu %.1f), | cat %.0f ms (cpu %.1f), screen %.0f ms "
            "(cpu %.1f): screen/devnull x%.2f (target <= 1.1), screen/cat x%.2f; screen's own cpu %.1f ms; "
            "end seen %.0f ms after make (target <= 1000)\n",
            median(alone), median(alone_cpu), median(piped), median(piped_cpu), median(attached),
            median(attached_cpu), median(attached) / median(alone), median(attached) / median(piped),
            median(screen_cpu), median(lag));
    ORB::the_app.destroy();
    fs::remove_all(root);
    return 0;
}
