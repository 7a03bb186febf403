// LIBS: orb_screens
// The standard application viewer under a steady stream: a sender thread plays a module that
// sends 200 status messages a second for 10 s into a pseudo-terminal; the viewer runs on its
// own thread with the program's pass (poll the port, run the screen, draw) every 6 ms. Reports
// the viewer thread's share of one core and the messages lost (sent minus counted).
#include <benchmark/benchmark.h>

#include "core/appdefs.h"
#include "protocol/fmt_compose.h"
#include "protocol/sercmd_ascii.h"
#include "screens/App_OrbWave.h"
#include "screens/app_table.h"
#include "screens/screen_cfg.h"
#include "serial/serial.h"
#include "serial/serial_common.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Measures the standard application viewer fed through a pseudo-terminal by a paced sender thread,
// reporting the viewer thread's CPU share and the messages it did not count. message builds one
// ASCII-framed status frame whose fields vary with its sequence number. The benchmark registers
// the pseudo-terminal's name with the serial layer, rescans ports and opens Serial2 on it before
// starting the application, so that order of set-up matters. The measuring thread then repeats the
// program's timer pass of poll, run and draw on a fixed 6 ms cadence until the sender is done and
// the port has gone quiet, and reads CPU time for that thread alone.
std::string message(int n) {
    ORBFMT::DataOrbwave d;
    d.u16timestamp = uint16_t(n & 0x7FFF);
    d.u8lid_src = 1;
    d.u32addr_src = 0x81000038;
    d.u8lqi = uint8_t(n);
    d.u8DI_state = uint8_t(n & 0x0F);
    for (int i = 0; i < 4; ++i)
        d.u16adc[i] = uint16_t((n * 37 + i * 1000) % 4000);
    return ORBSERCMD::ascii_frame(ORBFMT::compose_orbwave(d));
}

// User plus system time of the calling thread only, so the sender thread's work is not counted.
double thread_cpu_s() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void BM_StdAppViewerStream(benchmark::State& st) {
    const int rate = int(st.range(0)), seconds = int(st.range(1));
    int leader = -1, follower = -1;
    if (openpty(&leader, &follower, nullptr, nullptr, nullptr) != 0) {
        st.SkipWithError("no pseudo-terminal");
        return;
    }
    // ptsname gives a path under /dev/; skipping its first five characters leaves the name
    // relative to /dev, which is the form given to the serial layer.
    const std::string name = ptsname(leader) + 5;
    ORB::serial_clear_extra_devices();
    ORB::serial_add_extra_device(name.c_str());
    ORB::serial_scan_ports();
    ORB::set_screen_cfg_source([](uint8_t) { return ORB::ScreenCfg{}; });
    the_uart_queue.reset(ORB::UART_QUEUE_CAPACITY);
    if (!Serial2.open(name.c_str())) {
        st.SkipWithError("cannot open the pseudo-terminal");
        return;
    }
    ORB::the_app.change_fn = ORB::s_change_app;

    for (auto _ : st) {
        // Switching to the viewer creates it afresh in each iteration; it is destroyed at the end
        // of the iteration.
        ORB::the_app.cur_id = ORB::s_change_app(ORB::the_app, ORB::APPID_STDAPP, 0, 0);
        auto* viewer = dynamic_cast<ORB::App_OrbWave*>(ORB::the_app.current());
        std::atomic<bool> sending{true};
        int sent = 0;
        std::thread module([&] {
            const auto t0 = Clock::now();
            for (int n = 0; n < rate * seconds; ++n) {
                // Message n is due at t0 + n / rate seconds, so at 200 a second they are 5000 us
                // apart and 2000 are sent in 10 s; sleeping until an absolute time keeps late
                // wake-ups from accumulating.
                std::this_thread::sleep_until(t0 + std::chrono::microseconds(int64_t(n) * 1000000 / rate));
                const std::string m = message(n);
                // Only a write that takes the whole frame counts as sent.
                if (write(leader, m.data(), m.size()) == ssize_t(m.size())) ++sent;
            }
            sending = false;
        });
        // The application timer's pass, on this thread.
        const double cpu0 = thread_cpu_s();
        const auto t0 = Clock::now();
        auto next = t0;
        int quiet_passes = 0;
        while (sending || quiet_passes < 20) {
            // Advancing from the previous deadline rather than from now keeps the 6 ms cadence
            // even when a pass runs long.
            next += std::chrono::milliseconds(6);
            std::this_thread::sleep_until(next);
            const int got = ORB::serial_poll_into(Serial2, the_uart_queue);
            // 20 empty polls in a row, about 120 ms, after the sender has finished, end the loop,
            // so data still in flight is drained before counting.
            quiet_passes = got > 0 ? 0 : quiet_passes + 1;
            ORB::the_app.run_once();
        }
        // Wall and CPU time are taken before the join; the sender has already cleared its flag by
        // then.
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = thread_cpu_s() - cpu0;
        module.join();
        st.counters["sent"] = sent;
        st.counters["counted"] = viewer->packet_count();
        st.counters["lost"] = sent - viewer->packet_count();
        st.counters["cpu_percent"] = 100.0 * cpu / wall;
        std::printf(
            "std app viewer, %d messages/s for %d s: sent %d, counted %d, lost %d; %.1f %% of one core\n",
            rate, seconds, sent, viewer->packet_count(), sent - viewer->packet_count(), 100.0 * cpu / wall);
        ORB::the_app.destroy();
    }
    Serial2.close();
    close(leader);
    close(follower);
}
// One iteration with real time, since the run is paced by the clock rather than by work.
BENCHMARK(BM_StdAppViewerStream)->Args({200, 10})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
