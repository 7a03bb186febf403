// LIBS: orb_record orb_testsupport
// The recorder's publish path against a bare libmosquitto loop, both publishing the same
// payloads at QoS 1 to a local mosquitto until every one is acknowledged (--reps interleaved
// repetitions, default 7: medians of wall and processor time); then, with --soak SECONDS
// (default 60, 0 to skip), orbbench-record itself on a simulated module sending 1,000
// messages/s: what the simulator made and could not put on the line, what the recorder
// received, stored and published, and its processor time. --json-stall MS: the recorder also
// writes JSON, to a pipe whose reader stops for MS milliseconds.
#include "bench/bench_common.h"

#include "protocol/fmt_compose.h"
#include "protocol/sercmd_ascii.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"
#include "tools/record/message_json.h"
#include "tools/record/mqtt_client.h"
#include "tools/record/recorder.h"

#include <SQLiteCpp/Database.h>

#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace orbtest;
using Clock = std::chrono::steady_clock;

namespace {

// Frames in the stream: half are status messages, half sensor-board packets.
constexpr int N = 20000;

// Binding to port 0 makes the kernel choose a free loopback port, which is read back and released.
// The broker binds it later, so the port is only known to be free at this moment.
int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Milliseconds on the steady clock, passed as the current time to the client's service().
uint64_t now_ms() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// N framed messages: standard application status and open-close boards from 100 nodes.
std::string frames() {
    std::string all;
    for (int i = 0; i < N; ++i) {
        if (i % 2) {
            ORBFMT::DataOrbwave d;
            // i % 100 spreads the messages over 100 sources. Timestamps and sequence numbers carry
            // i truncated to 16 bits.
            d.u32addr_src = 0x81000000u + uint32_t(i % 100);
            d.u8lid_src = uint8_t(i % 100);
            d.u16timestamp = uint16_t(i);
            d.u8lqi = 100;
            d.u16volt = 3000;
            for (auto& a : d.u16adc)
                a = 0xFFFF;
            all += ORBSERCMD::ascii_frame(ORBFMT::compose_orbwave(d));
        } else {
            all += ORBSERCMD::ascii_frame(ORBFMT::PodComposer(0x81000001, 150, uint16_t(i),
                                                              0x82000000u + uint32_t(i % 100),
                                                              uint8_t(i % 100), 1, true)
                                              .volt(3000)
                                              .u8(0, 0, uint8_t(i % 3))
                                              .payload());
        }
    }
    return all;
}

// The payloads the recorder would publish, for the bare loop.
std::vector<std::pair<std::string, std::string>> payloads(const std::string& all) {
    // Keep collects every topic and payload the recorder hands to its publisher, without touching
    // the network.
    struct Keep : ORBREC::IPublisher {
        std::vector<std::pair<std::string, std::string>> v;
        void publish(const std::string& t, const std::string& p) override { v.emplace_back(t, p); }
    } keep;
    ORBREC::Recorder rec({nullptr, nullptr, &keep, "bench"});
    struct timespec rx {};
    // The whole stream is fed with a single receive time.
    clock_gettime(CLOCK_REALTIME, &rx);
    rec.feed(reinterpret_cast<const uint8_t*>(all.data()), all.size(), rx);
    return keep.v;
}

// Counts acknowledgements through the publish callback, keeps at most 64 messages unacknowledged,
// and drives the network with mosquitto_loop in steps of up to 10 ms. It returns the seconds from
// after the connect call until the last acknowledgement.
double bare_loop(int port, const std::vector<std::pair<std::string, std::string>>& msgs) {
    struct State {
        int acked = 0;
    } st;
    // &st becomes the user pointer each callback receives, which is how the lambda reaches the
    // counter.
    mosquitto* m = mosquitto_new(nullptr, true, &st);
    mosquitto_publish_callback_set(m, [](mosquitto*, void* s, int) { ++static_cast<State*>(s)->acked; });
    mosquitto_connect(m, "127.0.0.1", port, 30);
    const auto t0 = Clock::now();
    size_t next = 0;
    while (st.acked < int(msgs.size())) {
        // The same in-flight window as the recorder's outbox.
        while (next < msgs.size() && int(next) - st.acked < 64) {
            const auto& [t, p] = msgs[next++];
            mosquitto_publish(m, nullptr, t.c_str(), int(p.size()), p.data(), 1, false);
        }
        mosquitto_loop(m, 10, 1);
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    mosquitto_disconnect(m);
    mosquitto_destroy(m);
    return s;
}

// Connects the recorder's own MQTT client, polling every 5 ms until it is connected; this wait is
// not timed. Then it feeds the stream and returns the seconds until published() reaches expect.
double recorder_path(int port, const std::string& all, size_t expect) {
    std::ostringstream err;
    ORBREC::MqttOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    ORBREC::MqttClient client(o, err);
    client.start();
    while (!client.connected()) {
        client.service(now_ms());
        pollfd f{client.socket(), POLLIN, 0};
        poll(&f, 1, 5);
    }
    ORBREC::Recorder rec({nullptr, nullptr, &client, "bench"});
    const auto t0 = Clock::now();
    struct timespec rx {};
    clock_gettime(CLOCK_REALTIME, &rx);
    // Bytes arrive as a serial line brings them, 4 KiB at a time; the next chunk is read
    // once the broker has taken most of what waits (a line is slower than the broker).
    auto settle = [&](size_t most) {
        while (client.waiting() > most) {
            pollfd f{client.socket(), POLLIN, 0};
            if (client.want_write()) f.events |= POLLOUT;
            poll(&f, 1, 10);
            client.service(now_ms());
        }
    };
    for (size_t off = 0; off < all.size(); off += 4096) {
        rec.feed(reinterpret_cast<const uint8_t*>(all.data()) + off, std::min<size_t>(4096, all.size() - off),
                 rx);
        client.service(now_ms());
        // Up to 256 messages may wait before the next chunk is fed; settle(0) then drains the
        // rest.
        settle(256);
    }
    settle(0);
    while (client.published() < expect) {
        pollfd f{client.socket(), POLLIN, 0};
        if (client.want_write()) f.events |= POLLOUT;
        poll(&f, 1, 10);
        client.service(now_ms());
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A number after "name=" in the simulator's "stats" answer (-1 when absent).
long stat_of(const std::string& stats, const std::string& name) {
    const size_t at = stats.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::atol(stats.c_str() + at + name.size() + 2);
}

// The simulator's "stats" answer from its control channel.
std::string sim_stats(const std::string& ctl) {
    // Opened read-write because the same channel takes the command and carries the answer back.
    // The result is empty if it cannot be opened or no complete STATS line arrives.
    const int fd = open(ctl.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return {};
    const char cmd[] = "stats\n";
    (void)!write(fd, cmd, sizeof cmd - 1);
    std::string answer;
    char buf[512];
    // Earlier commands' "OK" answers may still wait on the line before this one.
    auto done = [&] {
        const size_t at = answer.find("STATS ");
        return at != std::string::npos && answer.find('\n', at) != std::string::npos;
    };
    // Reading stops at a complete STATS line, a read error, or 2 s with no data.
    for (pollfd f{fd, POLLIN, 0}; !done() && poll(&f, 1, 2000) > 0;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, size_t(n));
    }
    close(fd);
    const size_t at = answer.find("STATS ");
    // The STATS line is returned without its newline.
    return at == std::string::npos ? std::string() : answer.substr(at, answer.find('\n', at) - at);
}

using benchutil::load_average;
const auto cpu_s = benchutil::process_cpu_s;

struct Run {
    double wall = 0, cpu = 0; // seconds; cpu: this process (the publishing client)
};

// Runs f, which returns wall seconds, and adds this process's CPU seconds spent during the call.
template <class F> Run timed(F f) {
    const double c0 = cpu_s();
    const double w = f();
    return {w, cpu_s() - c0};
}

using benchutil::median;

} // namespace

int main(int argc, char** argv) {
    // Options are read in flag-value pairs. A flag with no value after it is ignored, and so is an
    // unknown flag together with its value.
    int soak = 60, reps = 7, stall_ms = 0;
    std::string recorder = std::string(ORB_BENCH_BIN_DIR) + "/tools/record/orbbench-record";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--soak") soak = std::atoi(argv[i + 1]);
        if (a == "--reps") reps = std::atoi(argv[i + 1]);
        if (a == "--json-stall") stall_ms = std::atoi(argv[i + 1]);
        if (a == "--recorder") recorder = argv[i + 1]; // another build of it, for comparison
    }
    mosquitto_lib_init();
    TempDir dir;
    const int port = free_port();
    const std::string conf = dir.str() + "/m.conf";
    // The config is written before the broker starts: a listener on the chosen loopback port,
    // anonymous clients allowed.
    std::ofstream(conf) << "listener " << port << " 127.0.0.1\nallow_anonymous true\n";
    Child broker({"mosquitto", "-c", conf}, {}, dir.str() + "/b.log", dir.str() + "/b.log");
    // Nothing checks that the broker is ready; the 300 ms wait is all the time it gets to bind.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    if (reps > 0) {
        const std::string all = frames();
        const double d0 = cpu_s();
        const auto msgs = payloads(all);
        // CPU time of payloads() per message, which is decoding and JSON without the network.
        const double decode_us = 1e6 * (cpu_s() - d0) / double(msgs.size());
        const std::string load0 = load_average();
        std::vector<Run> bare, rec;
        // Interleaved, the order swapped every repetition: a change of the machine's load
        // falls on both alike.
        for (int r = 0; r < reps; ++r) {
            // Even repetitions run the bare loop first, odd ones the recorder first.
            auto b = [&] { bare.push_back(timed([&] { return bare_loop(port, msgs); })); };
            auto p = [&] { rec.push_back(timed([&] { return recorder_path(port, all, msgs.size()); })); };
            if (r % 2) {
                p();
                b();
            } else {
                b();
                p();
            }
        }
        // Pulls one field out of every Run through a member pointer.
        auto col = [](const std::vector<Run>& v, double Run::*f) {
            std::vector<double> o;
            for (auto& r : v)
                o.push_back(r.*f);
            return o;
        };
        std::vector<double> pair;
        for (int r = 0; r < reps; ++r)
            pair.push_back(bare[size_t(r)].wall / rec[size_t(r)].wall);
        const double bw = median(col(bare, &Run::wall)), pw = median(col(rec, &Run::wall));
        const double bc = median(col(bare, &Run::cpu)), pc = median(col(rec, &Run::cpu));
        const double n = double(msgs.size());
        std::printf("publish %zu messages, QoS 1, medians of %d interleaved repetitions (load %s):\n",
                    msgs.size(), reps, load0.c_str());
        std::printf(
            "  bare libmosquitto loop      wall %.3f s  %6.0f msg/s   client CPU %.3f s  %.1f us/msg\n", bw,
            n / bw, bc, 1e6 * bc / n);
        std::printf(
            "  recorder (decode+JSON+pub)  wall %.3f s  %6.0f msg/s   client CPU %.3f s  %.1f us/msg\n", pw,
            n / pw, pc, 1e6 * pc / n);
        std::printf("  throughput ratio recorder/bare: %.2f (medians), %.2f (median of paired runs, "
                    "range %.2f-%.2f) (target >= 0.80)\n",
                    bw / pw, median(pair), *std::min_element(pair.begin(), pair.end()),
                    *std::max_element(pair.begin(), pair.end()));
        std::printf("  client CPU per message recorder/bare: %.2f; decoding and JSON alone %.1f us/msg\n",
                    pc / bc, decode_us);
        // Flushed so these results show before the long soak starts.
        std::fflush(stdout);
    }

    if (soak > 0) {
        const std::string bin = ORB_BENCH_BIN_DIR;
        Child sim({bin + "/tools/modsim/orbbench-modsim", "--print-pty", "--control", "--messages", "std@1"},
                  {}, dir.str() + "/sim.out", dir.str() + "/sim.err");
        std::string pty, ctl;
        // Checks sim.out every 20 ms, up to 150 times (about 3 s), for two lines: the pty path,
        // then the control path. ctl is cleared while the second line is missing or lacks its
        // newline, so a half-written path is not used.
        for (int i = 0; i < 150 && ctl.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::istringstream in(read_text(dir.str() + "/sim.out"));
            std::getline(in, pty);
            if (!std::getline(in, ctl) || in.eof()) ctl.clear();
        }
        // Pausing before the recorder exists means the s0 baseline is taken while nothing is being
        // sent. The 200 ms wait comes before the stats are read.
        std::ofstream(ctl) << "pause\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string s0 = sim_stats(ctl);
        const std::string db = dir.str() + "/soak.sqlite";
        std::vector<std::string> args = {
            recorder, "-d", pty, "--db", db, "--mqtt", "127.0.0.1:" + std::to_string(port)};
        // With --json-stall the JSON lines go to a pipe whose reader stops for a while a third
        // of the way in, as a slow consumer of the recorder's output would: writing them blocks.
        std::string out = dir.str() + "/rec.out";
        std::atomic<long> json_lines{0};
        std::thread json_reader;
        if (stall_ms > 0) {
            args.push_back("--json");
            out = dir.str() + "/rec.fifo";
            mkfifo(out.c_str(), 0600);
            // The thread's open blocks until the recorder opens the fifo for writing. Its read
            // loop ends when the recorder closes its end.
            json_reader = std::thread([&, out] {
                const int fd = open(out.c_str(), O_RDONLY);
                // 500 ms (the wait before resume) plus a third of the soak: 60 s puts the stall
                // about 20.5 s after the thread starts.
                const auto stall_at = Clock::now() + std::chrono::milliseconds(500 + soak * 1000 / 3);
                bool stalled = false;
                char buf[65536];
                for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
                    json_lines += std::count(buf, buf + n, '\n');
                    if (!stalled && Clock::now() >= stall_at) {
                        stalled = true;
                        std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
                    }
                }
                close(fd);
            });
        }
        // The recorder's stdout goes to a file, or to the fifo when --json-stall is set. It gets
        // 500 ms to start before the simulator resumes.
        Child recp(args, {}, out, dir.str() + "/rec.err");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string load0 = load_average();
        std::ofstream(ctl) << "resume\n";
        const long c0 = cpu_ticks(recp.pid());
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(soak));
        // With a stalled reader the window grows by stall_ms, so the recorder has time to catch up
        // inside the measured interval.
        if (json_reader.joinable()) std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
        const long c1 = cpu_ticks(recp.pid());
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        std::ofstream(ctl) << "pause\n";
        const std::string load1 = load_average();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        recp.signal(SIGTERM);
        recp.wait(5000);
        const std::string s1 = sim_stats(ctl);
        // Both counts are differences between the stats before and after, so traffic before the
        // first pause is left out.
        const long sent = stat_of(s1, "std") - stat_of(s0, "std");
        const long line_dropped = stat_of(s1, "line_dropped") - stat_of(s0, "line_dropped");
        long rows = -1;
        try {
            // rows stays -1 if the database cannot be opened or the query throws.
            rows = SQLite::Database(db).execAndGet("SELECT count(*) FROM sensor_data").getInt64();
        } catch (const std::exception&) {
        }
        // Its standard error after the line naming the database: the summary, and anything
        // it had to report.
        std::string summary = read_text(dir.str() + "/rec.err");
        // Drops the first line. If there is no newline, npos + 1 wraps to 0 and the whole text is
        // kept.
        summary = summary.substr(summary.find('\n') + 1);
        if (json_reader.joinable()) {
            json_reader.join();
            std::printf("(JSON on a pipe, its reader stopped for %d ms: %ld lines read)\n", stall_ms,
                        json_lines.load());
        }
        std::printf("soak %d s at 1,000 messages/s (load %s at the start, %s at the end):\n", soak,
                    load0.c_str(), load1.c_str());
        std::printf("  simulator: made %ld, dropped on the line (nobody reading) %ld\n", sent, line_dropped);
        std::printf("  %s", summary.c_str());
        std::printf("  database rows %ld; recorder CPU %.1f %% of one core (target <= 10 %%)\n", rows,
                    100.0 * double(c1 - c0) / double(sysconf(_SC_CLK_TCK)) / wall);
    }
    // The broker is stopped last, after both phases.
    broker.signal(SIGTERM);
    broker.wait(2000);
    return 0;
}
