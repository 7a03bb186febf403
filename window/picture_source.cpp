#include "window/picture_source.h"

#include <cstring>

namespace ORBWIN {

// Until the emulated device is wired in, the window shows a blank picture.
static uint8_t s_pixels[640 * 480 * 4];
static uint8_t s_flags[480];

PictureRef main_picture() { return PictureRef{s_pixels, s_flags, 640, 480}; }

void mark_all_rows_changed(PictureRef p) {
    if (p.row_flags) std::memset(p.row_flags, 1, size_t(p.height));
}

} // namespace ORBWIN
