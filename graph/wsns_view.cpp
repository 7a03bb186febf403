/*
 * Turns one node's sensor records into what the graph and its side panels show. Bins fills its
 * slots either directly (set_start_epoch_and_duration, then add_entry per record, then
 * finalize_entry once to turn sums into means) or from a per-second day buffer (load_day_begin,
 * raw_put per record, then preudo_reload, which rebins at level×450 slots). Zooming, picking and
 * stepping change the shared offset, _pick_slot and _pick_sec, and copy the chosen record into
 * _picked. The free functions build fixed-width number, age and node-line texts, and NodeList
 * keeps one entry per sid for the list.
 */
#include "graph/wsns_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace WSnsView {

// Every panel hangs from the area's right edge, 454 pixels in; for an area with x 0 and w 600 the
// upper panel starts at x 146. The scroll frame is one pixel wider on each side than the track it
// encloses.
Geometry Geometry::from_area(Rect a) {
    int r = a.x + a.w;
    return {a,
            {r - 454, a.y + 14, 450, 244},
            {r - 454, a.y + 272, 450, 104},
            {r - 455, a.y + 390, 452, 10},
            {r - 454, a.y + 391, 450, 8}};
}

// g is the usable height; f 0 gives the bottom row p.y+2+g and f 1 the top row p.y+2. With h 244,
// g is 239, and f 0.5 gives floor 119, so row p.y+122. NaN and out-of-range fractions land on the
// bottom or nearest edge.
int plot_y(const Rect& p, double f) {
    int g = p.h - 5;
    double v = std::floor(f * g);
    int k = std::isnan(v) ? 0 : int(std::clamp(v, 0.0, double(g)));
    return p.y + 2 + (g - k);
}

// A zero divisor maps to the bottom row. With g 239, num 3 and div 4, k is 717/4 = 179, so row
// p.y+62.
int plot_y_int(const Rect& p, int64_t num, int64_t div) {
    int64_t g = p.h - 5;
    int64_t k = div ? std::clamp<int64_t>(num * g / div, 0, g) : 0;
    return p.y + 2 + int(g - k);
}

int upper_grid_y(const Rect& u, int i) { return u.y + 2 + i * (u.h - 5) / 10; }
int lower_grid_y(const Rect& l, int j) { return l.y + 2 + j * (l.h - 5) / 4; }

// The value is truncated into an index 0..15, so 2.7 uses LV[2], and NaN uses LV[0].
int di_level(double value) {
    static const int LV[16] = {15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8, 0};
    int s = std::isnan(value) ? 0 : int(std::clamp(value, 0.0, 15.0));
    return LV[s];
}

// Bits above 3 are ignored; state 5 gives "LHLH".
std::string di_pattern(int state) {
    std::string s(4, 'H');
    for (int j = 0; j < 4; ++j)
        if (state & (1 << j)) s[size_t(j)] = 'L';
    return s;
}

// DAY+1 entries hold up to DAY slots plus the end boundary timestamp written at index slots.
Bins::Bins() : _slot(DAY + 1), _raw(DAY + 1), _count(DAY + 1) {}

// The offset survives at levels 2 and up so preudo_reload can re-clamp it. The slot width is
// truncated: 86400 s over 450 slots gives 192 s, over 3600 slots 24 s. _dom 255 means no packet
// type seen yet.
void Bins::set_start_epoch_and_duration(int64_t start, int seconds, int slots) {
    if (_level < 2) _offset = 0;
    slots = std::clamp(slots, 1, DAY);
    _start = start;
    _end = start + seconds;
    _pick_slot = -1;
    _slots = slots;
    _sps = seconds / slots;
    for (int i = 0; i <= slots; ++i) {
        _slot[size_t(i)] = SD{};
        _slot[size_t(i)].ts = start + int64_t(i) * _sps;
        _count[size_t(i)] = 0;
    }
    _non_empty = 0;
    _dom = 255;
    _mask = 0;
}

// Unlike a new geometry, this blanks the timestamps too and keeps _mask, the timing and the pick
// state.
void Bins::clear() {
    for (int i = 0; i <= _slots; ++i) {
        _slot[size_t(i)] = SD{};
        _count[size_t(i)] = 0;
    }
    _non_empty = 0;
    _dom = 255;
}

namespace {
// An absent source leaves the target alone; an absent target takes the source as it is.
template <typename T> void sum_into(std::optional<T>& to, const std::optional<T>& from) {
    if (!from) return;
    if (to)
        *to += *from;
    else
        to = from;
}
} // namespace

// The slot is the truncated quotient: start 0, 192 s per slot and ts 1000 give slot 5. An index at
// or past _slots, possible when the span isn't a multiple of the slot count, is returned without
// storing. The first record in a slot is copied whole; later ones only add their numeric fields.
int Bins::add_entry(const SD& d) {
    if (!d.ts || *d.ts < _start || *d.ts >= _end || _sps <= 0) return -1;
    int64_t i = (*d.ts - _start) / _sps;
    if (i < 0 || i >= _slots) return int(i);
    SD& s = _slot[size_t(i)];
    if (s.sid && *s.sid != 0) {
        sum_into(s.value, d.value);
        sum_into(s.value1, d.value1);
        sum_into(s.value2, d.value2);
        sum_into(s.value3, d.value3);
        sum_into(s.val_vcc_mv, d.val_vcc_mv);
        sum_into(s.lqi, d.lqi);
    } else {
        s = d;
    }
    if (d.value) _mask |= M_VALUE;
    if (d.value1) _mask |= M_VALUE1;
    if (d.value2) _mask |= M_VALUE2;
    if (d.value3) _mask |= M_VALUE3;
    if (d.val_vcc_mv) _mask |= M_VCC;
    // DIO isn't summed, so bit 28 is tested on the slot's stored DIO, which is the first record's.
    if (d.val_dio && s.val_dio && (uint32_t(*s.val_dio) & (1u << 28))) _mask |= M_MAGNET;
    if (d.ev_id) _mask |= M_EVENT;
    if (_dom == 255 && d.pkt_type && *d.pkt_type != 255) _dom = *d.pkt_type;
    ++_count[size_t(i)];
    return int(i);
}

// Must run once after all add_entry calls, since it divides the sums in place; integer fields
// truncate, so LQI 100 and 101 average to 100.
void Bins::finalize_entry() {
    _non_empty = 0;
    for (int i = 0; i < _slots; ++i) {
        uint32_t n = _count[size_t(i)];
        if (!n) continue;
        SD& s = _slot[size_t(i)];
        if (n > 1) {
            for (auto* v : {&s.value, &s.value1, &s.value2, &s.value3})
                if (*v) **v /= n;
            if (s.val_vcc_mv) *s.val_vcc_mv = int32_t(*s.val_vcc_mv / int64_t(n));
            if (s.lqi) *s.lqi = int32_t(*s.lqi / int64_t(n));
        }
        ++_non_empty;
    }
}

// The slots are first laid out at 450 of 192 s; the caller's preudo_reload then rebuilds them at
// the kept level.
void Bins::load_day_begin(int64_t day_start) {
    _pick_sec = -1;
    set_start_epoch_and_duration(day_start, DAY, COLS);
    std::fill(_raw.begin(), _raw.begin() + DAY, SD{});
    _raw_full = true;
}

bool Bins::raw_put(const SD& d) {
    if (!_raw_full || !d.ts || *d.ts < _start || *d.ts >= _start + DAY) return false;
    _raw[size_t(*d.ts - _start)] = d; // a later row of the same second wins
    return true;
}

// The offset is saved because set_start_epoch_and_duration zeroes it at level 1, then clamped to
// the new slot count. Level 4 gives 1800 slots of 48 s. Without a loaded day the slots stay empty.
void Bins::preudo_reload() {
    int off = _offset;
    set_start_epoch_and_duration(_start, int(_end - _start), _level * COLS);
    if (_raw_full)
        for (int i = 0; i < DAY; ++i)
            if (_raw[size_t(i)].sid) add_entry(_raw[size_t(i)]);
    finalize_entry();
    _offset = std::clamp(off, 0, max_offset());
    if (_pick_sec >= 0) _pick_slot = _pick_sec / spl();
}

// a is the screen column and e the absolute slot kept under it; the new offset puts the same time
// at the same column. Level 2 to 4 with anchor 100 and offset 200: e 300, o = 4·300·16/2/16 − 100
// = 500. KEYBOARD uses the picked slot's column, else column 225.
int Bins::rescale(int c, int anchor) {
    int a, e;
    if (anchor == KEYBOARD) {
        if (_pick_slot >= 0)
            a = _pick_slot - _offset, e = _pick_slot;
        else
            a = 225, e = _offset + 225;
    } else {
        a = std::clamp(anchor, 0, COLS - 1);
        e = _offset + a;
    }
    int b = _level;
    _level = c;
    preudo_reload();
    int64_t o = int64_t(c) * e * 16 / b / 16 - a;
    _offset = int(std::clamp<int64_t>(o, 0, max_offset()));
    return 1;
}

// A level missing from LEVELS, or the last one, leaves the zoom unchanged and returns 0.
int Bins::pseudo_scale_up(int anchor) {
    const int* p = std::find(std::begin(LEVELS), std::end(LEVELS), _level);
    if (p == std::end(LEVELS) || p + 1 == std::end(LEVELS)) return 0;
    return rescale(p[1], anchor);
}

int Bins::pseudo_scale_down(int anchor) {
    const int* p = std::find(std::begin(LEVELS), std::end(LEVELS), _level);
    if (p == std::end(LEVELS) || p == std::begin(LEVELS)) return 0;
    return rescale(p[-1], anchor);
}

void Bins::set_offset(int off) { _offset = std::clamp(off, 0, max_offset()); }

// Keeps the picked slot p on screen: a pick in the left 75 columns moves the view so p sits at
// column 75 (or offset 0), a pick beyond column 374 puts it at column 375. Offset 0 and p 500 give
// offset 125.
void Bins::_pick_sample_adjust_view() {
    if (_pick_sec < 0) return;
    int p = _pick_sec / spl();
    int end;
    if (p > _offset + 74) {
        end = _offset + 374;
    } else if (p - 75 < 0) {
        _offset = 0;
        end = 374;
    } else {
        _offset = p - 75;
        end = p + 299;
    }
    if (end < p) _offset = std::min(p - 375, _slots - COLS);
    _offset = std::clamp(_offset, 0, max_offset());
    _pick_slot = p;
}

// The search starts at the column's first second and widens up to five slots' worth of seconds,
// taking the earlier second first at each distance; at level 1 column 10 starts at second 1920 and
// reaches 959 seconds each way. Any present sid counts here, zero included.
int Bins::pick_day(int column) {
    if (!_raw_full || column < 0 || column >= COLS) return -1;
    int step = spl();
    int sec = std::min((column + _offset) * step, DAY - 1);
    int reach = 5 * step - 1;
    int found = -1;
    if (_raw[size_t(sec)].sid) found = sec;
    for (int k = 1; found < 0 && k <= reach; ++k) {
        if (sec - k >= 0 && _raw[size_t(sec - k)].sid)
            found = sec - k;
        else if (sec + k < DAY && _raw[size_t(sec + k)].sid)
            found = sec + k;
    }
    if (found < 0) return -1;
    _pick_sec = found;
    _pick_slot = found / step;
    _picked = _raw[size_t(found)];
    return found;
}

// The column is used as the slot index itself, so only the first 450 slots are reachable; the left
// neighbour wins a tie. _pick_sec is cleared so a reload won't recompute the pick from a second.
int Bins::pick_live(int column, uint32_t sid) {
    if (column < 0 || column >= COLS || column >= _slots) return -1;
    auto holds = [&](int i) {
        return i >= 0 && i < std::min(_slots, COLS) && _count[size_t(i)] && _slot[size_t(i)].sid == sid;
    };
    int found = -1;
    for (int k = 0; found < 0 && k <= 4; ++k) {
        if (holds(column - k))
            found = column - k;
        else if (holds(column + k))
            found = column + k;
    }
    if (found < 0) return -1;
    _pick_slot = found;
    _pick_sec = -1;
    _picked = _slot[size_t(found)];
    return found;
}

// Without a pick, forward starts at the first visible second and backward at the last; seconds
// whose sid is absent or zero are skipped.
int Bins::step_day(bool forward) {
    if (!_raw_full) return -1;
    int step = spl();
    int s;
    if (forward) {
        s = _pick_sec >= 0 ? _pick_sec + 1 : step * _offset;
        while (s < DAY && !(_raw[size_t(s)].sid && *_raw[size_t(s)].sid))
            ++s;
        if (s >= DAY) return -1;
    } else {
        s = _pick_sec >= 0 ? _pick_sec - 1 : std::min(step * (_offset + COLS) - 1, DAY - 1);
        while (s >= 0 && !(_raw[size_t(s)].sid && *_raw[size_t(s)].sid))
            --s;
        if (s < 0) return -1;
    }
    _pick_sec = s;
    _pick_sample_adjust_view();
    _picked = _raw[size_t(s)];
    return s;
}

// Only the first min(_slots, 450) slots are searched; -1 leaves the pick unchanged.
int Bins::step_live(bool forward, uint32_t sid) {
    int n = std::min(_slots, COLS);
    auto holds = [&](int i) { return _count[size_t(i)] && _slot[size_t(i)].sid == sid; };
    int i;
    if (forward) {
        i = _pick_slot >= 0 ? _pick_slot + 1 : 0;
        while (i < n && !holds(i))
            ++i;
        if (i >= n) return -1;
    } else {
        i = _pick_slot >= 0 ? std::min(_pick_slot - 1, n - 1) : n - 1;
        while (i >= 0 && !holds(i))
            --i;
        if (i < 0) return -1;
    }
    _pick_slot = i;
    _pick_sec = -1;
    _picked = _slot[size_t(i)];
    return i;
}

// Level 4, track width 450 and offset 600: total 1800, x0 = t.x+150, x1 = t.x+262. The result says
// whether the thumb is narrower than the track.
bool Bins::thumb(const Rect& t, int& x0, int& x1) const {
    if (_level == 1) return false;
    int64_t total = int64_t(_level) * COLS;
    x0 = t.x + int(int64_t(t.w) * _offset / total);
    x1 = t.x + int(int64_t(t.w) * (_offset + COLS) / total);
    return x1 - x0 < t.w;
}

// A slot counts only with records and a non-zero sid; a record without a type yields 255.
int Bins::visible_type() const {
    for (int c = 0; c < COLS && _offset + c < _slots; ++c) {
        const SD& s = _slot[size_t(_offset + c)];
        if (_count[size_t(_offset + c)] && s.sid && *s.sid) return s.pkt_type ? *s.pkt_type : 255;
    }
    return 255;
}

// Integer part and the first six decimals of the fraction, truncated.
static void split(double b, long long& n, long long& micro) {
    // 12.3456785 gives n 12 and micro 345678.
    n = (long long)b;
    micro = (long long)std::floor((b - double(n)) * 1000000.0);
}

// Adding 5e-7 rounds at the sixth decimal before split truncates. The decimals shrink as the
// integer part grows to keep the width: −3.14159 gives n 3 and micro 141590, so "-  3.141". NaN,
// infinities, values from 2147483647 up and below 0.0001 use the exponent form.
std::string print_double(const std::optional<double>& v) {
    if (!v) return " ---.---";
    double a = std::fabs(*v);
    double b = a > 0 ? a + 5e-7 : a;
    std::string out(1, *v < 0 ? '-' : ' ');
    char t[48];
    if (b == 0) {
        std::snprintf(t, sizeof t, "  0.000");
    } else if (std::isnan(b) || b >= 2147483647.0 || b < 0.0001) {
        std::snprintf(t, sizeof t, "%1.1e", a);
    } else if (b < 0.01) {
        std::snprintf(t, sizeof t, "%05f", a);
    } else {
        long long n, m;
        split(b, n, m);
        if (n <= 999)
            std::snprintf(t, sizeof t, "%3lld.%03lld", n, m / 1000);
        else if (n <= 9999)
            std::snprintf(t, sizeof t, "%4lld.%02lld", n, m / 10000);
        else if (n <= 99999)
            std::snprintf(t, sizeof t, "%5lld.%01lld", n, m / 100000);
        else if (n <= 9999999)
            std::snprintf(t, sizeof t, "%7lld", n);
        else
            std::snprintf(t, sizeof t, "%1.1e", a);
    }
    return out + t;
}

// Unpadded, and zero gives "0.0" with no sign; 1234.5678 gives "1234.56".
std::string csv_real(double v) {
    double a = std::fabs(v);
    double w = a > 0 ? a + 5e-7 : a;
    std::string out = v < 0 ? "-" : "";
    char t[48];
    if (w == 0) {
        return "0.0";
    } else if (std::isnan(w) || w >= 2147483647.0) {
        std::snprintf(t, sizeof t, "%e", a);
    } else if (w < 0.001) {
        std::snprintf(t, sizeof t, "%e", a);
    } else if (w < 1) {
        std::snprintf(t, sizeof t, "%1.6f", a);
    } else {
        long long n, m;
        split(w, n, m);
        if (n <= 999)
            std::snprintf(t, sizeof t, "%lld.%03lld", n, m / 1000);
        else if (n <= 9999)
            std::snprintf(t, sizeof t, "%lld.%02lld", n, m / 10000);
        else if (n <= 99999)
            std::snprintf(t, sizeof t, "%lld.%01lld", n, m / 100000);
        else if (n <= 9999999)
            std::snprintf(t, sizeof t, "%lld", n);
        else
            std::snprintf(t, sizeof t, "%e", a);
    }
    return out + t;
}

// Negative ages count as new. Units round to nearest: 89 s gives 1 minute, 90 s gives 2; days stop
// at 999.
std::wstring age_text(int64_t age, bool en) {
    if (age < 10) return L"\033[31mNEW!\033[130m";
    if (age < 20) return L"\033[35mNEW!\033[130m";
    if (age < 60) return L"\033[37mNEW!\033[130m";
    if (age < 3600) return std::to_wstring((age + 30) / 60) + (en ? L"m" : L"分前");
    if (age < 86400) return std::to_wstring((age + 1800) / 3600) + (en ? L"h" : L"時間前");
    return std::to_wstring(std::min<int64_t>((age + 43200) / 86400, 999)) + (en ? L"d" : L"日前");
}

// An absent type falls to -1 and so to "UNK".
const char* type_mark(const std::optional<int32_t>& t) {
    switch (t.value_or(-1)) {
    case 1:
        return "MAG";
    case 2:
        return "AMB";
    case 3:
        return "MOT";
    case 5:
        return "KIP";
    case 6:
        return "LUM";
    case 257:
        return "OWV";
    default:
        return "UNK";
    }
}

// With a LID only the low 16 bits of the sid are printed; an absent sid prints as zero.
std::string node_line_std(const SD& d) {
    char t[48];
    uint32_t sid = d.sid.value_or(0);
    if (d.lid)
        std::snprintf(t, sizeof t, "%s/%03d,%04X", type_mark(d.pkt_type), int(*d.lid),
                      unsigned(sid & 0xFFFF));
    else
        std::snprintf(t, sizeof t, "%s/%08X", type_mark(d.pkt_type), unsigned(sid));
    return t;
}

std::string node_line_std2(const SD& d) {
    char t[64];
    char lid[16] = "/---";
    if (d.lid) std::snprintf(lid, sizeof lid, "/%03d", int(*d.lid));
    std::snprintf(t, sizeof t, "%s%s,%08X/%4d", type_mark(d.pkt_type), lid, unsigned(d.sid.value_or(0)),
                  int(d.val_vcc_mv.value_or(0)));
    return t;
}

// Only code points below 0x20 and 0x7F are replaced.
std::wstring safe_desc(const std::wstring& text) {
    std::wstring s = text;
    for (auto& c : s)
        if (c < 0x20 || c == 0x7F) c = L' ';
    return s;
}

// Local time is used; without a timestamp the clock fields stay zero. The nine rows are the
// header, time, SEQ/LQI, LID/TYP, VCC, two value rows, DIO and event.
std::vector<std::wstring> pick_info_lines(const SD& d, bool en) {
    std::vector<std::wstring> v;
    wchar_t t[64];
    v.push_back(en ? L"[    Sensor Info     ]" : L"[    センサー情報    ]");
    struct tm lt {};
    if (d.ts) {
        time_t tt = time_t(*d.ts);
        localtime_r(&tt, &lt);
    }
    std::swprintf(t, 64, L"  TS:%02d:%02d:%02d.%03d", lt.tm_hour, lt.tm_min, lt.tm_sec,
                  int(d.ts_msec.value_or(0)));
    v.push_back(t);
    auto num = [&](const wchar_t* fmt, const std::optional<int32_t>& x, const wchar_t* none) {
        if (!x) return std::wstring(none);
        std::swprintf(t, 64, fmt, int(*x));
        return std::wstring(t);
    };
    v.push_back(num(L" SEQ: %5d", d.pkt_seq, L" SEQ: -----") + num(L" LQI: %3d", d.lqi, L" LQI: ---"));
    v.push_back(num(L" LID: %3d", d.lid, L" LID: ---") + num(L" TYP: %d", d.pkt_type, L" TYP: -"));
    v.push_back(num(L" VCC: %4d", d.val_vcc_mv, L" VCC: ----"));
    auto pd = [](const std::optional<double>& x) {
        std::string s = print_double(x);
        return std::wstring(s.begin(), s.end());
    };
    v.push_back(L" (" + pd(d.value) + L", " + pd(d.value1));
    v.push_back(L"  " + pd(d.value2) + L", " + pd(d.value3) + L")");
    if (d.val_dio) {
        std::swprintf(t, 64, L" DIO: %X", unsigned(*d.val_dio));
        v.push_back(t);
    } else {
        v.push_back(L" DIO: ----");
    }
    v.push_back(num(L" EV: %03d", d.ev_id, L" EV: ---"));
    return v;
}

// An absent sid is keyed as 0. A known node keeps its description unless one is given; the list is
// not re-sorted here.
bool NodeList::update(const SD& last, const std::wstring* desc) {
    int i = find(last.sid.value_or(0));
    if (i >= 0) {
        _e[size_t(i)].last = last;
        if (desc) _e[size_t(i)].desc = *desc;
        return false;
    }
    _e.push_back({last, desc ? *desc : L"-no desc--"});
    return true;
}

// Re-passing the entry's own latest message changes only the description.
void NodeList::set_desc(uint32_t sid, const std::wstring& desc) {
    const int i = find(sid);
    if (i >= 0) update(_e[size_t(i)].last, &desc);
}

int NodeList::find(uint32_t sid) const {
    for (size_t i = 0; i < _e.size(); ++i)
        if (_e[i].last.sid.value_or(0) == sid) return int(i);
    return -1;
}

// Absent values sort as 0 or -1, ahead of real ones in ascending order. Descending swaps the
// arguments, so stable_sort keeps equal keys in their order both ways; names compare by code unit.
void NodeList::sort() {
    auto less = [this](const Entry& a, const Entry& b) {
        switch (_key) {
        case K_PKT_TIME:
            return a.last.ts.value_or(0) < b.last.ts.value_or(0);
        case K_LID:
            return a.last.lid.value_or(-1) < b.last.lid.value_or(-1);
        case K_SID:
            return a.last.sid.value_or(0) < b.last.sid.value_or(0);
        case K_TYPE:
            return a.last.pkt_type.value_or(-1) < b.last.pkt_type.value_or(-1);
        default:
            return a.desc < b.desc;
        }
    };
    if (_ascending)
        std::stable_sort(_e.begin(), _e.end(), less);
    else
        std::stable_sort(_e.begin(), _e.end(), [&](const Entry& a, const Entry& b) { return less(b, a); });
}

// false selects the Japanese column.
const wchar_t* NodeList::disp_label(bool en) const {
    static const wchar_t* const L[3][2] = {
        {L"[標準]", L"[Std ]"}, {L"[名前]", L"[Name]"}, {L"[標２]", L"[Std2]"}};
    return L[_disp][en];
}

const wchar_t* NodeList::key_label(bool en) const {
    static const wchar_t* const L[5][2] = {{L"[PktT]", L"[PktT]"},
                                           {L"[LID ]", L"[LID ]"},
                                           {L"[SID ]", L"[SID ]"},
                                           {L"[種別]", L"[Type]"},
                                           {L"[名前]", L"[Name]"}};
    return L[_key][en];
}

// STD lines aren't cut to width. NAME lines count the mark and space as 4 cells and characters
// above 255 as 2, halfwidth katakana as 1; width 10 fits three wide characters.
std::wstring NodeList::line(size_t i, int64_t now, bool en, int width) const {
    const Entry& e = _e[i];
    std::wstring s;
    auto widen = [](const std::string& a) { return std::wstring(a.begin(), a.end()); };
    if (_disp == STD) {
        s = widen(node_line_std(e.last)) + L" " + age_text(now - e.last.ts.value_or(0), en);
        return s; // the age's colour codes take no cells
    }
    if (_disp == STD2) return widen(node_line_std2(e.last));
    s = widen(type_mark(e.last.pkt_type)) + L" ";
    int w = 4;
    for (wchar_t c : safe_desc(e.desc)) {
        int cw = (c > 255 && !(c >= 0xFF61 && c <= 0xFF9F)) ? 2 : 1;
        if (w + cw > width) break;
        s += c;
        w += cw;
    }
    return s;
}

} // namespace WSnsView
