// LIBS: orb_firmware orb_modsim
// Erase, write and verify of a 256 KiB image through orb_prog and Serial2 against the
// simulated module on a pseudo-terminal, which paces its replies to the line speed
// (38400 baud for CONNECT, 500000 or 1000000 after). The protocol is driven like the application
// timer drives it while busy: every 1 ms, up to 8 passes. Reported: the run's time, the
// wire time of all bytes exchanged (10 bits a byte) and their ratio. The ratio depends on
// how fast both threads are woken: measure on an otherwise idle machine.
#include "firmware/file.h"
#include "firmware/firmprog.h"
#include "serial/serial.h"
#include "tools/modsim/modsim.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using clk = std::chrono::steady_clock;

bool run_once(ORB::OrbProg& prog, int limit_ms) {
    auto t0 = clk::now(), next = t0;
    while (clk::now() - t0 < std::chrono::milliseconds(limit_ms)) {
        for (int pass = 0; pass < 8; ++pass) {
            ORB::serial_poll_into(Serial2, the_uart_queue);
            if (prog.process_queue(the_uart_queue)) return prog.state == ORB::E_ST_ORBBLP::FINISH;
        }
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
    }
    return false;
}

void BM_EraseWriteVerify256K(benchmark::State& state) {
    constexpr uint32_t kFileSize = 256 * 1024; // 4-byte header + image: 2048 blocks
    char path[] = "/tmp/orb_bench_fwXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    {
        std::ofstream f(path, std::ios::binary);
        for (uint32_t i = 0; i < kFileSize; ++i)
            f.put(char((i * 7 + i / 251) & 0xFF));
    }
    auto file = std::make_shared<ORB::OrbFile>(4096);
    ORBUTILS::SimpleBuffer<wchar_t> wpath;
    for (const char* p = path; *p; ++p)
        wpath.push_back(wchar_t(uint8_t(*p)));

    double run_ms = 0, wire_ms = 0;
    for (auto _ : state) {
        ORBSIM::SimConfig cfg;
        cfg.start = ORBSIM::SimConfig::Start::BOOT;
        cfg.app.kinds.clear();
        cfg.pace = state.range(0) != 0;
        ORBSIM::ModuleSim sim(cfg);
        std::atomic<bool> stop{false};
        if (!sim.open().empty() || !file->open(wpath)) {
            state.SkipWithError("no pseudo-terminal or file");
            break;
        }
        std::thread th([&] { sim.run(stop); });
        std::string name = sim.pty_path().substr(5);
        ORB::serial_clear_extra_devices();
        ORB::serial_add_extra_device(name.c_str());
        ORB::serial_scan_ports();
        bool ok = Serial2.open(name.c_str());
        ORB::orb_prog.protocol->set_modctl_enabled(false);
        ORB::orb_prog.boot_baud = int(state.range(1));
        ok = ok && ORB::orb_prog.set_file(file);

        auto t0 = clk::now();
        ok = ok && ORB::orb_prog.begin(ORB::OrbProg::BL_PROTOCOL_ERASE_AND_WRITE) &&
             run_once(ORB::orb_prog, 60000);
        auto t1 = clk::now();
        ORB::orb_prog.protocol->reset_module();
        Serial2.close();
        stop = true;
        th.join();
        if (!ok) {
            std::fprintf(stderr, "state %d block %d of %d after %.0f ms\n", int(ORB::orb_prog.state),
                         ORB::orb_prog.block_index, ORB::orb_prog.block_count,
                         std::chrono::duration<double, std::milli>(t1 - t0).count());
            state.SkipWithError("the run failed");
            break;
        }
        // CONNECT's request and response (4 bytes each) go at 38400, the rest at the boot speed.
        double bytes = double(sim.bytes_in() + sim.bytes_out());
        wire_ms = 8 * 10 * 1000.0 / 38400 + (bytes - 8) * 10 * 1000.0 / double(state.range(1));
        run_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        state.SetIterationTime(run_ms / 1000);
        state.counters["bytes"] = bytes;
    }
    state.counters["run_ms"] = run_ms;
    state.counters["wire_ms"] = wire_ms;
    state.counters["ratio"] = wire_ms > 0 ? run_ms / wire_ms : 0;
    // 2 exchanges a block (write, verify) and 5 before the blocks
    state.counters["ms_per_exchange"] = run_ms / (2 * 2048 + 5);
    unlink(path);
}
// First argument 1: replies paced to the line speed (the figure to compare with the wire
// time); 0: replies at once, which shows the overhead of the pseudo-terminal and the 1 ms
// timer. Second: the boot loader speed asked for at CONNECT.
BENCHMARK(BM_EraseWriteVerify256K)
    ->Args({1, 500000})
    ->Args({1, 1000000})
    ->Args({0, 500000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
