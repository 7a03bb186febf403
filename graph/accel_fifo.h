// The acceleration FIFO graph without its window: node slots, the estimated sample period and
// the pacing of bursts, the visible range and transform window, the spectrum, drawing into the
// picture, and the per-node log and snapshot CSV files.
#pragma once
#include "firmware/file.h"
#include "term/m5stack.h"
#include "util/queue.h"

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ORBFONT {
struct FontDef;
}

namespace ORB {

// One sample; sample time 0 (an all-zero entry) marks a gap.
struct XYZT {
    int32_t x = 0, y = 0, z = 0;
    uint32_t t_smpl = 0;
    uint32_t t_pkt = 0;
    uint32_t seq = 0;
    bool gap() const { return t_smpl == 0; }
};

// Label/value pairs written into the "Label" and "Info" columns, one pair per line.
class CsvInfo {
  public:
    void add(const std::string& label, const std::string& value);
    // ",label,value" for the next pair, ",," when all were written.
    void csv_out(std::ostream& os);
    size_t size() const { return pairs.size(); }
    void rewind() { next = 0; }

    std::vector<std::pair<std::string, std::string>> pairs;
    size_t next = 0;
};
// "ModuleSID", "Tick[ms]", "Date", "Time", "Time_Msec_part".
void csv_generic_info(CsvInfo& info, uint32_t id, uint32_t tick, const ORBSYS::OrbLocalTime& t);

// The three-axis forward transform of 64, 128 or 256 real samples, normalised by 1/length;
// plans are made once per length for the object's life.
class AccelFft {
  public:
    AccelFft();
    ~AccelFft();
    AccelFft(const AccelFft&) = delete;
    AccelFft& operator=(const AccelFft&) = delete;
    // Magnitudes |X[k]| for k = 0 .. n/2 - 1 into out; false for an unsupported length.
    bool magnitudes(const double* in, int n, double* out);

  private:
    struct Plan;
    std::array<std::unique_ptr<Plan>, 3> plans;
};

class AccelFifo {
  public:
    static constexpr int SLOTS = 4;
    static constexpr uint16_t HISTORY = 5120;
    static constexpr uint16_t INCOMING = 1280;
    static constexpr uint16_t PKT_TICKS = 10;
    static constexpr int VIEW = 512; // samples at zoom 1
    static constexpr uint32_t SILENCE_MS = 3000;
    static constexpr uint32_t HOLD_MS = 10000;
    static constexpr uint32_t DEMO_ID = 0x863ABCDE;
    static constexpr int GAP_MARKS = 4;

    struct Node {
        Node();
        uint32_t id = 0;
        int count = 0; // numbers the log lines
        ORBUTILS::FixedQueue<XYZT, false> history;
        ORBUTILS::FixedQueue<XYZT, false> incoming;
        ORBUTILS::FixedQueue<uint32_t, false> pkt_ticks;
        std::unique_ptr<OrbLogFile> log;
        bool seq_known = false;
        uint16_t last_seq = 0;
        int sqt = 0;        // packets in unbroken sequence
        uint64_t total = 0; // samples ever moved into the history
    };

    // Area of the picture the graph takes.
    struct Geometry {
        int x = 0, y = 40, w = 512, h = 400;
        int centre() const { return y + h / 2; }
        int baseline() const { return y + h - 24; }
        int bottom() const { return y + h; }
    };

    struct Peak {
        bool shown = false;
        uint32_t hz100 = 0; // hundredths of Hz
        double mag = 0;
    };
    // What the side panel shows after a redraw.
    struct Summary {
        bool spectrum = false; // window full or holding
        bool has_freq = false;
        uint32_t f100 = 0;
        Peak peak[3];
    };

    AccelFifo();

    // Sample period in 1/1024 ms from the slot's recent packet times.
    static uint32_t assume_sample_period_us(ORBUTILS::FixedQueue<uint32_t, false>& ticks, uint32_t tick,
                                            int samples);

    // (slot or -1, used slots). id 0: the next used slot after the current one.
    std::pair<int, int> locate_data_buffer(uint32_t id, bool make_current);
    // One packet's samples: slot, period, sample times, incoming queue, log. Gap markers go in
    // first when the sequence breaks. Returns the slot or -1 (no room, or no samples).
    int add_packet(uint32_t id, uint32_t tick, uint16_t seq, const int16_t* x, const int16_t* y,
                   const int16_t* z, int n);
    // One received message payload: decoded, its samples taken (sensor tag 0x35, KIP, motion);
    // msg gets the message line. Returns the slot or -1.
    int take_payload(const uint8_t* payload, uint16_t length, uint32_t tick, std::string& msg);
    // Moves due samples into the histories and marks silences; true when the displayed slot
    // changed.
    bool pace(uint32_t now);
    void flush_logs(uint32_t now);
    // 512 demo samples for DEMO_ID from `now`; -1 when no slot is free.
    int put_demo_data(uint32_t now);
    static XYZT demo_sample(int i, uint32_t now);

    // Keys.
    void zoom_in();
    void zoom_out();
    void next_length();
    void next_node();    // "i"
    void scroll(int by); // positive: older
    void clear_window();
    int max_zoom() const { return fft_len == 256 ? 2 : 4; }

    // Visible samples of the displayed slot: [first, first + count) of its history.
    struct Visible {
        int first = 0, count = 0;
    };
    Visible visible();
    // Steps 1-2 of drawing: the range and the transform window, at `now`.
    void update_window(uint32_t now);
    // Whole redraw of the graph area; returns the side panel's figures.
    Summary draw(ORBARD::M5Stack& dev, const ORBFONT::FontDef* font, uint16_t bg565, uint32_t now);
    // Spectrum of the current window (cached per window): axis magnitudes, length / 2 bins;
    // false when there is no window.
    bool compute_spectrum();
    const double* spectrum_axis(int axis) const { return spectra[axis]; }
    // Sampling frequency of the window in hundredths of Hz; false when there is none.
    bool window_freq(uint32_t& f100) const;

    // Snapshot of the displayed slot; false when nothing is displayed or the file failed.
    bool export_snapshot(OrbLogFile& f, uint32_t tick);
    // Log header of a fresh node log.
    static void write_log_header(std::ostream& os, uint32_t id, uint32_t tick, const ORBSYS::OrbLocalTime& t);

    std::array<std::unique_ptr<Node>, SLOTS> slots;
    uint32_t packets = 0;
    int cur = -1;
    bool paused = false;
    bool logging = true; // open a log file for each new (non-demo) node
    int zoom = 1;
    int offset = 0;
    int fft_len = 64;
    int bar_w = 4;
    std::vector<XYZT> window; // the latest complete transform window (up to 256)
    bool window_full = false;
    bool hold = false;
    uint32_t window_tick = 0;
    uint64_t window_key = 0; // the window's newest sample number, for the spectrum cache
    Geometry geo;
    int drag_mode = 0; // 0 none, 1 graph, 2 scroll bar
    int drag_x = 0, drag_offset = 0;
    uint32_t flush_tick = 0;

  private:
    static std::string means(const int16_t* x, const int16_t* y, const int16_t* z, int n);
    AccelFft fft;
    double spectra[3][128] = {};
    uint64_t spec_key = ~0ull;
    int spec_len = 0;
};

} // namespace ORB
