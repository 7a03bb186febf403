// Drawing of the sensor graph into the device picture: background, panels, grid, legends and
// axis labels by packet type, the traces, the scroll bar and the hover box.
#pragma once
#include "fonts/fontdef.h"
#include "graph/wsns_view.h"
#include "term/m5stack.h"

namespace WSnsView {

struct PlotCtx {
    ORBARD::M5Stack& dev;
    const ORBFONT::FontDef& font;  // labels and legends
    const ORBFONT::FontDef& hover; // the hover box
    bool english = false;
    int px = 0, py = 0; // the remembered pointer (0, 0: none)
};

// Returns true when the pointer marker was drawn (the system pointer is to be hidden).
bool plot_graph(const Bins& b, const Geometry& g, const PlotCtx& c, bool preview);
void plot_empty(const Bins& b, const Geometry& g, const PlotCtx& c, bool preview);

// Colours of the picture.
namespace colour {
constexpr ORBARD::RGBA BG{248, 248, 248}, BG_PREVIEW{224, 228, 224}, FRAME{72, 76, 72}, GRID{200, 204, 200},
    PICK{248, 0, 248}, SCROLL_FRAME{120, 120, 120}, TRACK{80, 80, 80}, THUMB{160, 160, 160};
constexpr uint16_t RED = 0xF800, RED_L = 0xFD14, BLUE = 0x001F, BLUE_L = 0xA51F, GREEN = 0x2D05,
                   GREEN_L = 0xA7F4, GREY = 0x4A69, GREY_L = 0xCE79;
} // namespace colour

} // namespace WSnsView
