#include "tools/modsim/modsim.h"

#include "util/wakeups.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <unistd.h>

namespace ORBSIM {

namespace {
constexpr int APP_BAUD = 115200;

std::string hex(const uint8_t* p, size_t n) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Hex digits to bytes; false on anything else or an odd count.
bool unhex(const std::string& s, std::vector<uint8_t>& out) {
    auto nib = [](char h) {
        return h >= '0' && h <= '9'   ? h - '0'
               : h >= 'A' && h <= 'F' ? h - 'A' + 10
               : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                      : -1;
    };
    if (s.empty() || s.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int a = nib(s[i]), b = nib(s[i + 1]);
        if (a < 0 || b < 0) return false;
        out.push_back(uint8_t(a * 16 + b));
    }
    return true;
}

// Text for a log line: printable ASCII as it is, the rest as \xNN.
std::string printable(const std::string& s) {
    std::string o;
    char b[8];
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            o += char(c);
        } else {
            std::snprintf(b, sizeof b, "\\x%02X", c);
            o += b;
        }
    }
    return o;
}

const char* mode_name(ModuleSim::Mode m) {
    return m == ModuleSim::Mode::BOOT ? "boot" : m == ModuleSim::Mode::INTERACTIVE ? "interactive" : "app";
}
} // namespace

ModuleSim::ModuleSim(const SimConfig& cfg)
    : cfg_(cfg), boot_(cfg.chip_id, cfg.mac), app_(cfg.app), menu_(cfg.menu),
      mode_(cfg.start == SimConfig::Start::BOOT ? Mode::BOOT : Mode::APP) {
    boot_.fault = cfg.fault;
}

ModuleSim::~ModuleSim() {
    flush_rx_line();
    if (rx_log_) std::fclose(rx_log_);
    if (tx_log_) std::fclose(tx_log_);
    if (!cfg_.link.empty()) {
        char buf[256];
        ssize_t n = ::readlink(cfg_.link.c_str(), buf, sizeof buf - 1);
        if (n > 0 && std::string(buf, size_t(n)).rfind("/dev/pts/", 0) == 0) ::unlink(cfg_.link.c_str());
    }
}

std::string ModuleSim::open() {
    std::string err = pty_.open();
    if (!err.empty()) return err;
    last_line_baud_ = pty_.line_baud();
    if (cfg_.control && !(err = ctl_.open()).empty()) return "control channel: " + err;
    if (!cfg_.link.empty()) {
        if (cfg_.link.rfind("/dev/", 0) != 0 || cfg_.link.find('/', 5) != std::string::npos)
            return "the link must be a name inside /dev: " + cfg_.link;
        char buf[8];
        if (::readlink(cfg_.link.c_str(), buf, sizeof buf) < 0 && errno != ENOENT)
            return cfg_.link + " exists and is not a link";
        link_to(pty_.slave_path());
        char got[256];
        ssize_t n = ::readlink(cfg_.link.c_str(), got, sizeof got - 1);
        if (n <= 0 || std::string(got, size_t(n)) != pty_.slave_path()) {
            std::string e = "cannot make the link " + cfg_.link;
            cfg_.link.clear();
            return e;
        }
    }
    auto open_log = [](const std::string& path, std::FILE*& f) {
        if (path.empty()) return true;
        f = std::fopen(path.c_str(), "w");
        if (f) std::setvbuf(f, nullptr, _IOLBF, 0); // a test reads it while the module runs
        return f != nullptr;
    };
    if (!open_log(cfg_.rx_log, rx_log_)) return "cannot write " + cfg_.rx_log;
    if (!open_log(cfg_.tx_log, tx_log_)) return "cannot write " + cfg_.tx_log;
    t0_ = Clock::now();
    app_.rebase(t0_);
    return {};
}

void ModuleSim::link_to(const std::string& target) {
    // A new link under a temporary name renamed over the old one: never a moment without it.
    std::string tmp = cfg_.link + ".new";
    ::unlink(tmp.c_str());
    if (::symlink(target.c_str(), tmp.c_str()) == 0) ::rename(tmp.c_str(), cfg_.link.c_str());
}

long long ModuleSim::ms_since_start() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0_).count();
}

int ModuleSim::wire_us(size_t bytes, int baud) const {
    if (!cfg_.pace || baud <= 0) return 0;
    return int(uint64_t(bytes) * 10 * 1000000 / uint64_t(baud)); // start + 8 data + stop bits
}

void ModuleSim::send(std::vector<uint8_t> bytes, Clock::time_point due, bool app, std::string log,
                     bool on_time) {
    if (bytes.empty() || !pty_.is_open()) return;
    out_.push_back({due, std::move(bytes), app, std::move(log), on_time});
}

void ModuleSim::send_msg(const TxMsg& m, Clock::time_point now) {
    std::string log;
    if (tx_log_) {
        std::string l = m.line;
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n'))
            l.pop_back();
        char head[96];
        std::snprintf(head, sizeof head, "%s sid=%08X lid=%u seq=%u ", m.kind.c_str(), m.sid, unsigned(m.lid),
                      m.seq);
        log = head + l;
    }
    send(std::vector<uint8_t>(m.line.begin(), m.line.end()), now, true, std::move(log));
}

void ModuleSim::send_pieces(const std::vector<InteractiveSim::Piece>& pieces, Clock::time_point now) {
    auto due = now;
    for (auto& p : pieces) {
        due += std::chrono::milliseconds(p.delay_ms);
        send(std::vector<uint8_t>(p.text.begin(), p.text.end()), due);
    }
}

void ModuleSim::flush_due(Clock::time_point now) {
    while (!out_.empty() && out_.front().due <= now) {
        auto& b = out_.front().bytes;
        // The workbench may have changed the speed since the message was made (to talk to
        // the boot loader): what the application sends now would reach it as garbage. Asked
        // right before each write: a write held up by a full line must not go out after it.
        if (out_.front().app && pty_.line_baud() != APP_BAUD) {
            out_.pop_front();
            continue;
        }
        size_t done = 0;
        // Nobody reading (the workbench not attached yet): the line drops what it cannot
        // carry instead of holding up the module.
        for (int tries = 0; done < b.size() && tries < 3; ++tries) {
            ssize_t n = ::write(pty_.master_fd(), b.data() + done, b.size() - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            pollfd p{pty_.master_fd(), POLLOUT, 0};
            ::poll(&p, 1, 2);
        }
        bytes_out_ += done;
        if (done < b.size()) ++line_dropped_;
        if (tx_log_ && done == b.size() && !out_.front().log.empty())
            std::fprintf(tx_log_, "%lld %s\n", ms_since_start(), out_.front().log.c_str());
        out_.pop_front();
    }
}

void ModuleSim::restart_app(Clock::time_point now) {
    // A reset: the module starts its application afresh; the network goes on.
    boot_.restart();
    scanner_.clear();
    menu_.drop();
    out_.clear();
    plus_count_ = 0;
    mode_ = Mode::APP;
    app_.rebase(now);
}

void ModuleSim::watch_line(Clock::time_point now) {
    int b = pty_.line_baud();
    if (b == last_line_baud_) return;
    last_line_baud_ = b;
    // The workbench ends a boot loader conversation by resetting the module at the
    // application's speed; without reset lines, that speed change is the reset. Any speed
    // change ends the interactive mode, as the reset that goes with it would.
    if ((b == APP_BAUD && mode_ == Mode::BOOT) || mode_ == Mode::INTERACTIVE) restart_app(now);
}

void ModuleSim::step(int max_wait_ms) {
    // A paced answer: wake this much early and wait the rest on the clock, so that it goes
    // out at its wire time and not a wake-up later, as a module's would.
    constexpr auto kEarly = std::chrono::microseconds(80);
    auto now = Clock::now();
    auto until = now + std::chrono::milliseconds(max_wait_ms);
    if (!out_.empty() && out_.front().due < until)
        until = out_.front().on_time ? out_.front().due - kEarly : out_.front().due;
    if (mode_ == Mode::APP && !paused_ && pty_.is_open()) {
        auto a = app_.next_due();
        if (a < until) until = a;
    }
    if (!rx_line_.empty() && rx_at_ + std::chrono::milliseconds(100) < until)
        until = rx_at_ + std::chrono::milliseconds(100);
    auto wait = until > now ? until - now : Clock::duration::zero();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    pollfd p[2] = {{pty_.master_fd(), POLLIN, 0}, {ctl_.master_fd(), POLLIN, 0}};
    int r = ::ppoll(p, 2, &ts, nullptr);
    now = Clock::now();
    if (pty_.is_open()) watch_line(now);
    if (r > 0 && (p[0].revents & POLLIN)) {
        uint8_t buf[4096];
        ssize_t n;
        while (pty_.is_open() && (n = ::read(pty_.master_fd(), buf, sizeof buf)) > 0) {
            bytes_in_ += uint64_t(n);
            for (ssize_t i = 0; i < n; ++i)
                on_byte(buf[i], now);
        }
    }
    if (r > 0 && (p[1].revents & POLLIN)) read_control();
    if (!rx_line_.empty() && now - rx_at_ >= std::chrono::milliseconds(100)) flush_rx_line();
    if (mode_ == Mode::INTERACTIVE) {
        send_pieces(menu_.tick(now), now);
        if (menu_.take_event() != InteractiveSim::Event::NONE) mode_ = Mode::APP;
    }
    if (mode_ == Mode::APP && !paused_ && pty_.is_open()) {
        // Only at the application's speed: at any other speed a real line shows garbage,
        // and the workbench discards input before it talks to the boot loader.
        auto msgs = app_.due(now);
        if (last_line_baud_ == APP_BAUD)
            for (auto& m : msgs)
                send_msg(m, now);
    }
    if (!out_.empty() && out_.front().on_time) {
        auto due = out_.front().due;
        auto t = Clock::now();
        if (due > t && due - t <= kEarly)
            while (Clock::now() < due) {
            }
    }
    if (pty_.is_open()) flush_due(Clock::now());
}

void ModuleSim::run(const std::atomic<bool>& stop) {
    // Replies are timed to the wire; the default 50 us of timer slack would add to every one,
    // and so would waiting for a busy machine's running job to finish its slice.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    ORBSYS::request_short_slice(100000);
    while (!stop.load())
        step(20);
}

void ModuleSim::log_rx_byte(uint8_t c, Clock::time_point now) {
    if (!rx_log_ || mode_ == Mode::BOOT) return;
    rx_at_ = now;
    if (c == '\r' || c == '\n') {
        if (!rx_line_.empty()) flush_rx_line();
        return;
    }
    if (rx_line_.size() < 1024) rx_line_ += char(c);
}

void ModuleSim::flush_rx_line() {
    if (!rx_log_ || rx_line_.empty()) return;
    std::fprintf(rx_log_, "%lld %s line %s\n", ms_since_start(), mode_name(mode_),
                 printable(rx_line_).c_str());
    rx_line_.clear();
}

void ModuleSim::on_byte(uint8_t c, Clock::time_point now) {
    log_rx_byte(c, now);
    switch (mode_.load()) {
    case Mode::INTERACTIVE: {
        send_pieces(menu_.feed(c, now), now);
        auto ev = menu_.take_event();
        if (ev == InteractiveSim::Event::LEFT) mode_ = Mode::APP;
        if (ev == InteractiveSim::Event::RESET) { // the reset message goes out, then the restart
            auto keep = std::move(out_);
            restart_app(now + std::chrono::milliseconds(100));
            out_ = std::move(keep);
        }
        return;
    }
    case Mode::APP:
        on_app_byte(c, now);
        if (scanner_.push(c, false)) on_boot_frame(scanner_.frame(), now);
        return;
    case Mode::BOOT:
        if (scanner_.push(c, true)) on_boot_frame(scanner_.frame(), now);
        return;
    }
}

void ModuleSim::on_boot_frame(const std::vector<uint8_t>& f, Clock::time_point now) {
    int line = pty_.line_baud();
    if (cfg_.strict_baud && line != 0 && line != boot_.baud) return; // garbage on a real line
    if (rx_log_) {
        rx_line_.clear();
        std::fprintf(rx_log_, "%lld boot frame %s\n", ms_since_start(), hex(f.data(), f.size()).c_str());
    }
    if (mode_ == Mode::APP) {
        mode_ = Mode::BOOT;
        out_.clear(); // the application stops mid-message
        scanner_.clear();
    }
    auto resp = boot_.handle(f.data(), f.size());
    std::string log = tx_log_ && !resp.empty() ? "boot " + hex(resp.data(), resp.size()) : std::string();
    auto due = now + std::chrono::microseconds(wire_us(f.size() + resp.size(), line));
    if (f[1] == 0x07) due += std::chrono::milliseconds(cfg_.erase_ms);
    due += std::chrono::milliseconds(boot_.late_ms);
    send(std::move(resp), due, false, std::move(log), cfg_.pace);
}

void ModuleSim::on_app_byte(uint8_t c, Clock::time_point now) {
    if (c == '+' && cfg_.menu.enabled) {
        auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - plus_at_).count();
        if (plus_count_ == 0 || (gap > 200 && gap < 1000))
            ++plus_count_;
        else
            plus_count_ = 1;
        plus_at_ = now;
        if (plus_count_ == 3) {
            plus_count_ = 0;
            enter_interactive(now);
        }
        return;
    }
    plus_count_ = 0;
    for (auto& m : app_.feed(c))
        send_msg(m, now);
}

void ModuleSim::enter_interactive(Clock::time_point now) {
    mode_ = Mode::INTERACTIVE;
    out_.clear();
    send_pieces(menu_.enter(now), now);
}

void ModuleSim::read_control() {
    char buf[1024];
    ssize_t n;
    while ((n = ::read(ctl_.master_fd(), buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            char c = buf[i];
            if (c != '\r' && c != '\n') {
                if (ctl_line_.size() < 4096) ctl_line_ += c;
                continue;
            }
            if (ctl_line_.empty()) continue;
            std::string answer = command(ctl_line_) + "\n";
            ctl_line_.clear();
            if (::write(ctl_.master_fd(), answer.data(), answer.size()) < 0) {
                // a control channel nobody reads loses its answers
            }
        }
    }
}

std::string ModuleSim::command(const std::string& line) {
    std::istringstream in(line);
    std::string cmd, arg;
    in >> cmd;
    std::getline(in >> std::ws, arg);
    auto now = Clock::now();
    if (cmd == "send") { // a payload in hex, framed with its checksum
        std::vector<uint8_t> p;
        if (!unhex(arg, p)) return "ERR send needs hex digits";
        TxMsg m;
        m.kind = "script";
        m.line = ascii_frame(p);
        send_msg(m, now);
        ++scripted_;
        return "OK";
    }
    if (cmd == "raw") { // a line as it is: bad checksums, text, anything
        TxMsg m;
        m.kind = "script";
        m.line = arg + "\r\n";
        send_msg(m, now);
        ++scripted_;
        return "OK";
    }
    if (cmd == "pause") {
        paused_ = true;
        return "OK";
    }
    if (cmd == "resume") {
        if (paused_) app_.rebase(now);
        paused_ = false;
        return "OK";
    }
    if (cmd == "reset") {
        restart_app(now);
        return "OK";
    }
    if (cmd == "stats") {
        std::string s = "STATS " + app_.stats_line() + " script=" + std::to_string(scripted_) +
                        " mode=" + mode_name(mode_) + " paused=" + (paused_ ? "1" : "0") +
                        " plugged=" + (pty_.is_open() ? "1" : "0") +
                        " line_dropped=" + std::to_string(line_dropped_);
        return s;
    }
    if (cmd == "mode") return std::string("MODE ") + mode_name(mode_);
    if (cmd == "leds") {
        std::string s = "LEDS";
        char b[96];
        for (auto& [id, l] : app_.leds()) {
            std::snprintf(b, sizeof b, " %u=%s/%u/%u/%u/%u", unsigned(id), l.on ? "on" : "off",
                          unsigned(l.colour), unsigned(l.blink), unsigned(l.brightness), unsigned(l.seconds));
            s += b;
        }
        return s;
    }
    if (cmd == "outputs") {
        std::string s = "OUTPUTS";
        char b[96];
        for (auto& [id, o] : app_.outputs()) {
            std::snprintf(b, sizeof b, " %u=%X/%u,%u,%u,%u", unsigned(id), unsigned(o.di), unsigned(o.pwm[0]),
                          unsigned(o.pwm[1]), unsigned(o.pwm[2]), unsigned(o.pwm[3]));
            s += b;
        }
        return s;
    }
    if (cmd == "unplug") {
        flush_rx_line();
        pty_.close();
        out_.clear();
        // The pseudo-terminal's number goes to the next one opened anywhere on the machine: a
        // link left pointing at it could lead a workbench to another program's line. Like a
        // pulled adapter's name, it now leads nowhere.
        if (!cfg_.link.empty()) link_to("/dev/pts/unplugged");
        return "OK";
    }
    if (cmd == "plug") {
        if (pty_.is_open()) return "OK " + device_path();
        std::string err = pty_.open();
        if (!err.empty()) return "ERR " + err;
        if (!cfg_.link.empty()) link_to(pty_.slave_path());
        last_line_baud_ = pty_.line_baud();
        restart_app(now); // powered up again
        return "OK " + device_path();
    }
    if (cmd == "help")
        return "COMMANDS send HEX | raw TEXT | pause | resume | reset | stats | mode | leds | outputs | "
               "unplug | "
               "plug";
    return "ERR unknown command " + cmd;
}

} // namespace ORBSIM
