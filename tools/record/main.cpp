// orbbench-record: records and publishes the messages of one module's serial line without a
// window. See --help and the README section "Recording without a window".
#include "firmware/cwd.h"
#include "graph/wsnsdb.h"
#include "serial/serial_termios.h"
#include "tools/record/mqtt_client.h"
#include "tools/record/port_reader.h"
#include "tools/record/recorder.h"

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Set only by the SIGINT/SIGTERM handler and polled by the main loop; sig_atomic_t keeps the write
// usable from a handler.
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// The exit codes listed here match the return values in main: 1 for option errors, 3 from
// Port::open, 4 for the database, 5 when MqttClient::start fails.
const char* const USAGE =
    "Usage: orbbench-record [-d DEVICE] [--db FILE | --no-db] [--json] [--mqtt HOST[:PORT]]\n"
    "                       [--topic PREFIX] [--client-id ID] [options]\n"
    "Records the messages an ORBWAVE module prints on its serial line: sensor messages go to\n"
    "the bench's sensor database, every decoded message can be written as JSON and published\n"
    "over MQTT. Ends on SIGINT or SIGTERM, committing what was recorded.\n"
    "\n"
    "  -d, --device NAME     serial device inside /dev (\"ttyUSB0\" or \"/dev/ttyUSB0\");\n"
    "                        default: the only one of serial0, serial1, ttyUSB*, ttyACM*\n"
    "      --db FILE         database file (default: orbbench_WSns.sqlite in the bench's log folder)\n"
    "      --no-db           record nothing to a database\n"
    "      --json            one JSON object per decoded message on standard output\n"
    "      --mqtt HOST[:PORT]  publish each message (QoS 1) to PREFIX/<node id>/<kind>\n"
    "      --topic PREFIX    topic prefix (default: orbbench)\n"
    "      --client-id ID    MQTT client id (default: chosen by the library)\n"
    "      --queue N         messages kept while the broker is unreachable (default: 10000)\n"
    "      --mqtt-auth FILE  user name on the first line, password on the second\n"
    "      --mqtt-cafile FILE  use TLS, trusting this CA certificate\n"
    "      --mqtt-cert FILE  client certificate for TLS\n"
    "      --mqtt-key FILE   client key for TLS\n"
    "  -h, --help            print this and exit\n"
    "      --version         print the version and exit\n"
    "\n"
    "Exit status: 0 after a signal, 1 usage, 3 the port cannot be opened or is busy,\n"
    "4 the database cannot be opened, 5 the MQTT options are unusable.\n";

// Milliseconds on the monotonic clock, which wall-clock changes do not move, so timeouts and
// backoff stay correct.
uint64_t mono_ms() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec / 1000000);
}

// The default port: the only serial device present.
std::vector<std::string> present_ports() {
    std::vector<std::string> out;
    // The two fixed names are tested with access(); the USB and ACM names are found by scanning
    // /dev.
    for (const char* n : {"serial0", "serial1"})
        if (access((std::string("/dev/") + n).c_str(), F_OK) == 0) out.push_back(n);
    std::error_code ec;
    // The error_code overload makes an unreadable /dev yield no entries instead of throwing.
    for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string n = e.path().filename().string();
        // rfind(prefix, 0) == 0 is a prefix test, so "ttyUSB0" and "ttyACM3" match while "ttyS0"
        // does not.
        if (n.rfind("ttyUSB", 0) == 0 || n.rfind("ttyACM", 0) == 0) out.push_back(n);
    }
    return out;
}

// The bench's log folder: the bench installed beside this program, or two folders up in a
// build tree (build/tools/record → build).
std::string bench_log_dir() {
    char self[4096];
    // readlink does not add a terminating NUL, so one byte is kept back for it; on failure the
    // relative folder "log" is used.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "log";
    self[n] = 0;
    const std::filesystem::path dir = std::filesystem::path(self).parent_path();
    std::filesystem::path bench = dir / "orbbench";
    // The path two levels up is used only when no bench lies beside this program and one exists
    // there.
    if (!std::filesystem::exists(bench) && std::filesystem::exists(dir / ".." / ".." / "orbbench"))
        bench = dir / ".." / ".." / "orbbench";
    // Makes the_cwd derive its folders from the bench's path rather than from this program's.
    ORB::the_cwd.exe_path_source = [bench] { return bench.lexically_normal().string(); };
    // The folder report of begin() belongs to the bench; here stdout may carry JSON.
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO), null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // If /dev/null cannot be opened, begin() writes to the real stdout.
    if (null >= 0) dup2(null, STDOUT_FILENO);
    ORB::the_cwd.begin();
    fflush(stdout);
    // The saved descriptor restores stdout after begin(); both spare descriptors are then closed.
    if (saved >= 0) dup2(saved, STDOUT_FILENO);
    if (saved >= 0) close(saved);
    if (null >= 0) close(null);
    return ORB::to_utf8(ORB::the_cwd._dir_log);
}

// Adapts the serial port object to the ByteSource interface that PortReader reads from.
class Port final : public ORBREC::ByteSource {
  public:
    explicit Port(std::string n) : name(std::move(n)) {}
    // 0 opened; 3 with the reason on err otherwise.
    int open(std::ostream& err) {
        // The port object locks the device; a held lock fails the open with EWOULDBLOCK.
        if (!side._open(name.c_str())) {
            if (errno == EWOULDBLOCK)
                err << "orbbench-record: port busy: /dev/" << name << " is used by another program\n";
            else
                err << "orbbench-record: cannot open /dev/" << name << ": " << std::strerror(errno) << "\n";
            return 3;
        }
        return 0;
    }
    int fd() const override { return side.fd(); }
    int read(uint8_t* buf, size_t cap) override {
        // _update() reads from the device into rx_buf and returns the byte count, or zero or less,
        // which is passed on unchanged.
        const int n = side._update();
        side.rx_queue.clear(); // the bytes are taken from rx_buf; keep the room
        if (n <= 0) return n;
        // At most cap bytes are copied into the caller's buffer.
        const size_t k = std::min(size_t(n), cap);
        std::memcpy(buf, side.rx_buf, k);
        return int(k);
    }
    void close() override { side._close(); }
    // The same device, opened again when it reappears (an adapter plugged back).
    bool reopen() override {
        // Messages from the retry go into a discarded stream, so repeated attempts while the
        // adapter is absent print nothing.
        std::ostringstream quiet;
        return access(("/dev/" + name).c_str(), F_OK) == 0 && open(quiet) == 0;
    }

  private:
    std::string name;
    ORB::SerialTermios side;
};

} // namespace

// Parses options, sets up the database, the MQTT client and the port in that order, then loops
// until a signal, and finally drains, commits and reports counts on stderr.
int main(int argc, char** argv) {
    std::string device, db_file, topic = "orbbench", mqtt;
    bool json = false, no_db = false;
    ORBREC::MqttOptions mo;
    // Long-option codes start at 256 so they cannot collide with the short option characters 'd'
    // and 'h'.
    enum {
        O_DB = 256,
        O_NODB,
        O_JSON,
        O_MQTT,
        O_TOPIC,
        O_CLIENT,
        O_QUEUE,
        O_AUTH,
        O_CA,
        O_CERT,
        O_KEY,
        O_VER
    };
    static const option longopts[] = {{"device", required_argument, nullptr, 'd'},
                                      {"db", required_argument, nullptr, O_DB},
                                      {"no-db", no_argument, nullptr, O_NODB},
                                      {"json", no_argument, nullptr, O_JSON},
                                      {"mqtt", required_argument, nullptr, O_MQTT},
                                      {"topic", required_argument, nullptr, O_TOPIC},
                                      {"client-id", required_argument, nullptr, O_CLIENT},
                                      {"queue", required_argument, nullptr, O_QUEUE},
                                      {"mqtt-auth", required_argument, nullptr, O_AUTH},
                                      {"mqtt-cafile", required_argument, nullptr, O_CA},
                                      {"mqtt-cert", required_argument, nullptr, O_CERT},
                                      {"mqtt-key", required_argument, nullptr, O_KEY},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, O_VER},
                                      {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "d:h", longopts, nullptr)) != -1;) {
        switch (c) {
        case 'd':
            device = optarg;
            break;
        case O_DB:
            db_file = optarg;
            break;
        case O_NODB:
            no_db = true;
            break;
        case O_JSON:
            json = true;
            break;
        case O_MQTT:
            mqtt = optarg;
            break;
        case O_TOPIC:
            topic = optarg;
            break;
        case O_CLIENT:
            mo.client_id = optarg;
            break;
        case O_QUEUE: {
            char* end = nullptr;
            // A trailing character fails the *end test; an empty argument yields 0 and fails v <
            // 1, so "" and "10k" are both rejected.
            const long v = std::strtol(optarg, &end, 10);
            if (*end || v < 1 || v > 10000000) {
                std::cerr << "orbbench-record: --queue takes a count from 1 to 10000000\n";
                return 1;
            }
            mo.queue = size_t(v);
            break;
        }
        case O_AUTH:
            mo.auth_file = optarg;
            break;
        case O_CA:
            mo.cafile = optarg;
            break;
        case O_CERT:
            mo.certfile = optarg;
            break;
        case O_KEY:
            mo.keyfile = optarg;
            break;
        case 'h':
            std::cout << USAGE;
            return 0;
        case O_VER:
            std::cout << "orbbench-record " << ORB_VERSION << "\n";
            return 0;
        default:
            std::cerr << USAGE;
            return 1;
        }
    }
    // getopt_long leaves positional words after the options; any such word is a usage error.
    if (optind < argc) {
        std::cerr << "orbbench-record: unexpected argument " << argv[optind] << "\n" << USAGE;
        return 1;
    }
    // Host and port are parsed only when --mqtt is given; without a port part, mo.port keeps its
    // default.
    if (!mqtt.empty() && !ORBREC::parse_host_port(mqtt, mo.host, mo.port)) {
        std::cerr << "orbbench-record: --mqtt takes HOST or HOST:PORT\n";
        return 1;
    }

    std::string port_name;
    if (device.empty()) {
        const auto ports = present_ports();
        // Both no port and several ports exit with status 1; the found names are listed so one can
        // be passed with -d.
        if (ports.size() != 1) {
            std::cerr << "orbbench-record: "
                      << (ports.empty() ? "no serial port found" : "several ports, choose one with -d:");
            for (const auto& p : ports)
                std::cerr << " " << p;
            std::cerr << "\n";
            return 1;
        }
        port_name = ports[0];
    } else {
        // An empty result means the name was refused as lying outside /dev.
        port_name = ORB::serial_dev_name(device.c_str());
        if (port_name.empty()) {
            std::cerr << "orbbench-record: refused device name " << device << " (it must lie inside /dev)\n";
            return 1;
        }
    }

    std::unique_ptr<WSnsDb> db;
    if (!no_db) {
        // The default path is computed only when --db was not given; a failure to create the
        // folder is left for the open to report.
        if (db_file.empty()) {
            const std::string dir = bench_log_dir();
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            db_file = WSnsDb::db_path(dir, "orbbench");
        }
        std::string why;
        db = WSnsDb::open(db_file, nullptr, &why);
        if (!db) {
            std::cerr << "orbbench-record: cannot open the database " << db_file << ": " << why << "\n";
            return 4;
        }
        db->db_commit();
        std::cerr << "orbbench-record: database " << db_file << "\n";
    }

    std::unique_ptr<ORBREC::MqttClient> client;
    // start() only creates and configures the client; connecting happens later in service().
    if (!mqtt.empty()) {
        client = std::make_unique<ORBREC::MqttClient>(mo, std::cerr);
        if (!client->start()) return 5;
    }

    Port port(port_name);
    if (int rc = port.open(std::cerr)) return rc;

    // sa_flags stays zero, so without SA_RESTART a signal interrupts poll and nanosleep and the
    // loop sees g_stop promptly.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, a write to a socket closed by the broker returns an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);

    // A null database, output stream or client turns that output off inside the recorder.
    ORBREC::Recorder rec({db.get(), json ? &std::cout : nullptr, client.get(), topic});
    ORBREC::PortReader reader(port, port_name);
    std::deque<ORBREC::Chunk> chunks;
    // Moves the reader's chunks out and handles them in order: a chunk with a note is a status
    // message for stderr, the others are bytes with their reception time.
    auto drain = [&] {
        reader.take(chunks);
        for (; !chunks.empty(); chunks.pop_front()) {
            const ORBREC::Chunk& c = chunks.front();
            if (!c.note.empty())
                std::cerr << "orbbench-record: " << c.note << "\n";
            else
                rec.feed(c.bytes.data(), c.bytes.size(), c.rx);
        }
    };
    reader.start();
    const uint64_t t0 = mono_ms();
    while (!g_stop) {
        // When there is no client the second entry has fd -1, which poll ignores.
        pollfd fds[2] = {{reader.wake_fd(), POLLIN, 0}, {client ? client->socket() : -1, POLLIN, 0}};
        if (client && client->want_write()) fds[1].events |= POLLOUT;
        // The 50 ms timeout keeps service() and tick() running even when neither descriptor is
        // ready.
        poll(fds, 2, 50);
        if (fds[0].revents) drain();
        const uint64_t now = mono_ms();
        if (client) client->service(now);
        // Time since start in milliseconds; the uint32_t wraps after about 49.7 days.
        rec.tick(uint32_t(now - t0));
        // Busy traffic (messages, the broker's acknowledgements) is then handled a few at a
        // time: far fewer wake-ups for the same work. A signal cuts the pause short.
        struct timespec gather = {0, 5000000};
        nanosleep(&gather, nullptr);
    }
    // The reader is stopped first so the final drain collects everything it had gathered.
    reader.stop();
    drain();
    if (reader.overrun())
        std::cerr << "orbbench-record: " << reader.overrun()
                  << " bytes of the port were dropped (recording lagged)\n";

    rec.finish();
    if (client) {
        // Give the broker a moment to take what is waiting.
        const uint64_t until = mono_ms() + 2000;
        // Waits at most 2 s, and stops early once the queue is empty or the link is gone.
        while (client->waiting() > 0 && client->connected() && mono_ms() < until) {
            pollfd f{client->socket(), POLLIN, 0};
            if (client->want_write()) f.events |= POLLOUT;
            poll(&f, 1, 20);
            client->service(mono_ms());
        }
    }
    const auto& c = rec.counts();
    // Dropped counts both messages discarded from a full queue and those still waiting at exit.
    std::cerr << "orbbench-record: received " << c.received << ", stored " << c.stored << ", published "
              << (client ? client->published() : 0) << ", dropped "
              << (client ? client->dropped() + client->waiting() : 0) << ", malformed " << c.malformed
              << "\n";
    return 0;
}
