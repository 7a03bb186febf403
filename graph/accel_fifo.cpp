/*
 * Collects acceleration samples per sending node from received packets, releases them onto a
 * history at their estimated sample times, and draws the traces with a spectrum of the newest
 * visible window. take_payload() decodes a packet, and add_packet() queues its samples in the
 * node's incoming queue with timestamps and optionally writes them to a CSV log. pace() moves due
 * samples into history, and draw() calls update_window() and compute_spectrum() to pick and
 * transform the window. Default-constructed samples are pushed as markers at sequence breaks and
 * silences; those that test as gap() break the traces and rule out a window. The key handlers
 * change the current node, FFT length, zoom and offset.
 */
#include "graph/accel_fifo.h"

#include "core/appdefs.h"
#include "protocol/fmt_pod.h"
#include "term/font.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ORB {

using ORBARD::RGBA;

// ---- CSV pairs ----

void CsvInfo::add(const std::string& label, const std::string& value) { pairs.emplace_back(label, value); }

// Emits one label and value pair per call and an empty pair once all are used, so callers write
// the pairs one per line alongside the data lines; next is never reset.
void CsvInfo::csv_out(std::ostream& os) {
    if (next < pairs.size()) {
        os << ',' << pairs[next].first << ',' << pairs[next].second;
        ++next;
    } else {
        os << ",,";
    }
}

namespace {
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Output is cut to 95 characters by the fixed buffer; every format here stays well within that.
std::string fmt(const char* f, ...) {
    char buf[96];
    va_list va;
    va_start(va, f);
    std::vsnprintf(buf, sizeof buf, f, va);
    va_end(va);
    return buf;
}
} // namespace

void csv_generic_info(CsvInfo& info, uint32_t id, uint32_t tick, const ORBSYS::OrbLocalTime& t) {
    info.add("ModuleSID", fmt("%08X", unsigned(id)));
    info.add("Tick[ms]", fmt("%u", unsigned(tick)));
    info.add("Date", fmt("%04d/%02d/%02d", t.year, t.month, t.day));
    info.add("Time", fmt("%02d:%02d:%02d", t.hour, t.minute, t.second));
    info.add("Time_Msec_part", fmt("%d", t.millisecond));
}

// ---- transform ----

struct AccelFft::Plan {
    // FFTW_ESTIMATE builds the plan without trial runs; the real-to-complex output needs n/2+1
    // bins.
    explicit Plan(int n_) : n(n_) {
        in = fftw_alloc_real(size_t(n));
        out = fftw_alloc_complex(size_t(n / 2 + 1));
        plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    }
    ~Plan() {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
    int n;
    double* in;
    fftw_complex* out;
    fftw_plan plan;
};

AccelFft::AccelFft() = default;
AccelFft::~AccelFft() = default;

// Only lengths 64, 128 and 256 are accepted, each with its own plan built on first use and kept.
// out receives n/2 magnitudes, each divided by n, so bin 0 is the mean; the Nyquist bin is
// dropped.
bool AccelFft::magnitudes(const double* in, int n, double* out) {
    const int idx = n == 64 ? 0 : n == 128 ? 1 : n == 256 ? 2 : -1;
    if (idx < 0) return false;
    auto& p = plans[size_t(idx)];
    if (!p) p = std::make_unique<Plan>(n);
    std::copy(in, in + n, p->in);
    fftw_execute(p->plan);
    for (int k = 0; k < n / 2; ++k)
        out[k] = std::hypot(p->out[k][0], p->out[k][1]) / n;
    return true;
}

// ---- slots and pacing ----

AccelFifo::Node::Node() : history(HISTORY), incoming(INCOMING), pkt_ticks(PKT_TICKS) {}

AccelFifo::AccelFifo() { window.reserve(256); }

// Pushes this packet's tick, then sums the gaps between neighbouring ticks, skipping any gap of
// 2001 ms or more as a break, and divides by samples per packet, giving milliseconds per sample in
// 1/1024 units. For packets 100 ms apart carrying 10 samples each the result is 100*1024/10 =
// 10240, which is 10 ms; 10240 is also returned when no usable gap exists.
uint32_t AccelFifo::assume_sample_period_us(ORBUTILS::FixedQueue<uint32_t, false>& ticks, uint32_t tick,
                                            int samples) {
    ticks.push_force(tick);
    uint64_t d = 0, n = 0;
    for (uint16_t i = 1; i < ticks.size(); ++i) {
        const uint32_t diff = ticks.peek(i) - ticks.peek(uint16_t(i - 1));
        if (diff >= 2001) continue;
        d += diff;
        n += uint64_t(samples > 0 ? samples : 0);
    }
    return n > 0 ? uint32_t(d * 1024 / n) : 10240;
}

// Returns the slot and the number of occupied slots. Id 0 steps to the next occupied slot after
// cur, wrapping round and ending on cur itself if it is the only one. Any other id finds its slot
// or takes the first free one for a new node, or gives -1 when all are taken.
std::pair<int, int> AccelFifo::locate_data_buffer(uint32_t id, bool make_current) {
    int used = 0;
    for (auto& s : slots)
        used += s ? 1 : 0;
    if (id == 0) {
        for (int k = 1; k <= SLOTS; ++k) {
            const int i = ((cur < 0 ? -1 : cur) + k + SLOTS) % SLOTS;
            if (!slots[size_t(i)]) continue;
            if (make_current) cur = i;
            return {i, used};
        }
        return {-1, used};
    }
    int free_slot = -1;
    for (int i = 0; i < SLOTS; ++i) {
        if (slots[size_t(i)] && slots[size_t(i)]->id == id) {
            if (make_current) cur = i;
            return {i, used};
        }
        if (!slots[size_t(i)] && free_slot < 0) free_slot = i;
    }
    if (free_slot < 0) return {-1, used};
    auto node = std::make_unique<Node>();
    node->id = id;
    if (logging && id != DEMO_ID) {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "accel_%08X_", unsigned(id));
        node->log = std::make_unique<OrbLogFile>(prefix, "csv", true);
        if (node->log->open(true, true)) {
            write_log_header(node->log->os(), id, ORBSYS::u32GetTick_ms(), node->log->time());
            // A log whose header could not be written is closed, so later writes in add_packet()
            // skip it.
            if (!node->log->os()) node->log->close();
        }
    }
    slots[size_t(free_slot)] = std::move(node);
    // A new node becomes current when nothing was, so the first node heard is shown without a key
    // press.
    if (make_current || cur < 0) cur = free_slot;
    return {free_slot, used + 1};
}

void AccelFifo::write_log_header(std::ostream& os, uint32_t id, uint32_t tick,
                                 const ORBSYS::OrbLocalTime& t) {
    CsvInfo info;
    csv_generic_info(info, id, tick, t);
    os << "#,T_PKT[ms],SEQ,T_SMPL[ms],X[G],Y[G],Z[G],Label,Info\r\n";
    for (size_t i = 0; i < info.size(); ++i) {
        os << ",,,,,,";
        info.csv_out(os);
        os << "\r\n";
    }
}

int AccelFifo::add_packet(uint32_t id, uint32_t tick, uint16_t seq, const int16_t* x, const int16_t* y,
                          const int16_t* z, int n) {
    if (n <= 0) return -1;
    const int slot = locate_data_buffer(id, false).first;
    if (slot < 0) return -1;
    Node& d = *slots[size_t(slot)];
    // The uint16_t cast lets 65535 be followed by 0 without counting as a break. A break queues
    // GAP_MARKS markers ahead of the new samples and restarts the run count sqt.
    if (d.seq_known && uint16_t(d.last_seq + 1) != seq) {
        for (int i = 0; i < GAP_MARKS; ++i)
            d.incoming.push(XYZT{});
        d.sqt = 0;
    } else if (d.seq_known) {
        ++d.sqt;
    }
    d.seq_known = true;
    d.last_seq = seq;

    const uint32_t period = assume_sample_period_us(d.pkt_ticks, tick, n);
    uint64_t acc = 0;
    char line[128];
    for (int k = 0; k < n; ++k) {
        XYZT s;
        s.x = x[k], s.y = y[k], s.z = z[k];
        // Sample times spread from the packet tick by the estimated period: with a period of
        // 10240, sample k gets tick + 10k ms.
        s.t_smpl = tick + uint32_t(acc / 1024);
        s.t_pkt = tick;
        s.seq = seq;
        acc += period;
        d.incoming.push(s);
        ++d.count;
        if (d.log && d.log->is_opened()) {
            const int len = std::snprintf(line, sizeof line, "%d,%u,%u,%u,%1.3f,%1.3f,%1.3f\r\n", d.count,
                                          unsigned(s.t_pkt), unsigned(s.seq), unsigned(s.t_smpl),
                                          s.x / 1000.0, s.y / 1000.0, s.z / 1000.0);
            d.log->os().write(line, len);
        }
    }
    return slot;
}

int AccelFifo::take_payload(const uint8_t* payload, uint16_t length, uint32_t tick, std::string& msg) {
    using namespace ORBFMT;
    auto pkt = newOrbPacket(payload, length);
    // The packet number wraps at 10000 to fit four digits; it counts every payload, even
    // undecodable ones.
    msg = fmt("PKT(%04u)", unsigned(++packets % 10000));
    if (!pkt) return -1;
    msg += fmt(":Typ=%d", int(pkt->get_type()));
    if (!pkt->is_valid()) return -1;
    int16_t x[256], y[256], z[256];
    int n = 0;
    uint32_t id = 0;
    uint16_t seq = 0;
    if (pkt->get_type() == PKT_APPPROBE) {
        auto& p = refOrbPacketGen<OrbPacketAppPROBE>(pkt);
        if (p.u8sns_type != 0x35 || p.data.size() < 12) return -1;
        const uint8_t* b = p.data.data();
        const int count = b[5];
        msg += fmt(":M=%02X:Ct=%d", b[4], count);
        // The count is only believed as far as the data goes.
        n = std::min(count, int((p.data.size() - 6) / 6));
        n = std::min(n, 256);
        for (int k = 0; k < n; ++k) {
            const uint8_t* s = b + 6 + 6 * k;
            x[k] = int16_t(ORBFMT::detail::be16(s));
            y[k] = int16_t(ORBFMT::detail::be16(s + 2));
            z[k] = int16_t(ORBFMT::detail::be16(s + 4));
        }
        id = p.u32addr_src;
        seq = p.u16seq;
    } else if (pkt->get_type() == PKT_POD) {
        auto& p = refOrbPacketGen<OrbPacketPod>(pkt);
        msg += fmt(":Lq=%d:Ad=%08X:POD=%d:ID=%d", p.u8lqi, unsigned(p.u32addr_src), p.u8pcb, p.u8lid);
        id = p.u32addr_src;
        seq = p.u16seq;
        if (p.u8pcb == POD_KIP && !p.b_no_datainfo) {
            OrbKIP k;
            p >> k;
            n = std::min<int>(k.u8samples, OrbKIP::MAX_SAMPLES);
            msg += fmt(":SAMPLES=%d:SR=%d", k.u8samples, k.u8rate);
            std::copy(k.x, k.x + n, x), std::copy(k.y, k.y + n, y), std::copy(k.z, k.z + n, z);
        } else if (p.u8pcb == POD_MOT) {
            PodMot m;
            p >> m;
            n = std::min<int>(m.u8samples, PodMot::MAX_SAMPLES);
            std::copy(m.x, m.x + n, x), std::copy(m.y, m.y + n, y), std::copy(m.z, m.z + n, z);
            // This branch adds its samples and returns here, because the message also needs the
            // run count sqt read after add_packet().
            const int slot = n > 0 ? add_packet(id, tick, seq, x, y, z, n) : -1;
            const int sqt = slot >= 0 ? slots[size_t(slot)]->sqt : 0;
            msg += fmt(":SAMPLES=%d:SR=%d:SQT=%d", m.u8samples, m.u8rate, sqt);
            if (slot >= 0) msg += means(x, y, z, n);
            return slot;
        } else {
            return -1;
        }
    } else {
        return -1;
    }
    // Packets without samples leave the slots alone.
    if (n <= 0) return -1;
    const int slot = add_packet(id, tick, seq, x, y, z, n);
    if (slot >= 0) msg += means(x, y, z, n);
    return slot;
}

// Callers pass n greater than 0 here, since add_packet() rejects a packet without samples.
std::string AccelFifo::means(const int16_t* x, const int16_t* y, const int16_t* z, int n) {
    int64_t sx = 0, sy = 0, sz = 0;
    for (int k = 0; k < n; ++k)
        sx += x[k], sy += y[k], sz += z[k];
    return fmt("/%5d,%5d,%5d", int(sx / n), int(sy / n), int(sz / n));
}

// Samples move from incoming to history only once their t_smpl has been reached, so a packet plays
// out at its sampling speed; markers move at once, and paused holds everything. Returns true only
// when the current node's history changed, so other nodes never force a redraw.
bool AccelFifo::pace(uint32_t now) {
    bool changed = false;
    for (int i = 0; i < SLOTS; ++i) {
        if (!slots[size_t(i)]) continue;
        Node& d = *slots[size_t(i)];
        bool moved = false;
        while (!paused && !d.incoming.empty()) {
            const XYZT s = d.incoming.front();
            // The signed difference keeps the comparison right across the wrap of the millisecond
            // tick.
            if (!s.gap() && int32_t(s.t_smpl - now) > 0) break;
            d.incoming.pop_front();
            d.history.push_force(s);
            ++d.total;
            moved = true;
        }
        // A silence: four markers after the newest entry, once.
        auto& q = d.incoming.empty() ? d.history : d.incoming;
        if (!q.empty()) {
            const XYZT last = q.peek(uint16_t(q.size() - 1));
            if (last.t_pkt != 0 && now - last.t_pkt > SILENCE_MS) {
                for (int k = 0; k < GAP_MARKS; ++k) {
                    q.push_force(XYZT{});
                    if (&q != &d.history) continue;
                    ++d.total;
                    moved = true;
                }
            }
        }
        if (moved && i == cur) changed = true;
    }
    return changed;
}

void AccelFifo::flush_logs(uint32_t now) {
    // Logs are flushed at most once a second; the unsigned difference stays right across the wrap
    // of the tick.
    if (now - flush_tick < 1000) return;
    flush_tick = now;
    for (auto& s : slots)
        if (s && s->log) s->log->flush();
}

XYZT AccelFifo::demo_sample(int i, uint32_t now) {
    constexpr double pi2 = 2.0 * M_PI;
    const double l = std::sin(pi2 * i / 128.0);
    const double e = std::sin(pi2 * 0.25 * i);
    const double a = std::sin(pi2 * 0.0625 * i);
    const double b = (i & 8) ? 1.0 : -1.0;
    const double c = 375.0 - 125.0 * l, d = 375.0 + 125.0 * l;
    XYZT s;
    s.x = int32_t(1250.0 + (b + 0.2 * e) * d);
    s.y = int32_t(c * e);
    s.z = int32_t(d * a - 1250.0);
    s.t_smpl = now + uint32_t(i) * 10240u / 1024u;
    s.t_pkt = now;
    s.seq = uint32_t(i);
    return s;
}

// Fills the demo node with VIEW synthetic samples 10 ms apart starting now, makes it current and
// drops any held window.
int AccelFifo::put_demo_data(uint32_t now) {
    const int slot = locate_data_buffer(DEMO_ID, true).first;
    if (slot < 0) return -1;
    Node& d = *slots[size_t(slot)];
    for (int i = 0; i < VIEW; ++i) {
        d.incoming.push(demo_sample(i, now));
        ++d.count;
    }
    clear_window();
    return slot;
}

// ---- keys ----

void AccelFifo::zoom_in() { zoom = std::min(zoom + 1, max_zoom()); }
void AccelFifo::zoom_out() { zoom = std::max(zoom - 1, 1); }

void AccelFifo::clear_window() {
    window.clear();
    window_full = false;
    hold = false;
    window_tick = 0;
}

void AccelFifo::next_length() {
    // Cycles 64, 128, 256 and back to 64; bar_w keeps each spectrum 128 pixels wide (32*4, 64*2,
    // 128*1), matching its 127-pixel base line in draw().
    fft_len = fft_len == 64 ? 128 : fft_len == 128 ? 256 : 64;
    bar_w = fft_len == 64 ? 4 : fft_len == 128 ? 2 : 1;
    zoom = std::clamp(zoom, 1, max_zoom());
    clear_window();
}

void AccelFifo::next_node() {
    locate_data_buffer(0, true);
    offset = 0;
    zoom = 1;
    clear_window();
}

// The offset counts samples back from the newest and may go no further than leaves 64 samples
// visible.
void AccelFifo::scroll(int by) {
    offset = std::max(0, offset + by);
    if (cur >= 0 && slots[size_t(cur)])
        offset = std::min(offset, std::max(0, int(slots[size_t(cur)]->history.size()) - 64));
}

// ---- view ----

AccelFifo::Visible AccelFifo::visible() {
    Visible v;
    if (cur < 0 || !slots[size_t(cur)]) return v;
    const int size = slots[size_t(cur)]->history.size();
    if (size < 64)
        offset = 0;
    else
        offset = std::clamp(offset, 0, size - 64);
    // With 100 entries and offset 10 the newest shown is index 89; count is VIEW/zoom samples,
    // fewer if fewer exist, ending there.
    const int newest = size - 1 - offset; // index from the oldest
    v.count = std::min(VIEW / zoom, newest + 1);
    v.first = newest + 1 - v.count;
    return v;
}

void AccelFifo::update_window(uint32_t now) {
    const Visible v = visible();
    if (cur < 0 || !slots[size_t(cur)]) return;
    Node& d = *slots[size_t(cur)];
    // The window is the last fft_len visible samples and is used only when none of them is a
    // marker.
    bool all = v.count >= fft_len;
    for (int i = 0; all && i < fft_len; ++i)
        all = !d.history.peek(uint16_t(v.first + v.count - fft_len + i)).gap();
    if (all) {
        window.resize(size_t(fft_len));
        for (int i = 0; i < fft_len; ++i)
            window[size_t(i)] = d.history.peek(uint16_t(v.first + v.count - fft_len + i));
        window_full = true;
        hold = false;
        window_tick = now;
        // The key changes with the history total, offset, length and current node, so
        // compute_spectrum() reuses its last result while none of these moves; the factor 512
        // keeps fft_len, at most 256, from overlapping the total.
        window_key = (d.total - uint64_t(offset)) * 512 + uint64_t(fft_len) + (uint64_t(cur) << 60);
    } else if (!window.empty() && now - window_tick < HOLD_MS) {
        window_full = false;
        hold = true;
    } else {
        clear_window();
    }
}

// Times are in milliseconds, so per is milliseconds per sample in 1/1024 units and f100 the sample
// rate in hundredths of a hertz: 64 samples spanning 630 ms give per 10240 and f100 10000, which
// is 100.00 Hz.
bool AccelFifo::window_freq(uint32_t& f100) const {
    if (window.size() < 2) return false;
    const uint32_t dt = window.back().t_smpl - window.front().t_smpl;
    if (dt == 0 || dt >= 100000) return false;
    const uint64_t per = uint64_t(dt) * 1024 / (window.size() - 1);
    if (per == 0) return false;
    f100 = uint32_t(102400000ull / per);
    return true;
}

bool AccelFifo::compute_spectrum() {
    if (window.empty() || (!window_full && !hold)) return false;
    // The three spectra are kept until the window key or length changes, so redraws of an
    // unchanged window cost no transform.
    if (spec_key == window_key && spec_len == int(window.size())) return true;
    const int n = int(window.size());
    double in[256];
    for (int a = 0; a < 3; ++a) {
        for (int i = 0; i < n; ++i) {
            const XYZT& s = window[size_t(i)];
            in[i] = (a == 0 ? s.x : a == 1 ? s.y : s.z) / 1000.0;
        }
        fft.magnitudes(in, n, spectra[a]);
    }
    spec_key = window_key;
    spec_len = n;
    return true;
}

namespace {
constexpr RGBA kAxis[3] = {{248, 0, 0, 255}, {0, 128, 0, 255}, {0, 0, 248, 255}};
constexpr RGBA kAxisLight[3] = {{248, 128, 128, 255}, {80, 160, 80, 255}, {128, 128, 248, 255}};
constexpr RGBA kGrid{96, 96, 96, 255};
constexpr uint16_t kLabel565 = 0xC618;
constexpr int kSpecX[3] = {40, 180, 320};

int text(ORBARD::M5Stack& dev, const ORBFONT::FontDef* font, int x, int y, const char* s, uint16_t fg) {
    if (!font) return 0;
    return ORBARD::drawChar(*font, x, y, std::string_view(s), fg, ORBARD::COLOR_TRANSPARENT, 0, dev);
}
} // namespace

AccelFifo::Summary AccelFifo::draw(ORBARD::M5Stack& dev, const ORBFONT::FontDef* font, uint16_t bg565,
                                   uint32_t now) {
    Summary sum;
    auto& lcd = dev.Lcd;
    const Geometry& g = geo;
    lcd.fillRect(g.x, g.y, g.w, g.h, RGBA::from565(bg565));
    if (cur < 0 || !slots[size_t(cur)]) return sum;
    Node& d = *slots[size_t(cur)];
    update_window(now);
    const Visible v = visible();
    const int lh = font ? font->height + font->line_gap : 12;

    // Grid.
    static const char* const kG[5] = {"+2G", "+1G", "0G", "-1G", "-2G"};
    for (int k = 0; k < 5; ++k) {
        const int y = g.centre() + (k - 2) * 64;
        lcd.drawLine(g.x, y, g.x + g.w - 1, y, kGrid);
    }

    // Traces, newest at the right edge.
    const int lim = g.h / 2 - lh;
    const int right = g.x + g.w - 1;
    // Samples before the window's first one are drawn in the lighter colours, marking where the
    // analysed window starts.
    const int win_first = window_full ? v.first + v.count - int(window.size()) : -1;
    for (int a = 0; a < 3; ++a) {
        bool pen = false;
        int px = 0, py = 0;
        for (int i = 0; i < v.count; ++i) {
            const int h = v.first + v.count - 1 - i;
            const XYZT s = d.history.peek(uint16_t(h));
            if (s.gap()) {
                pen = false;
                continue;
            }
            const int val = a == 0 ? s.x : a == 1 ? s.y : s.z;
            // Values are in thousandths of a G, drawn 64 pixels per G as the grid lines are
            // spaced: 1500 gives 96 pixels above the centre, limited to lim.
            const int dy = std::clamp(int(int64_t(val) * 64 / 1000), -lim, lim);
            const int x = right - i * zoom, y = g.centre() - dy;
            const RGBA c = (window_full && h < win_first) ? kAxisLight[a] : kAxis[a];
            if (pen)
                lcd.drawLine(px, py, x, y, c);
            else
                lcd.drawPixel(x, y, uint16_t(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)));
            pen = true;
            px = x, py = y;
        }
    }

    // Grid labels over the traces, other labels under them; the scroll bar at the very bottom.
    for (int k = 0; k < 5; ++k)
        text(dev, font, g.x + 4, g.centre() + (k - 2) * 64 - lh, kG[k], kLabel565);
    const int ly = g.bottom() - 4 - lh;
    char buf[48];
    if (v.count > 0) {
        const XYZT o = d.history.peek(uint16_t(v.first));
        if (o.gap())
            std::snprintf(buf, sizeof buf, "[%04d/---]", v.first);
        else
            std::snprintf(buf, sizeof buf, "[%04d/%ums]", v.first, unsigned(o.t_smpl));
        text(dev, font, g.x + 4, ly, buf, kLabel565);
        const XYZT nw = d.history.peek(uint16_t(v.first + v.count - 1));
        if (hold && !window.empty())
            std::snprintf(buf, sizeof buf, "[HOLD/%ums]", unsigned(window.back().t_smpl));
        else if (nw.gap())
            std::snprintf(buf, sizeof buf, "[%04d/---]", v.first + v.count - 1);
        else
            std::snprintf(buf, sizeof buf, "[%04d/%ums]", v.first + v.count - 1, unsigned(nw.t_smpl));
        const int cw = font ? font->width + font->char_gap : 6;
        text(dev, font, right - int(std::strlen(buf)) * cw, ly, buf, kLabel565);
    }
    const int size = d.history.size();
    if (size > 0) {
        const int by = g.bottom() - 3;
        lcd.fillRect(g.x, by, g.w, 3, RGBA{64, 64, 64, 255});
        // The bar spans the visible part in proportion to the whole history and is at least 2
        // pixels wide.
        const int x0 = g.x + int(int64_t(v.first) * g.w / size);
        const int x1 = g.x + int(int64_t(v.first + v.count) * g.w / size);
        lcd.fillRect(x0, by, std::max(2, x1 - x0), 3, RGBA{200, 200, 200, 255});
    }

    // Spectrum.
    if ((window_full || hold) && compute_spectrum()) {
        sum.spectrum = true;
        const bool ja = g_lang != 1;
        const char* tag = hold ? (ja ? "ホールド" : "HOLD") : (ja ? "解析窓" : "FD_Win");
        text(dev, font, right - 8 * 6 - 2, g.y + 4, tag, 0xFFE0);
        sum.has_freq = window_freq(sum.f100);
        const int n = int(window.size());
        const int base = g.baseline();
        for (int a = 0; a < 3; ++a) {
            const double* m = spectra[a];
            int peak = 1;
            for (int k = 0; k < n / 2; ++k) {
                // Heights are magnitude times 256, in whole pixels and at most 160; alternate bins
                // use the lighter colour.
                const int h = std::min(int(m[k] * 256 + 0.5), 160);
                if (h > 0)
                    lcd.fillRect(kSpecX[a] + k * bar_w, base - h, bar_w, h,
                                 (k & 1) ? kAxisLight[a] : kAxis[a]);
                // The peak search starts at bin 1, so the mean in bin 0 is never reported as a
                // peak.
                if (k >= 1 && m[k] > m[peak]) peak = k;
            }
            lcd.drawLine(kSpecX[a], base, kSpecX[a] + 127, base, kGrid);
            const char axis[2] = {char('X' + a), 0};
            text(dev, font, kSpecX[a] - 8, base - lh, axis, 0xFFDF);
            Peak& p = sum.peak[a];
            p.mag = m[peak];
            p.shown = p.mag > 0.02 && sum.has_freq;
            // Bin k lies at the sample rate times k over n: 100.00 Hz with 64 samples puts bin 8
            // at 12.50 Hz.
            p.hz100 = sum.has_freq ? uint32_t(uint64_t(sum.f100) * uint64_t(peak) / uint64_t(n)) : 0;
        }
    }
    return sum;
}

// ---- snapshot ----

bool AccelFifo::export_snapshot(OrbLogFile& f, uint32_t tick) {
    if (cur < 0 || !slots[size_t(cur)]) return false;
    Node& d = *slots[size_t(cur)];
    if (!f.open(false, true)) return false;
    const Visible v = visible();
    CsvInfo info;
    csv_generic_info(info, d.id, tick, f.time());
    info.add("Samples", fmt("%d", v.count));
    uint32_t f100 = 0;
    const bool fd = window_full && !window.empty() && compute_spectrum();
    const bool has_f = fd && window_freq(f100);
    const int len = int(window.size());
    // Samples fill the last lines, so the window, being the newest len visible samples, starts on
    // line VIEW+1-len and its bins are written from there.
    const int start = VIEW + 1 - len; // line of the window's first sample
    if (fd) {
        info.add("FD_Len", fmt("%d", len));
        info.add("FD_Start#", fmt("%d", start));
        info.add("FD_Freq[Hz]", has_f ? fmt("%.2f", f100 / 100.0) : std::string());
    }
    std::ostream& os = f.os();
    os << "#,T_PKT[ms],SEQ,T_SMPL[ms],X[G],Y[G],Z[G],FD#,Hz,X,Y,Z,Label,Info\r\n";
    char buf[160];
    for (int line = 1; line <= VIEW; ++line) {
        const int idx = line - (VIEW - v.count) - 1; // into the visible samples
        if (idx < 0) {
            std::snprintf(buf, sizeof buf, "%d,,,,,,", line);
        } else {
            const XYZT s = d.history.peek(uint16_t(v.first + idx));
            if (s.gap())
                std::snprintf(buf, sizeof buf, "%d,,,,,,", line);
            else
                std::snprintf(buf, sizeof buf, "%d,%u,%u,%u,%1.3f,%1.3f,%1.3f", line, unsigned(s.t_pkt),
                              unsigned(s.seq), unsigned(s.t_smpl), s.x / 1000.0, s.y / 1000.0, s.z / 1000.0);
        }
        os << buf;
        const int w = line - start;
        if (fd && w >= 0 && w < len / 2) {
            // Bin 0 is labelled DC; the others give their number and, when the rate is known,
            // their frequency in hertz.
            if (w == 0)
                os << ",DC,0";
            else if (has_f)
                os << fmt(",%d,%.2f", w, double(f100) * w / len / 100.0);
            else
                os << ',' << w << ',';
            os << fmt(",%1.3f,%1.3f,%1.3f", spectra[0][w], spectra[1][w], spectra[2][w]);
        } else {
            os << ",,,,,";
        }
        info.csv_out(os);
        os << "\r\n";
    }
    const bool ok = bool(os);
    f.close();
    return ok;
}

} // namespace ORB
