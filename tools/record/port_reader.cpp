#include "tools/record/port_reader.h"

#include "util/wakeups.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>

namespace ORBREC {

namespace {
constexpr size_t CHUNK_MAX = 64 * 1024;
constexpr int REOPEN_MS = 500;

void signal_fd(int fd) {
    const uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
}
void clear_fd(int fd) {
    uint64_t v;
    (void)!::read(fd, &v, sizeof v);
}
} // namespace

PortReader::PortReader(ByteSource& s, std::string n, size_t max_bytes, int gather)
    : src(s), name(std::move(n)), cap(max_bytes), gather_ms(gather) {
    wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    quit = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

PortReader::~PortReader() {
    stop();
    if (wake >= 0) ::close(wake);
    if (quit >= 0) ::close(quit);
}

void PortReader::start() {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    th = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void PortReader::stop() {
    if (!th.joinable()) return;
    signal_fd(quit);
    th.join();
}

void PortReader::push(Chunk c) {
    bool was_empty;
    {
        std::lock_guard<std::mutex> g(m);
        if (c.note.empty() && queued + c.bytes.size() > cap) {
            // The oldest bytes are kept: the consumer goes on where it left off.
            const size_t keep = cap > queued ? cap - queued : 0;
            dropped_bytes += c.bytes.size() - keep;
            if (keep == 0) return;
            c.bytes.resize(keep);
        }
        was_empty = q.empty();
        queued += c.bytes.size();
        q.push_back(std::move(c));
    }
    if (was_empty) signal_fd(wake);
}

void PortReader::take(std::deque<Chunk>& out) {
    clear_fd(wake);
    std::lock_guard<std::mutex> g(m);
    for (auto& c : q)
        out.push_back(std::move(c));
    q.clear();
    queued = 0;
}

bool PortReader::read_waiting() {
    uint8_t buf[4096];
    Chunk c;
    clock_gettime(CLOCK_REALTIME, &c.rx);
    int n = 0;
    while (c.bytes.size() < CHUNK_MAX && (n = src.read(buf, sizeof buf)) > 0)
        c.bytes.insert(c.bytes.end(), buf, buf + n);
    if (!c.bytes.empty()) push(std::move(c));
    if (n >= 0) return true;
    src.close();
    push({{}, {}, "/dev/" + name + " lost, waiting for it to come back"});
    return false;
}

void PortReader::run() {
    // Run as soon as bytes arrive rather than after a busy machine's running job: the line
    // holds a fraction of a second. The thread needs little processor time either way.
    ORBSYS::request_short_slice(100000);
    // Asked to stop: what arrived before is still handed over.
    auto last_read = [this] {
        if (src.fd() >= 0) read_waiting();
    };
    for (;;) {
        if (src.fd() < 0) {
            pollfd p{quit, POLLIN, 0};
            if (::poll(&p, 1, REOPEN_MS) > 0) return;
            if (src.reopen()) push({{}, {}, "/dev/" + name + " is back"});
            continue;
        }
        pollfd p[2] = {{src.fd(), POLLIN, 0}, {quit, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents) return last_read();
        if (!p[0].revents || !read_waiting()) continue;
        // A busy line is then read in pieces of several messages: fewer wake-ups here and in
        // the consumer. The kernel holds far more than arrives meanwhile.
        pollfd q1{quit, POLLIN, 0};
        if (gather_ms > 0 && ::poll(&q1, 1, gather_ms) > 0) return last_read();
    }
}

} // namespace ORBREC
