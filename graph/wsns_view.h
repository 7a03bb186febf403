// The sensor graph's data side, without a window: binning of a node's records into the 450
// visible slots at zoom levels 1..192, the panel geometry and pixel rows, picking, and the
// texts of the node list (ages, type marks) and of the side panel (_print_double).
#pragma once
#include "graph/wsnsdb.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace WSnsView {

using SD = WSnsDb::SENSOR_DATA;

constexpr int COLS = 450;           // slots on screen, one pixel column each
constexpr int DAY = 86400;          // seconds of the 24-hour geometry
constexpr int KEYBOARD = INT32_MIN; // zoom anchor: the picked slot, else the centre
constexpr int LEVELS[] = {1, 2, 4, 8, 24, 48, 96, 192};

struct Rect {
    int x, y, w, h;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Rectangles derived from the graph area (the main terminal's former place narrowed by 150).
struct Geometry {
    Rect area, upper, lower, scroll, track;
    static Geometry from_area(Rect area);
};

// Series mask bits.
enum : uint32_t {
    M_VALUE = 1,
    M_VALUE1 = 2,
    M_VALUE2 = 4,
    M_VALUE3 = 8,
    M_VCC = 16,
    M_MAGNET = 32,
    M_EVENT = 64,
};

// Pixel row of fraction f in a panel: top + 2 + (g - clamp(floor(f*g), 0, g)), g = h - 5.
int plot_y(const Rect& panel, double f);
// The same for integer series: the product is truncated by the divisor.
int plot_y_int(const Rect& panel, int64_t num, int64_t div);
// Row of upper grid line i (0..10) and lower grid line j (0..4).
int upper_grid_y(const Rect& upper, int i);
int lower_grid_y(const Rect& lower, int j);
// Digital-input level (0..15) drawn for a standard-app value; fraction = level / 20.
int di_level(double value);
// "HHHH" .. "LLLL": letter j is L when bit j of the state is set.
std::string di_pattern(int state);

class Bins {
  public:
    Bins();

    void set_start_epoch_and_duration(int64_t start, int seconds, int slots);
    void clear();
    int add_entry(const SD& d);
    void finalize_entry();

    // The per-second buffer of a loaded day: record i is second i after the start.
    void load_day_begin(int64_t day_start); // empties the raw buffer, keeps the level
    bool raw_put(const SD& d);              // false outside the day
    bool has_day() const { return _raw_full; }
    const SD& raw(int sec) const { return _raw[size_t(sec)]; }

    void preudo_reload();
    // 1 when the level changed, 0 at the end of the range. anchor: column 0..449 or KEYBOARD.
    int pseudo_scale_up(int anchor);
    int pseudo_scale_down(int anchor);
    void set_offset(int off); // clamped to 0..slots-450

    // Picking in the 24-hour view: column of the upper panel (0..449, others ignored).
    int pick_day(int column);
    // Picking in the live window: the nearest slot holding a record of sid within 4 columns.
    int pick_live(int column, uint32_t sid);
    // Stepping with the cursor keys: the next/previous second (day) or slot (live).
    int step_day(bool forward);
    int step_live(bool forward, uint32_t sid);
    void _pick_sample_adjust_view();
    void set_level(int level) { _level = level; }

    // Scroll bar thumb [x0, x1) on the track; none at level 1.
    bool thumb(const Rect& track, int& x0, int& x1) const;

    int level() const { return _level; }
    int offset() const { return _offset; }
    int slots() const { return _slots; }
    int sec_per_slot() const { return _sps; }
    int64_t start() const { return _start; }
    int64_t end() const { return _end; }
    int non_empty() const { return _non_empty; }
    int dominant_type() const { return _dom; }
    uint32_t mask() const { return _mask; }
    int pick_slot() const { return _pick_slot; }
    int pick_sec() const { return _pick_sec; }
    const SD& picked() const { return _picked; }
    const SD& slot(int i) const { return _slot[size_t(i)]; }
    uint32_t count(int i) const { return _count[size_t(i)]; }
    // The dominant type of what is on screen: the first visible slot with a record.
    int visible_type() const;
    // Time of the first visible slot plus n slots (the time labels).
    int64_t slot_time(int n) const { return _start + int64_t(_offset + n) * _sps; }

  private:
    int rescale(int new_level, int anchor);
    int max_offset() const { return _slots > COLS ? _slots - COLS : 0; }
    int spl() const { return 192 / _level; } // seconds per slot in the day geometry

    int64_t _start = 0, _end = 0;
    int _sps = 192, _slots = COLS, _offset = 0, _level = 1;
    int _pick_slot = -1, _pick_sec = -1;
    int _non_empty = 0, _dom = 255;
    uint32_t _mask = 0;
    bool _raw_full = false;
    std::vector<SD> _slot, _raw;
    std::vector<uint32_t> _count;
    SD _picked;
};

// Sign column and seven characters (" ---.---" when absent).
std::string print_double(const std::optional<double>& v);
// The CSV form of a stored real.
std::string csv_real(double v);

// Age of a node's latest message: "NEW!" with an SGR colour under a minute, then minutes,
// hours, days (at most 999). english selects "m"/"h"/"d" over the Japanese units.
std::wstring age_text(int64_t age_s, bool english);
const char* type_mark(const std::optional<int32_t>& pkt_type);
// "LUM/006,0060" or "LUM/82000060" (Std) and "LUM/006,82000060/3050" (Std2).
std::string node_line_std(const SD& d);
std::string node_line_std2(const SD& d);
// A description as shown: C0 controls and DEL become spaces.
std::wstring safe_desc(const std::wstring& text);

// The picked sample's side text, rows 18..26 of the main terminal (written from column 1).
std::vector<std::wstring> pick_info_lines(const SD& d, bool english);

// The node list: latest message and description per node, display mode and sort order.
class NodeList {
  public:
    enum Disp : int { STD, NAME, STD2 };
    enum Key : int { K_PKT_TIME, K_LID, K_SID, K_TYPE, K_NAME };
    struct Entry {
        SD last;
        std::wstring desc;
    };

    void clear() { _e.clear(); }
    // Adds a node or replaces its latest message; true when the node was new.
    bool update(const SD& last, const std::wstring* desc = nullptr);
    void cycle_disp() { _disp = (_disp + 1) % 3; }
    void cycle_key() {
        _key = (_key + 1) % 5;
        sort();
    }
    void toggle_dir() {
        _ascending = !_ascending;
        sort();
    }
    void sort(); // stable: equal keys keep their order

    int disp() const { return _disp; }
    int key() const { return _key; }
    bool ascending() const { return _ascending; }
    const std::vector<Entry>& entries() const { return _e; }
    int find(uint32_t sid) const;
    // A listed node's description; nodes not listed are left out.
    void set_desc(uint32_t sid, const std::wstring& desc);
    // Button labels.
    const wchar_t* disp_label(bool english) const;
    const wchar_t* key_label(bool english) const;
    const wchar_t* dir_label() const { return _ascending ? L"↑" : L"↓"; }
    // One list line at `now` (epoch seconds), at most `width` display cells.
    std::wstring line(size_t i, int64_t now, bool english, int width) const;

  private:
    std::vector<Entry> _e;
    int _disp = STD, _key = K_PKT_TIME;
    bool _ascending = false; // the start: newest first
};

} // namespace WSnsView
