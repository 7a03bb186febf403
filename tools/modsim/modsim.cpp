#include "tools/modsim/modsim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace ORBSIM {

namespace {
constexpr int APP_BAUD = 115200;

} // namespace

ModuleSim::ModuleSim(const SimConfig& cfg)
    : cfg_(cfg), boot_(cfg.chip_id, cfg.mac), app_(cfg.app),
      mode_(cfg.start == SimConfig::Start::BOOT ? Mode::BOOT : Mode::APP) {
    settings_ = {
        {'a', "Application ID", 0x67726305, 0x67726305, true},
        {'i', "Device ID", 0, 0, false},
        {'c', "Channels Set", 18, 18, false},
        {'x', "RF Power/Retry", 3, 3, true},
        {'o', "Option Bits", 0, 0, true},
    };
    boot_.fault = cfg.fault;
}

std::string ModuleSim::open() {
    std::string err = pty_.open();
    if (err.empty()) last_line_baud_ = pty_.line_baud();
    return err;
}

int ModuleSim::wire_us(size_t bytes, int baud) const {
    if (!cfg_.pace || baud <= 0) return 0;
    return int(uint64_t(bytes) * 10 * 1000000 / uint64_t(baud)); // start + 8 data + stop bits
}

void ModuleSim::send(std::vector<uint8_t> bytes, Clock::time_point due) {
    if (bytes.empty()) return;
    out_.push_back({due, std::move(bytes)});
}

void ModuleSim::flush_due(Clock::time_point now) {
    while (!out_.empty() && out_.front().due <= now) {
        auto& b = out_.front().bytes;
        size_t done = 0;
        for (int tries = 0; done < b.size() && tries < 50; ++tries) {
            ssize_t n = ::write(pty_.master_fd(), b.data() + done, b.size() - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            pollfd p{pty_.master_fd(), POLLOUT, 0};
            ::poll(&p, 1, 2); // nobody reads: give up after ~100 ms, like a full wire
        }
        bytes_out_ += done;
        out_.pop_front();
    }
}

void ModuleSim::watch_line() {
    int b = pty_.line_baud();
    if (b == last_line_baud_) return;
    last_line_baud_ = b;
    // The workbench ends a boot loader conversation by resetting the module at the
    // application's speed; without reset lines, that speed change is the reset.
    if (b == APP_BAUD && mode_ == Mode::BOOT) {
        boot_.restart();
        scanner_.clear();
        mode_ = Mode::APP;
    }
}

void ModuleSim::step(int max_wait_ms) {
    if (!pty_.is_open()) return;
    auto now = Clock::now();
    auto until = now + std::chrono::milliseconds(max_wait_ms);
    if (!out_.empty() && out_.front().due < until) until = out_.front().due;
    if (mode_ == Mode::APP) {
        auto a = app_.next_due();
        if (a < until) until = a;
    }
    auto wait = until > now ? until - now : Clock::duration::zero();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    pollfd p{pty_.master_fd(), POLLIN, 0};
    int r = ::ppoll(&p, 1, &ts, nullptr);
    watch_line();
    now = Clock::now();
    if (r > 0 && (p.revents & POLLIN)) {
        uint8_t buf[4096];
        ssize_t n;
        while ((n = ::read(pty_.master_fd(), buf, sizeof buf)) > 0) {
            bytes_in_ += uint64_t(n);
            for (ssize_t i = 0; i < n; ++i)
                on_byte(buf[i], now);
        }
    }
    if (mode_ == Mode::APP && last_line_baud_ == APP_BAUD) {
        // Only at the application's speed: at any other speed a real line shows garbage,
        // and the workbench discards input before it talks to the boot loader.
        for (auto& line : app_.due(now))
            send(std::vector<uint8_t>(line.begin(), line.end()), now);
    } else if (mode_ == Mode::APP) {
        app_.due(now); // keep the schedule moving without sending
    }
    flush_due(Clock::now());
}

void ModuleSim::run(const std::atomic<bool>& stop) {
    // Replies are timed to the wire; the default 50 us of timer slack would add to every one.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (!stop.load())
        step(20);
}

void ModuleSim::on_byte(uint8_t c, Clock::time_point now) {
    switch (mode_.load()) {
    case Mode::INTERACTIVE:
        on_interactive_byte(c);
        return;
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
    if (mode_ == Mode::APP) {
        mode_ = Mode::BOOT;
        out_.clear(); // the application stops mid-message
        scanner_.clear();
    }
    auto resp = boot_.handle(f.data(), f.size());
    auto due = now + std::chrono::microseconds(wire_us(f.size() + resp.size(), line));
    if (f[1] == 0x07) due += std::chrono::milliseconds(cfg_.erase_ms);
    send(std::move(resp), due);
}

void ModuleSim::on_app_byte(uint8_t c, Clock::time_point now) {
    if (c == '+') {
        auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - plus_at_).count();
        if (plus_count_ == 0 || (gap > 200 && gap < 1000))
            ++plus_count_;
        else
            plus_count_ = 1;
        plus_at_ = now;
        if (plus_count_ == 3) {
            plus_count_ = 0;
            enter_interactive();
        }
        return;
    }
    plus_count_ = 0;
    std::string reply = app_.feed(c);
    if (!reply.empty()) send(std::vector<uint8_t>(reply.begin(), reply.end()), now);
}

void ModuleSim::enter_interactive() {
    mode_ = Mode::INTERACTIVE;
    input_key_ = 0;
    input_line_.clear();
    out_.clear();
    send_text("\r\n--- ENTERING CONFIG MODE ---\r\n");
    print_menu();
}

void ModuleSim::leave_interactive() {
    send_text("\r\n!INF EXIT INTERACTIVE MODE.\r\n");
    mode_ = Mode::APP;
}

void ModuleSim::print_menu() {
    std::string s = "--- CONFIG/ORBWAVE SIMULATED MODULE ---\r\n";
    char line[96];
    for (auto& e : settings_) {
        if (e.hex)
            std::snprintf(line, sizeof line, " %c: set %-16s (0x%08X)\r\n", e.key, e.label, e.value);
        else
            std::snprintf(line, sizeof line, " %c: set %-16s (%u)\r\n", e.key, e.label, e.value);
        s += line;
    }
    s += " S: save Configuration\r\n R: reset to Defaults\r\n X: exit\r\n";
    send_text(s);
}

void ModuleSim::on_interactive_byte(uint8_t c) {
    if (input_key_) { // a value is being typed after an "INPUT ...:" prompt
        if (c == 0x1B) {
            input_key_ = 0;
            send_text("\r\n(canceled)\r\n");
            print_menu();
        } else if (c == '\r' || c == '\n') {
            for (auto& e : settings_)
                if (e.key == input_key_ && !input_line_.empty())
                    e.value = uint32_t(std::strtoul(input_line_.c_str(), nullptr, e.hex ? 16 : 10));
            input_key_ = 0;
            send_text("\r\n");
            print_menu();
        } else if ((c == 8 || c == 0x7F) && !input_line_.empty()) {
            input_line_.pop_back();
            send_text("\b \b");
        } else if (c >= 0x20 && c < 0x7F && input_line_.size() < 16) {
            input_line_ += char(c);
            send_text(std::string(1, char(c))); // echo what is typed
        }
        return;
    }
    for (auto& e : settings_)
        if (e.key == c) {
            input_key_ = char(c);
            input_line_.clear();
            send_text(std::string("INPUT ") + e.label + ": ");
            return;
        }
    switch (c) {
    case 'S':
        send_text("!INF SAVE Success.\r\n");
        break;
    case 'R':
        for (auto& e : settings_)
            e.value = e.dflt;
        send_text("!INF DEFAULT SETTING.\r\n");
        print_menu();
        break;
    case 'X':
        leave_interactive();
        break;
    case '\r':
    case '\n':
        print_menu();
        break;
    default:
        break;
    }
}

} // namespace ORBSIM
