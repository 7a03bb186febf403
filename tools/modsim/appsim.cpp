#include "tools/modsim/appsim.h"

#include "protocol/fmt_compose.h"
#include "protocol/sercmd_ascii.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ORBSIM {

namespace {

uint16_t wave(uint32_t t, double period, double lo, double hi) {
    double s = std::sin(6.283185307 * double(t) / period);
    return uint16_t(lo + (hi - lo) * (s + 1) / 2);
}

// Board kind of a sensor-board message kind, 0 for the others.
uint8_t pcb_of(const std::string& kind) {
    static const struct {
        const char* name;
        uint8_t pcb;
    } boards[] = {{"mag", 1}, {"amb", 2}, {"mot", 3}, {"evt", 4}, {"kip", 5}, {"lumo", 6}};
    for (auto& b : boards)
        if (kind == b.name) return b.pcb;
    return 0;
}

// "name@ms" -> name and interval (0 when not given, -1 when malformed)
std::string split_kind(const std::string& k, double& interval_ms) {
    interval_ms = 0;
    size_t at = k.find('@');
    if (at == std::string::npos) return k;
    char* end = nullptr;
    interval_ms = std::strtod(k.c_str() + at + 1, &end);
    if (end == k.c_str() + at + 1 || *end || !(interval_ms > 0)) interval_ms = -1;
    return k.substr(0, at);
}

constexpr uint8_t kEventIds[] = {1, 2, 3, 4, 5, 6, 8, 16, 0x21};

} // namespace

std::string ascii_frame(const std::vector<uint8_t>& payload) {
    return ORBSERCMD::ascii_frame(payload.data(), payload.size());
}

AppConfig AppConfig::demo() {
    AppConfig c;
    c.kinds = {"std", "dio", "bridge", "mag", "amb", "mot", "kip", "lumo", "tag", "evt"};
    c.nodes = 3;
    c.drop_every = 50;
    c.events = c.mag_states = c.extremes = true;
    c.missing_every = 9;
    c.junk_every = 25;
    return c;
}

const std::vector<std::string>& AppSim::kind_names() {
    static const std::vector<std::string> k = {"std", "dio", "bridge", "mag", "amb",
                                               "mot", "kip", "lumo",   "tag", "evt"};
    return k;
}

bool AppSim::valid_kind(const std::string& k) {
    double ms;
    std::string name = split_kind(k, ms);
    auto& n = kind_names();
    return ms >= 0 && std::find(n.begin(), n.end(), name) != n.end();
}

uint32_t AppSim::address_of(const std::string& kind, int node) {
    uint32_t base = kind == "std"      ? 0x81000038
                    : kind == "dio"    ? 0x81000042
                    : kind == "bridge" ? 0x81000077
                    : kind == "tag"    ? 0x81000090
                                       : 0x82000000u | uint32_t(pcb_of(kind)) << 4;
    return base + (uint32_t(node) << 8);
}

AppSim::AppSim(const AppConfig& cfg, Clock::time_point start) : cfg_(cfg), rng_(cfg.seed) {
    if (cfg_.nodes < 1) cfg_.nodes = 1;
    const double n = double(cfg_.kinds.size());
    int i = 0;
    for (auto& k : cfg_.kinds) { // spread the kinds over their intervals
        double ms;
        std::string name = split_kind(k, ms);
        if (!(ms > 0)) ms = cfg_.interval_ms;
        Source s;
        s.kind = name;
        s.interval = std::chrono::microseconds(int64_t(ms * 1000));
        s.offset = std::chrono::microseconds(int64_t(ms * 1000 * i++ / n));
        s.next = start + s.offset;
        s.nodes.resize(size_t(cfg_.nodes));
        sources_.push_back(std::move(s));
    }
    for (int k = 0; k < cfg_.nodes; ++k)
        outputs_[lid_of(k)] = OutputState{};
}

AppSim::Clock::time_point AppSim::next_due() const {
    auto t = Clock::time_point::max();
    for (auto& s : sources_)
        t = std::min(t, s.next);
    return t;
}

void AppSim::rebase(Clock::time_point now) {
    for (auto& s : sources_)
        s.next = now + s.offset;
}

std::vector<TxMsg> AppSim::due(Clock::time_point now) {
    std::vector<TxMsg> out;
    for (auto& s : sources_) {
        // A late wake-up sends what fell due meanwhile, so the rate holds on a busy machine;
        // after a long stall the schedule starts afresh instead of bursting.
        if (s.next <= now && now - s.next > std::chrono::milliseconds(100)) s.next = now;
        for (; s.next <= now; s.next += s.interval)
            emit(s, out);
    }
    return out;
}

void AppSim::emit(Source& s, std::vector<TxMsg>& out) {
    int node = int(s.turn++ % s.nodes.size()); // the nodes of a kind take turns
    Node& nd = s.nodes[size_t(node)];
    uint32_t seq = ++nd.seq;
    if (cfg_.drop_every && ++nd.sent % cfg_.drop_every == 0) {
        ++dropped_; // lost on the air: the next one shows a gap
        return;
    }
    out.push_back(make(s.kind, node, seq));
    ++sent_[s.kind];
    if (cfg_.junk_every && ++lines_out_ % cfg_.junk_every == 0) {
        out.push_back(make_junk(junk_turn_++));
        ++sent_["junk"];
    }
}

TxMsg AppSim::make(const std::string& kind, int node, uint32_t t) {
    TxMsg m;
    m.kind = kind;
    m.sid = address_of(kind, node);
    m.lid = lid_of(node);
    m.seq = t;
    const uint8_t lqi = uint8_t(std::uniform_int_distribution<int>(60, 180)(rng_));
    const uint32_t w = t + uint32_t(node) * 17; // nodes of a kind do not move in step
    const uint16_t mv = wave(w, 97, 2900, 3200);
    std::vector<uint8_t> p;
    if (kind == "std") {
        ORBFMT::DataOrbwave d;
        d.u8lid_src = m.lid;
        d.u8lqi = lqi;
        d.u32addr_src = m.sid;
        d.u16timestamp = uint16_t((t * 64) & 0x7FFF);
        d.u16volt = mv;
        auto& o = outputs_[m.lid];
        d.u8DI_state = o.di;
        d.u8DI_changed = di_changed_[m.lid];
        di_changed_[m.lid] = 0;
        d.u16adc[0] = wave(w, 31, 100, 2400);
        d.u16adc[1] = wave(w, 53, 0, 1800);
        d.u16adc[2] = d.u16adc[3] = 0xFFFF;
        p = ORBFMT::compose_orbwave(d, uint8_t(t));
    } else if (kind == "dio") {
        ORBFMT::DataAppPorts d;
        d.u8lid_src = m.lid;
        d.u8lqi = lqi;
        d.u32addr_src = m.sid;
        d.u16timestamp = uint16_t((t * 64) & 0x7FFF);
        d.u16ports = d.u16irq = uint16_t(1u << (w % 12));
        d.u16mask = 0x0FFF;
        p = ORBFMT::compose_ports(d, uint8_t(t));
    } else if (kind == "bridge") {
        ORBFMT::DataAppWIRE d;
        d.u8lid_src = m.lid;
        d.u8cmd = 0xA0;
        d.u8resp_id = uint8_t(t);
        d.u32addr_src = m.sid;
        d.u32addr_dst = 0xFFFFFFFF;
        d.u8lqi = lqi;
        for (char c : "HELLO " + std::to_string(t))
            d.data.push_back(uint8_t(c));
        p = ORBFMT::compose_wire(d);
    } else if (kind == "tag") {
        // Sensor-tag accelerometer: 4 bytes, mode, sample count, then X, Y, Z per sample.
        ORBFMT::DataAppPROBE d;
        d.u32addr_rcv = PARENT;
        d.u8lqi = lqi;
        d.u16seq = uint16_t(t);
        d.u32addr_src = m.sid;
        d.u8lid_src = m.lid;
        d.u8sns_type = 0x35;
        d.u8volt_code = uint8_t(mv <= 2800 ? (mv - 1950) / 5 : 170 + (mv - 2800) / 10);
        const int n = 8;
        for (uint8_t b : {0, 0, 0, 0, 0, n})
            d.data.push_back(b);
        for (int i = 0; i < n; ++i) {
            uint32_t k = w * n + uint32_t(i);
            int16_t xyz[3] = {int16_t(int(wave(k, 24, 0, 600)) - 300),
                              int16_t(int(wave(k + 6, 24, 0, 300)) - 150),
                              int16_t(1000 + std::uniform_int_distribution<int>(-20, 20)(rng_))};
            for (int16_t v : xyz) {
                d.data.push_back(uint8_t(uint16_t(v) >> 8));
                d.data.push_back(uint8_t(v));
            }
        }
        p = ORBFMT::compose_probe(d);
    } else {
        const uint8_t pcb = pcb_of(kind);
        // KIP and LUMO units always carry the data information; the boards only in their
        // old form.
        const bool datainfo = pcb >= 5 || (cfg_.legacy_boards && pcb <= 3);
        // One record left out now and then; which one turns over.
        int miss = -1;
        if (cfg_.missing_every && ++sensor_msgs_ % cfg_.missing_every == 0)
            miss = int(sensor_msgs_ / cfg_.missing_every % 3);
        auto keep = [&](int slot) { return miss != slot; };
        ORBFMT::PodComposer b(PARENT, lqi, uint16_t(t), m.sid, m.lid, pcb, !datainfo);
        if (keep(0)) b.volt(mv);
        const uint8_t mag = cfg_.mag_states ? uint8_t(w / 2 % 3)
                            : pcb == 5      ? ((t / 5) % 2 ? 0x02 : 0x00)
                                            : uint8_t((t / 3) % 2);
        // the odd values come round within a minute or so, on one node or another
        const int16_t temp =
            cfg_.extremes ? int16_t(int(wave(w, 24, 0, 6500)) - 2000) : int16_t(wave(w, 120, 1800, 2900));
        const uint16_t hum = cfg_.extremes ? wave(w, 30, 2000, 10500) : wave(w, 200, 3500, 6500);
        bool event = false;
        switch (pcb) {
        case 1:
            if (keep(1)) b.u8(0x00, 0x00, mag);
            break;
        case 2:
            if (keep(1)) b.u16(0x01, 0x00, {uint16_t(temp)});
            if (keep(2)) b.u16(0x02, 0x00, {hum});
            b.u32(0x03, 0x00, wave(w, 60, 10, 900));
            break;
        case 4: // an event board: a button press on every message
            b.u32(0x05, 0x00, 0x01000000u | (t & 0xFFFFFF));
            break;
        case 6:
            b.u16(0x30, 0x01, {wave(w, 40, 200, 1200)});
            b.u8(0x00, 0x00, cfg_.mag_states ? mag : 0);
            if (keep(1)) b.u16(0x01, 0x00, {uint16_t(temp)});
            if (keep(2)) b.u16(0x02, 0x00, {hum});
            break;
        default: { // motion board and KIP unit: a burst of acceleration samples
            if (pcb == 5) {
                b.u16(0x30, 0x01, {wave(w, 40, 200, 1200)});
                if (keep(1)) b.u8(0x00, 0x00, mag);
                event = cfg_.events ? t % 2 == 0 : t % 4 == 0; // a button press or a gesture now and then
                uint8_t id = cfg_.events ? kEventIds[(t / 2) % sizeof kEventIds] : 0x01;
                if (event) b.u32(0x05, 0x01, uint32_t(id) << 24 | (t & 0xFFFFFF));
            }
            int n = pcb == 5 ? 10 : 16;
            for (int i = 0; i < n; ++i) { // 1 g on z, a small swing on x and y
                uint32_t k = w * uint32_t(n) + uint32_t(i);
                int x = int(wave(k, 16, 0, 400)) - 200;
                int y = int(wave(k + 4, 16, 0, 200)) - 100;
                int z = 1000 + std::uniform_int_distribution<int>(-20, 20)(rng_);
                b.u16(0x04, uint8_t(0x40 | i), {uint16_t(x), uint16_t(y), uint16_t(z)});
            }
        }
        }
        if (datainfo) b.data_info(event);
        p = b.payload();
    }
    m.line = ascii_frame(p);
    return m;
}

TxMsg AppSim::make_junk(uint32_t n) {
    TxMsg m;
    switch (n % 3) {
    case 0: { // a good message whose checksum got lost on the line
        m = make("std", 0, outputs_.size() + n);
        m.line[m.line.size() - 3] = m.line[m.line.size() - 3] == '0' ? '1' : '0';
        m.kind = "junk-sum";
        break;
    }
    case 1: // a message of no known kind
        m.line = ascii_frame({0x78, 0x55, 0x01, uint8_t(n), 0x12, 0x34, 0x56, 0x78});
        m.kind = "junk-unknown";
        break;
    default: { // a KIP unit announcing an event without its record
        m.sid = address_of("kip", 0);
        m.lid = lid_of(0);
        ORBFMT::PodComposer b(PARENT, 100, uint16_t(n), m.sid, m.lid, 5);
        b.volt(3000);
        b.data_info(true);
        m.line = ascii_frame(b.payload());
        m.kind = "junk-event";
    }
    }
    return m;
}

std::vector<TxMsg> AppSim::feed(uint8_t c) {
    uint8_t r = parser_->_u8Parse(c);
    if (r == 0x81 || r == 0x82) {
        ++lines_in_;
        ++bad_lines_in_;
    }
    if (r != 0x80) return {};
    ++lines_in_;
    auto& pl = parser_->get_buf();
    return answer(std::vector<uint8_t>(pl.data(), pl.data() + pl.size()));
}

std::vector<TxMsg> AppSim::answer(const std::vector<uint8_t>& p) {
    std::vector<TxMsg> out;
    if (p.size() >= 2 && p[1] == 0x80) ++cmd80_;
    if (p.size() >= 2 && p[1] == 0x90) ++cmd90_;
    // The standard application's 0x80 command sets the outputs of the addressed nodes
    // (0x78: every child); each reports its new state straight away.
    if (p.size() == 13 && p[1] == 0x80 && p[2] == 0x01) {
        for (int k = 0; k < cfg_.nodes; ++k) {
            uint8_t lid = lid_of(k);
            if (p[0] != 0x78 && p[0] != lid) continue;
            auto& o = outputs_[lid];
            uint8_t sel = p[4] & 0x0F;
            uint8_t next = uint8_t((o.di & ~sel) | (p[3] & sel));
            di_changed_[lid] = uint8_t(o.di ^ next);
            o.di = next;
            for (int i = 0; i < 4; ++i) {
                uint16_t v = uint16_t(p[5 + 2 * i] << 8 | p[6 + 2 * i]);
                if (v != 0xFFFF) o.pwm[i] = v;
            }
            ++o.commands;
            // the answer is the node's next status message: it takes the node's next number
            uint32_t seq = 0;
            for (auto& s : sources_)
                if (s.kind == "std") seq = ++s.nodes[size_t(k)].seq;
            if (!seq) seq = o.commands;
            TxMsg m = make("std", k, seq);
            m.kind = "answer";
            out.push_back(std::move(m));
            ++sent_["std"]; // a status message like any other to whoever counts them
        }
    }
    // The LED board's 0x90 command: on (format 2) with colour, blink, brightness and time,
    // or off (format 1).
    if (p.size() >= 7 && p[1] == 0x90 && p[3] == 0x01 && (p[2] == 0x01 || p[2] == 0x02)) {
        auto& l = leds_[p[0]];
        l.on = p[2] == 0x02 && p.size() >= 11;
        l.colour = p[4];
        l.blink = p[5];
        l.brightness = p[6];
        l.seconds = l.on ? uint16_t(p[9] << 8 | p[10]) : 0;
        ++l.commands;
    }
    return out;
}

std::string AppSim::stats_line() const {
    std::string s;
    for (auto& k : kind_names()) {
        auto it = sent_.find(k);
        s += k + "=" + std::to_string(it == sent_.end() ? 0 : it->second) + " ";
    }
    auto j = sent_.find("junk");
    s += "junk=" + std::to_string(j == sent_.end() ? 0 : j->second);
    s += " dropped=" + std::to_string(dropped_) + " rx=" + std::to_string(lines_in_) +
         " rx_bad=" + std::to_string(bad_lines_in_) + " cmd80=" + std::to_string(cmd80_) +
         " cmd90=" + std::to_string(cmd90_);
    return s;
}

} // namespace ORBSIM
