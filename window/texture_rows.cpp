#include "window/texture_rows.h"

#include <algorithm>

namespace ORBWIN {

// More runs than this cost more draw calls than one full conversion saves.
constexpr size_t kMaxRuns = 16;

TextureRows::TextureRows(int rows)
    : rows_(std::clamp(rows, 1, 32767)), map_(size_t(rows_)), next_(size_t(rows_)), used_(size_t(rows_)) {
    reset();
}

void TextureRows::reset() {
    for (int y = 0; y < rows_; ++y)
        map_[size_t(y)] = int16_t(y);
    all_ = true;
    make_runs();
}

bool TextureRows::take(ORBARD::LcdScreen& lcd, uint8_t* flags, int& t0, int& t1, bool moves) {
    const int n = std::min(rows_, lcd.get_height());
    t0 = t1 = -1;
    bool in_place = true;
    for (int y = 0; y < rows_; ++y)
        in_place = in_place && map_[size_t(y)] == y;
    if (!moves && !in_place) reset();

    bool changed = all_;
    std::fill(used_.begin(), used_.end(), uint8_t(0));
    // Rows that moved keep their texels: the first row to claim a texture row gets it.
    int kept = 0;
    for (int y = 0; y < rows_; ++y) {
        const int src = y < n ? lcd.row_source(y) : y;
        flags[y] = 1;
        next_[size_t(y)] = -1;
        if (all_ || src < 0) continue;
        if (src != y) {
            changed = true;
            if (!moves) continue;
        }
        const int t = map_[size_t(src)];
        if (used_[size_t(t)]) continue;
        used_[size_t(t)] = 1;
        next_[size_t(y)] = int16_t(t);
        flags[y] = 0;
        ++kept;
    }
    all_ = false;
    lcd.clear_row_flags();
    // Drawn rows get a free texture row: their own when it is free, else the one after the
    // row above (a scrolled band's new rows continue its ring), else the lowest free one. A
    // whole new picture puts every row back in place.
    int cursor = 0;
    for (int y = 0; y < rows_; ++y) {
        if (!flags[y]) continue;
        changed = true;
        int t = kept == 0 ? y : map_[size_t(y)];
        if (used_[size_t(t)] && y > 0 && next_[size_t(y - 1)] + 1 < rows_) t = next_[size_t(y - 1)] + 1;
        if (used_[size_t(t)]) {
            while (used_[size_t(cursor)])
                ++cursor;
            t = cursor;
        }
        used_[size_t(t)] = 1;
        next_[size_t(y)] = int16_t(t);
    }
    map_.swap(next_);
    make_runs();
    if (runs_.size() > kMaxRuns) {
        reset();
        all_ = false;
        std::fill_n(flags, rows_, uint8_t(1));
    }
    for (int y = 0; y < rows_; ++y) {
        if (!flags[y]) continue;
        const int t = map_[size_t(y)];
        t0 = t0 < 0 ? t : std::min(t0, t);
        t1 = std::max(t1, t);
    }
    return changed;
}

void TextureRows::make_runs() {
    runs_.clear();
    for (int y = 0; y < rows_; ++y) {
        const int t = map_[size_t(y)];
        if (!runs_.empty() && runs_.back().t + runs_.back().n == t)
            ++runs_.back().n;
        else
            runs_.push_back({y, 1, t});
    }
}

} // namespace ORBWIN
