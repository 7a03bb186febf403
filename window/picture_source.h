// Where the window finds the emulated device's picture.
#pragma once
#include <cstdint>

namespace ORBWIN {

struct PictureRef {
    const uint8_t* rgba = nullptr; // width*height pixels, bytes R,G,B,A
    uint8_t* row_flags = nullptr;  // 1 = changed since the window last copied the row
    int width = 0, height = 0;
};

PictureRef main_picture();
void mark_all_rows_changed(PictureRef p);

} // namespace ORBWIN
