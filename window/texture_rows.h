// Where each picture row lives in the window texture. A scroll of whole picture rows moves
// entries of this map instead of texels, so a streaming terminal converts only the rows it
// draws; the frame is put together from runs of consecutive texture rows.
#pragma once
#include "term/generic_lcd_screen.h"

#include <cstdint>
#include <vector>

namespace ORBWIN {

class TextureRows {
  public:
    struct Run {
        int y, n, t; // picture rows y .. y+n-1 are texture rows t .. t+n-1
    };

    explicit TextureRows(int rows);

    // Takes the picture's changes (and clears them). flags[y] = 1 for each row to convert
    // into texture row map()[y]; t0..t1 spans those texture rows (-1 when none). Without
    // `moves` rows stay in place (a filtered scale would blend neighbouring runs).
    // Returns whether the frame changed at all.
    bool take(ORBARD::LcdScreen& lcd, uint8_t* flags, int& t0, int& t1, bool moves);
    // Every row in place and to be converted on the next take (lost texture, new method).
    void reset();

    const int16_t* map() const { return map_.data(); }
    const std::vector<Run>& runs() const { return runs_; }

  private:
    void make_runs();

    int rows_;
    bool all_ = true;
    std::vector<int16_t> map_, next_;
    std::vector<uint8_t> used_;
    std::vector<Run> runs_;
};

} // namespace ORBWIN
