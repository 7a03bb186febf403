#include "tools/modsim/appsim.h"

#include "protocol/fmt_compose.h"
#include "protocol/sercmd_ascii.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ORBSIM {

namespace {
constexpr uint32_t PARENT = 0x81000001;

void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x >> 16);
    put16(v, x);
}

uint16_t wave(uint32_t t, double period, double lo, double hi) {
    double s = std::sin(6.283185307 * double(t) / period);
    return uint16_t(lo + (hi - lo) * (s + 1) / 2);
}
} // namespace

std::string ascii_frame(const std::vector<uint8_t>& payload) {
    return ORBSERCMD::ascii_frame(payload.data(), payload.size());
}

const std::vector<std::string>& AppSim::kind_names() {
    static const std::vector<std::string> k = {"std", "dio", "bridge", "mag", "amb", "mot", "kip", "lumo"};
    return k;
}

namespace {
// "name@ms" -> name and interval (0 when not given, -1 when malformed)
std::string split_kind(const std::string& k, double& interval_ms) {
    interval_ms = 0;
    size_t at = k.find('@');
    if (at == std::string::npos) return k;
    char* end = nullptr;
    interval_ms = std::strtod(k.c_str() + at + 1, &end);
    if (!end || *end || !(interval_ms > 0)) interval_ms = -1;
    return k.substr(0, at);
}
} // namespace

bool AppSim::valid_kind(const std::string& k) {
    double ms;
    std::string name = split_kind(k, ms);
    auto& n = kind_names();
    return ms >= 0 && std::find(n.begin(), n.end(), name) != n.end();
}

AppSim::AppSim(const AppConfig& cfg) : cfg_(cfg), rng_(cfg.seed) {
    auto now = Clock::now();
    const double n = double(cfg_.kinds.size());
    int i = 0;
    for (auto& k : cfg_.kinds) { // spread the kinds over their intervals
        double ms;
        std::string name = split_kind(k, ms);
        if (!(ms > 0)) ms = cfg_.interval_ms;
        sources_.push_back({name, now + std::chrono::microseconds(int64_t(ms * 1000 * i++ / n)), 0,
                            std::chrono::microseconds(int64_t(ms * 1000))});
    }
}

AppSim::Clock::time_point AppSim::next_due() const {
    auto t = Clock::time_point::max();
    for (auto& s : sources_)
        t = std::min(t, s.next);
    return t;
}

std::vector<std::string> AppSim::due(Clock::time_point now) {
    std::vector<std::string> out;
    for (auto& s : sources_) {
        if (s.next > now) continue;
        s.next += s.interval;
        if (s.next < now) s.next = now + s.interval; // after a pause, no burst of old messages
        out.push_back(ascii_frame(make(s)));
    }
    return out;
}

std::vector<uint8_t> AppSim::make(Source& s) {
    ++tick_;
    uint32_t t = ++s.seq;
    uint8_t lqi = uint8_t(std::uniform_int_distribution<int>(60, 180)(rng_));
    uint16_t mv = wave(t, 97, 2900, 3200);
    std::vector<uint8_t> p;
    if (s.kind == "std" || s.kind == "dio") {
        bool std_app = s.kind == "std";
        p.push_back(std_app ? 0x01 : 0x02); // logical id of the sender
        p.push_back(0x81);
        p.push_back(uint8_t(t));
        p.push_back(std_app ? 0x01 : 0x02);
        p.push_back(lqi);
        put32(p, std_app ? 0x81000038 : 0x81000042);
        p.push_back(0x00);
        put16(p, (t * 64) & 0x7FFF);
        p.push_back(0);
        if (std_app) {
            put16(p, mv);
            p.push_back(0);
            p.push_back(di_state_);
            p.push_back(di_changed_);
            di_changed_ = 0;
            uint16_t ad1 = wave(t, 31, 100, 2400), ad2 = wave(t, 53, 0, 1800);
            uint32_t r1 = ad1 / 4, r2 = ad2 / 4; // mV = raw10 * 4, raw10 = raw8 * 4 + low bits
            p.push_back(uint8_t(r1 >> 2));
            p.push_back(uint8_t(r2 >> 2));
            p.push_back(0xFF);
            p.push_back(0xFF);
            p.push_back(uint8_t((r1 & 3) | (r2 & 3) << 2));
        } else {
            uint16_t ports = uint16_t(1u << (t % 12));
            put16(p, ports);
            put16(p, 0x0FFF);
            put16(p, ports);
            p.push_back(0);
        }
    } else if (s.kind == "bridge") {
        std::string text = "HELLO " + std::to_string(t);
        p.push_back(0x03);
        p.push_back(0xA0);
        p.push_back(uint8_t(t));
        put32(p, 0x81000077);
        put32(p, 0xFFFFFFFF);
        p.push_back(lqi);
        put16(p, uint16_t(text.size()));
        p.insert(p.end(), text.begin(), text.end());
    } else {
        // Sensor boards: one serial number per board kind.
        static const struct {
            const char* name;
            uint8_t pcb;
        } boards[] = {{"mag", 1}, {"amb", 2}, {"mot", 3}, {"kip", 5}, {"lumo", 6}};
        uint8_t pcb = 0;
        for (auto& bd : boards)
            if (s.kind == bd.name) pcb = bd.pcb;
        ORBFMT::PodComposer b(PARENT, lqi, uint16_t(t), 0x82000000u | uint32_t(pcb) << 4, pcb, pcb);
        b.volt(mv);
        bool event = false;
        switch (pcb) {
        case 1:
            b.u8(0x00, 0x00, (t / 3) % 2 ? 0x01 : 0x00);
            break;
        case 2:
            b.u16(0x01, 0x00, {wave(t, 120, 1800, 2900)});
            b.u16(0x02, 0x00, {wave(t, 200, 3500, 6500)});
            b.u32(0x03, 0x00, wave(t, 60, 10, 900));
            break;
        case 6:
            b.u16(0x30, 0x01, {wave(t, 40, 200, 1200)});
            b.u8(0x00, 0x00, 0x00);
            b.u16(0x01, 0x00, {wave(t, 120, 1900, 2700)});
            b.u16(0x02, 0x00, {wave(t, 200, 4000, 6000)});
            break;
        default: { // motion board and KIP unit: a burst of acceleration samples
            if (pcb == 5) {
                b.u16(0x30, 0x01, {wave(t, 40, 200, 1200)});
                b.u8(0x00, 0x00, (t / 5) % 2 ? 0x02 : 0x00);
                event = t % 4 == 0; // a button press now and then
                if (event) b.u32(0x05, 0x01, 0x01000000u | (t & 0xFFFFFF));
            }
            int n = pcb == 5 ? 10 : 16;
            for (int i = 0; i < n; ++i) { // 1 g on z, a small swing on x and y
                uint32_t k = t * uint32_t(n) + uint32_t(i);
                int x = int(wave(k, 16, 0, 400)) - 200;
                int y = int(wave(k + 4, 16, 0, 200)) - 100;
                int z = 1000 + std::uniform_int_distribution<int>(-20, 20)(rng_);
                b.u16(0x04, uint8_t(0x40 | i), {uint16_t(x), uint16_t(y), uint16_t(z)});
            }
        }
        }
        b.data_info(event);
        p = b.payload();
    }
    return p;
}

std::string AppSim::feed(uint8_t c) {
    if (c == ':') {
        line_ = ":";
        return {};
    }
    if (line_.empty()) return {};
    if (c != '\r' && c != '\n') {
        if (line_.size() < 600) line_ += char(c);
        return {};
    }
    std::string l = line_;
    line_.clear();
    // hex pairs with the LRC as the last byte
    if (l.size() < 5 || (l.size() - 1) % 2) return {};
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i + 1 < l.size(); i += 2) {
        auto nib = [](char h) {
            return h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        };
        int a = nib(l[i]), b = nib(l[i + 1]);
        if (a < 0 || b < 0) return {};
        bytes.push_back(uint8_t(a * 16 + b));
    }
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = uint8_t(sum + b);
    if (sum != 0) return {};
    bytes.pop_back();
    return answer(bytes);
}

std::string AppSim::answer(const std::vector<uint8_t>& p) {
    // The standard application's 0x80 command sets the outputs of the addressed module;
    // that module reports its new port state straight away.
    if (p.size() == 13 && p[1] == 0x80 && p[2] == 0x01) {
        uint8_t sel = p[4] & 0x0F;
        uint8_t next = uint8_t((di_state_ & ~sel) | (p[3] & sel));
        di_changed_ = uint8_t(di_state_ ^ next);
        di_state_ = next;
        Source s{"std", Clock::now(), uint32_t(tick_), {}};
        return ascii_frame(make(s));
    }
    return {};
}

} // namespace ORBSIM
