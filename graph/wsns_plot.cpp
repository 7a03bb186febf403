/*
 * Draws a node's binned records into the graph area: an upper panel whose traces, legends and axis
 * labels depend on the bins' visible type, and a lower panel for supply voltage, LQI and magnet
 * state. Painter holds the bins, geometry and context for one call. It turns a column's record
 * into a pixel row through Field callbacks built from a member pointer plus an offset and a
 * divisor. plot_graph draws the background and frames first, then, outside preview, the time
 * labels, grid, pick line, legends and labels, then the traces, the scroll bar and finally a hover
 * box for the picked record. Its result tells whether the pointer marker was drawn; bins with no
 * data go to plot_empty instead.
 */
#include "graph/wsns_plot.h"

#include "term/font.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace WSnsView {

using ORBARD::RGBA;
using namespace colour;

namespace {

// Horizontal advance of one cell: the glyph width plus the character gap, with the gap doubled for
// double-width fonts.
int cell_w(const ORBFONT::FontDef& f) {
    return f.width + ((f.options & ORBFONT::FONT_DOUBLE_WIDTH) ? 2 : 1) * f.char_gap;
}
// Vertical advance of one text line, with the line gap doubled for double-height fonts.
int line_h(const ORBFONT::FontDef& f) {
    return f.height + ((f.options & ORBFONT::FONT_DOUBLE_HEIGHT) ? 2 : 1) * f.line_gap;
}
// Counts display cells: code points above 255 take two cells except U+FF61 to U+FF9F, which take
// one; e.g. "Temp[℃]" gives 5 + 2 + 1 = 8.
int cells(std::wstring_view s) {
    int n = 0;
    for (wchar_t ch : s)
        n += (ch > 255 && !(ch >= 0xFF61 && ch <= 0xFF9F)) ? 2 : 1;
    return n;
}

struct Painter {
    const Bins& b;
    const Geometry& g;
    const PlotCtx& c;
    ORBARD::LcdScreen& lcd = c.dev.Lcd;

    void text(int x, int y, std::wstring_view s, uint16_t fg, const ORBFONT::FontDef& f) {
        ORBARD::drawChar(f, x, y, s, fg, ORBARD::COLOR_TRANSPARENT, 0, c.dev);
    }
    void text(int x, int y, std::wstring_view s, uint16_t fg) { text(x, y, s, fg, c.font); }
    const wchar_t* L2(const wchar_t* en, const wchar_t* jp) const { return c.english ? en : jp; }

    // A label vertically centred on row y, ending 2 pixels left of the panel.
    void axis_label(const Rect& p, int y, std::wstring_view s, uint16_t fg) {
        // x goes back from the panel's left edge by the label's cells times the cell width plus 2;
        // y goes half a line above the row. E.g. "30℃" with 8-pixel cells is 4 cells, so it starts
        // 34 pixels left of p.x.
        text(p.x - cells(s) * cell_w(c.font) - 2, y - line_h(c.font) / 2, s, fg);
    }

    using Field = std::function<bool(const SD&, int&)>; // pixel row of the slot's value

    // Columns map one to one onto slots starting at the bins' offset. Slots past the end, empty
    // slots and slots whose Field declines are skipped, and light lines join the remaining points
    // across such gaps.
    void single_line(const Rect& p, uint16_t main, uint16_t light, const Field& f) {
        RGBA lc = RGBA::from565(light);
        int last_x = -1, last_y = 0;
        // Points are kept so the main-colour pixels are drawn after all the lines and stay on top
        // of them.
        int xs[COLS], ys[COLS], n = 0;
        for (int col = 0; col < COLS; ++col) {
            int s = b.offset() + col;
            if (s >= b.slots() || !b.count(s)) continue;
            int y;
            if (!f(b.slot(s), y)) continue;
            int x = p.x + col;
            if (last_x >= 0) lcd.drawLine(last_x, last_y, x, y, lc);
            last_x = x, last_y = y;
            xs[n] = x, ys[n] = y, ++n;
        }
        for (int i = 0; i < n; ++i) {
            lcd.drawPixel(xs[i], ys[i], main);
            // The rightmost column gets no light pixels above and below its point.
            if (xs[i] != p.x + COLS - 1) {
                lcd.drawPixel(xs[i], ys[i] - 1, light);
                lcd.drawPixel(xs[i], ys[i] + 1, light);
            }
        }
        // The last value is extended flat to the panel's right edge.
        if (last_x >= 0 && last_x < p.x + COLS - 1)
            lcd.drawLine(last_x + 1, last_y, p.x + COLS - 1, last_y, lc);
    }

    // A missing value is skipped; otherwise (v + add) / div goes to plot_y, e.g. temperature 30
    // with add 10 and div 50 gives 0.8.
    Field real(std::optional<double> SD::*m, double add, double div, const Rect& p) {
        return [=](const SD& d, int& y) {
            if (!(d.*m)) return false;
            y = plot_y(p, (*(d.*m) + add) / div);
            return true;
        };
    }
    // A missing value is skipped; otherwise the value minus sub and the divisor go to plot_y_int,
    // e.g. VCC 3600 mV with sub 2000 and div 1600 gives 1600 of 1600.
    Field integer(std::optional<int32_t> SD::*m, int sub, int div, const Rect& p) {
        return [=](const SD& d, int& y) {
            if (!(d.*m)) return false;
            y = plot_y_int(p, int64_t(*(d.*m)) - sub, div);
            return true;
        };
    }
    // A magnet state exists only when bit 28 of val_dio is set; the state is bits 24 and 25, so 0
    // to 3.
    static bool magnet(const SD& d, int& m) {
        if (!d.val_dio || !(uint32_t(*d.val_dio) & (1u << 28))) return false;
        m = (uint32_t(*d.val_dio) >> 24) & 3;
        return true;
    }
    Field magnet_row(const Rect& p) {
        return [=](const SD& d, int& y) {
            int m;
            if (!magnet(d, m)) return false;
            // States 0, 1 and 2 give 10, 50 and 90 out of 100.
            y = plot_y_int(p, 40 * m + 10, 100);
            return true;
        };
    }

    // Names are placed right to left from the panel's right edge, one line above the panel, with
    // one cell between them. A null name (its mask bit off) takes no room, so the first one listed
    // ends up rightmost.
    void legend(const Rect& p, std::initializer_list<std::pair<const wchar_t*, uint16_t>> names) {
        int x = p.x + p.w;
        int y = p.y - line_h(c.font);
        for (auto& [s, fg] : names) {
            if (!s) continue;
            x -= cells(s) * cell_w(c.font);
            text(x, y, s, fg);
            x -= cell_w(c.font);
        }
    }
};

// The index is masked to 0 to 3, matching the two bits magnet() extracts.
const wchar_t* magnet_name(int m) {
    static const wchar_t* const N[4] = {L"none", L"N", L"S", L"-"};
    return N[m & 3];
}

// NaN gives state 0; other values are clamped to 0 to 15 and truncated, e.g. 7.9 gives 7.
int di_state(double v) { return std::isnan(v) ? 0 : int(std::fmax(0, std::fmin(15, v))); }

} // namespace

void plot_empty(const Bins& b, const Geometry& g, const PlotCtx& c, bool preview) {
    Painter P{b, g, c};
    P.lcd.fillRect(g.area.x, g.area.y, g.area.w, g.area.h, preview ? BG_PREVIEW : BG);
    // The message appears only when no slot holds data.
    if (b.non_empty() == 0)
        P.text(g.upper.x + 2 * cell_w(c.font), g.upper.y + g.upper.h / 2 - line_h(c.font) / 2,
               P.L2(L"No display data exists or no display is performed on this screen.",
                    L"表示データが存在しないか、この画面では表示を行いません"),
               GREY);
}

bool plot_graph(const Bins& b, const Geometry& g, const PlotCtx& c, bool preview) {
    // With no data, the plain background and message are drawn and false is returned, meaning no
    // marker.
    if (b.non_empty() == 0) {
        plot_empty(b, g, c, preview);
        return false;
    }
    Painter P{b, g, c};
    auto& lcd = P.lcd;
    const Rect &up = g.upper, &lo = g.lower;
    int type = b.visible_type();
    uint32_t mask = b.mask();
    int cw = cell_w(c.font);

    // Background, pointer marker and panel frames.
    lcd.fillRect(g.area.x, g.area.y, g.area.w, g.area.h, preview ? BG_PREVIEW : BG);
    // The marker needs a non-zero pointer position more than 16 pixels inside the area's left and
    // top edges and more than 15 inside its right and bottom edges, so its 15-pixel circle stays
    // within the area.
    bool marker = !preview && (c.px || c.py) && g.area.x + 16 < c.px && c.px < g.area.x + g.area.w - 15 &&
                  g.area.y + 16 < c.py && c.py < g.area.y + g.area.h - 15;
    if (marker) {
        lcd.fillCircle(c.px, c.py, 15, RGBA{248, 192, 192});
        lcd.fillCircle(c.px, c.py, 13, RGBA{248, 224, 224});
        lcd.fillCircle(c.px, c.py, 10, RGBA{248, 240, 240});
    }
    // Frames sit one pixel outside each panel so they do not cover traces on the panel's edge rows
    // and columns.
    for (const Rect* p : {&up, &lo})
        lcd.drawRect(p->x - 1, p->y - 1, p->w + 2, p->h + 2, FRAME);
    if (preview) {
        std::wstring_view s = P.L2(L"--- PREVIEW ---", L"-- プレビュー --");
        P.text(g.area.x + (g.area.w - cells(s) * cw) / 2, g.area.y + (g.area.h - line_h(c.font)) / 2, s,
               GREY);
    }
    // A preview shows the traces on the bare frame.
    int pc = b.pick_slot() - b.offset();
    if (!preview) {

        // Time labels from the window start (not from a record's time).
        auto hms = [](int64_t t) {
            time_t tt = time_t(t);
            struct tm lt {};
            localtime_r(&tt, &lt);
            wchar_t s[16];
            std::swprintf(s, 16, L"%02d:%02d:%02d", lt.tm_hour, lt.tm_min, lt.tm_sec);
            return std::wstring(s);
        };
        int ty = lo.y + lo.h + 1;
        // Start label at column 0, end label right-aligned for 8 cells showing the second before
        // column COLS, and a centred label for column 225.
        P.text(lo.x, ty, hms(b.slot_time(0)), GREY);
        P.text(lo.x + lo.w - 8 * cw, ty, hms(b.slot_time(COLS) - 1), GREY);
        P.text(lo.x + lo.w / 2 - 4 * cw, ty, hms(b.slot_time(225)), GREY);

        // Vertical grid lines every 75 columns in both panels.
        for (const Rect* p : {&up, &lo})
            for (int col = 75; col < COLS; col += 75)
                lcd.drawLine(p->x + col, p->y, p->x + col, p->y + p->h - 1, GRID);
        // The pick line is drawn only while the picked slot is in view.
        if (b.pick_slot() >= 0 && pc >= 0 && pc < COLS) {
            lcd.drawLine(up.x + pc, up.y, up.x + pc, up.y + up.h - 1, PICK);
            lcd.drawLine(lo.x + pc, lo.y, lo.x + pc, lo.y + lo.h - 1, PICK);
        }

        // Legends, grid rows and axis labels.
        auto on = [&](uint32_t bit, const wchar_t* s) { return (mask & bit) ? s : nullptr; };
        // Types 2 and 6 share the temperature, humidity and illuminance layout, 3 and 5 the
        // three-axis one, 257 the digital and analogue inputs, and 1 the magnet; any other type
        // gets no upper legend, labels or traces.
        switch (type) {
        case 2:
        case 6:
            P.legend(up, {{on(M_VALUE2, P.L2(L"Lumi[lx]", L"照度[lx]")), GREEN},
                          {on(M_VALUE1, P.L2(L"Humi[％]", L"湿度[％]")), BLUE},
                          {on(M_VALUE, P.L2(L"Temp[℃]", L"温度[℃]")), RED}});
            break;
        case 257:
            P.legend(up, {{on(M_VALUE3, L"ADC3[V]"), GREY},
                          {on(M_VALUE2, L"ADC2[V]"), GREEN},
                          {on(M_VALUE1, L"ADC1[V]"), BLUE},
                          {on(M_VALUE, L"DIO"), RED}});
            break;
        case 3:
        case 5:
            P.legend(up, {{on(M_EVENT, L"EVENT"), GREY},
                          {on(M_VALUE2, L"Z[G]"), BLUE},
                          {on(M_VALUE1, L"Y[G]"), GREEN},
                          {on(M_VALUE, L"X[G]"), RED}});
            break;
        case 1:
            if (mask & M_VALUE)
                P.legend(up, {{P.L2(L"2:S  ", L"2:S極"), BLUE},
                              {P.L2(L"1:N  ", L"1:N極"), RED},
                              {P.L2(L"0:None", L"0:なし"), GREY},
                              {P.L2(L"MAG ", L"磁石"), GREEN}});
            break;
        default:
            break;
        }
        for (int i = 0; i <= 10; ++i) {
            int y = upper_grid_y(up, i);
            lcd.drawLine(up.x, y, up.x + up.w - 1, y, GRID);
        }
        for (int j = 0; j <= 4; ++j) {
            int y = lower_grid_y(lo, j);
            lcd.drawLine(lo.x, y, lo.x + lo.w - 1, y, GRID);
        }
        auto lab = [&](int i, const wchar_t* s, uint16_t fg) {
            P.axis_label(up, upper_grid_y(up, i), s, fg);
        };
        if (type == 2 || type == 6) {
            if (mask & M_VALUE1) {
                const wchar_t* h[] = {L"90%", L"70%", L"50%", L"30%", L"10%"};
                for (int k = 0; k < 5; ++k)
                    lab(1 + 2 * k, h[k], BLUE);
            }
            if (mask & M_VALUE) {
                const wchar_t* t[] = {L"30℃", L"20℃", L"10℃", L" 0℃"};
                for (int k = 0; k < 4; ++k)
                    lab(2 + 2 * k, t[k], RED);
            }
            if (mask & M_VALUE2) {
                lab(0, L"2000", GREEN);
                lab(10, L"  0", GREEN);
            }
        } else if (type == 257) {
            const wchar_t* v[] = {L"  3V", L"  2V", L"  1V", L"  0V"};
            for (int k = 0; k < 4; ++k)
                lab(4 + 2 * k, v[k], GREY);
        } else if (type == 3 || type == 5) {
            const wchar_t* v[] = {L" 2G", L" 1G", L" 0G", L"-1G", L"-2G"};
            for (int k = 0; k < 5; ++k)
                lab(1 + 2 * k, v[k], BLUE);
        } else if (type == 1 && (mask & M_VALUE)) {
            lab(1, P.L2(L"S po", L"Ｓ極"), BLUE);
            lab(5, P.L2(L"N po", L"Ｎ極"), RED);
            lab(9, P.L2(L"None", L"なし"), GREY);
        }
        P.axis_label(lo, lower_grid_y(lo, 0), L"3.6V", RED);
        P.axis_label(lo, lower_grid_y(lo, 4), L"2.0V", RED);
        P.axis_label(lo, lower_grid_y(lo, 1), L"150", GREY);
        P.axis_label(lo, lower_grid_y(lo, 2), L"100", GREY);
        P.axis_label(lo, lower_grid_y(lo, 3), L" 50", GREY);
        P.legend(lo, {{on(M_MAGNET, P.L2(L"MAG", L"磁石")), GREEN},
                      {L"LQI", GREY},
                      {on(M_VCC, P.L2(L"VCC[V]", L"電源[V]")), RED}});
    }

    // Traces.
    switch (type) {
    case 2:
    case 6:
        P.single_line(up, RED, RED_L, P.real(&SD::value, 10, 50, up));
        P.single_line(up, BLUE, BLUE_L, P.real(&SD::value1, 0, 100, up));
        if (mask & M_VALUE2) P.single_line(up, GREEN, GREEN_L, P.real(&SD::value2, 0, 2000, up));
        break;
    case 257:
        // The DIO trace plots di_level of value over 20.
        P.single_line(up, RED, RED_L, [&](const SD& d, int& y) {
            if (!d.value) return false;
            y = plot_y(up, di_level(*d.value) / 20.0);
            return true;
        });
        P.single_line(up, BLUE, BLUE_L, P.real(&SD::value1, 0, 5, up));
        break;
    case 3:
    case 5:
        // Each axis maps through (v + 2.5) / 5, so -2.5 G to 2.5 G spans 0 to 1.
        P.single_line(up, RED, RED_L, P.real(&SD::value, 2.5, 5, up));
        P.single_line(up, GREEN, GREEN_L, P.real(&SD::value1, 2.5, 5, up));
        P.single_line(up, BLUE, BLUE_L, P.real(&SD::value2, 2.5, 5, up));
        if (mask & M_EVENT) P.single_line(up, GREY, GREY_L, P.integer(&SD::ev_id, 0, 20, up));
        break;
    case 1:
        P.single_line(up, GREEN, GREEN_L, P.magnet_row(up));
        break;
    default:
        break;
    }
    // 2000 mV and 3600 mV give 0 and 1600 of 1600, the values labelled 2.0V and 3.6V.
    if (mask & M_VCC) P.single_line(lo, RED, RED_L, P.integer(&SD::val_vcc_mv, 2000, 1600, lo));
    P.single_line(lo, GREY, GREY_L, P.integer(&SD::lqi, 0, 200, lo));
    if (mask & M_MAGNET) P.single_line(lo, GREEN, GREEN_L, P.magnet_row(lo));

    // A preview stops after the traces: no scroll bar and no hover box, and false for the marker.
    if (preview) return false;

    // Scroll bar.
    int x0, x1;
    // The scroll bar is drawn at every level except 1; the thumb is drawn only when thumb() gives
    // its span.
    if (b.level() != 1) {
        lcd.drawRect(g.scroll.x, g.scroll.y, g.scroll.w, g.scroll.h, SCROLL_FRAME);
        lcd.fillRect(g.track.x, g.track.y, g.track.w, g.track.h, TRACK);
        if (b.thumb(g.track, x0, x1)) lcd.fillRect(x0, g.track.y, x1 - x0, g.track.h, THUMB);
    }

    // Hover box of the picked sample.
    if (b.pick_slot() < 0) return marker;
    bool over_up = up.contains(c.px, c.py), over_lo = lo.contains(c.px, c.py);
    if (!over_up && !over_lo) return marker;
    const SD& d = b.picked();
    std::vector<std::pair<std::wstring, uint16_t>> lines;
    wchar_t t[40];
    // Appends the prefix and the formatted value only when the optional holds a value.
    auto dbl = [&](const wchar_t* pre, const wchar_t* fmt, const std::optional<double>& v, uint16_t fg) {
        if (!v) return;
        std::swprintf(t, 40, fmt, *v);
        lines.push_back({std::wstring(pre) + t, fg});
    };
    int m;
    if (over_up) {
        if (type == 2 || type == 6) {
            dbl(P.L2(L"Te:", L"温:"), L"%1.2f", d.value, RED);
            dbl(P.L2(L"Hm:", L"湿:"), L"%2.1f", d.value1, BLUE);
            if (d.value2) {
                double v = *d.value2;
                // Illuminance outside 0 to 1 000 000 is shown as -1.
                std::swprintf(t, 40, L"%d", (v >= 0 && v <= 1000000) ? int(v) : -1);
                lines.push_back({std::wstring(P.L2(L"Lu:", L"照:")) + t, GREEN});
            }
        } else if (type == 257) {
            if (d.val_dio || d.value) {
                // The DI pattern comes from the low four bits of val_dio when present, otherwise
                // from value clamped by di_state.
                std::string p = di_pattern(d.val_dio ? (*d.val_dio & 0x0F) : di_state(*d.value));
                lines.push_back({L"DI:" + std::wstring(p.begin(), p.end()), RED});
            }
            dbl(L"A1:", L"%1.3f", d.value1, BLUE);
            dbl(L"A2:", L"%1.3f", d.value2, GREEN);
            dbl(L"A3:", L"%1.3f", d.value3, GREY);
        } else if (type == 3 || type == 5) {
            dbl(L"X:", L"%1.3f", d.value, RED);
            dbl(L"Y:", L"%1.3f", d.value1, GREEN);
            dbl(L"Z:", L"%1.3f", d.value2, BLUE);
            if (d.ev_id) {
                std::swprintf(t, 40, L"EV:%d", int(*d.ev_id));
                lines.push_back({t, GREY});
            }
        } else if (type == 1 && Painter::magnet(d, m)) {
            const uint16_t fg[4] = {GREY, RED, BLUE, GREY};
            lines.push_back({std::wstring(L"M:") + magnet_name(m), fg[m]});
        }
    } else {
        if (d.val_vcc_mv) {
            // Millivolts split into volts and three-digit thousandths, e.g. 3275 gives V:3.275V.
            std::swprintf(t, 40, L"V:%d.%03dV", int(*d.val_vcc_mv / 1000), int(*d.val_vcc_mv % 1000));
            lines.push_back({t, RED});
        }
        if (d.lqi) {
            std::swprintf(t, 40, L"L:%03d", int(*d.lqi));
            lines.push_back({t, GREY});
        }
        if (Painter::magnet(d, m)) {
            const uint16_t fg[4] = {GREY, RED, BLUE, GREY};
            lines.push_back({std::wstring(L"M:") + magnet_name(m), fg[m]});
        }
    }
    // The time line is added only after at least one value line, so a box never holds the time
    // alone.
    if (lines.empty()) return marker;
    if (d.ts) {
        time_t tt = time_t(*d.ts);
        struct tm lt {};
        localtime_r(&tt, &lt);
        std::swprintf(t, 40, L"<%02d:%02d:%02d>", lt.tm_hour, lt.tm_min, lt.tm_sec);
        lines.push_back({t, GREY});
    }
    const auto& hf = c.hover;
    int lh = line_h(hf);
    // The box is ten hover-font cells wide plus 4 pixels, and as tall as its lines plus 4 pixels.
    int bw = 10 * cell_w(hf) + 4, bh = int(lines.size()) * lh + 4;
    // Anchored at the pick column when it is in view, otherwise at the pointer's x.
    int ax = (pc >= 0 && pc < COLS) ? up.x + pc : c.px;
    int bx = ax + 10;
    // The box flips to the left of the anchor, or above the pointer, when it would come within 10
    // pixels of the area's right or bottom edge.
    if (bx + bw > g.area.x + g.area.w - 10) bx = ax - bw - 10;
    int by = c.py + 10;
    if (by + bh > g.area.y + g.area.h - 10) by = c.py - bh - 10;
    lcd.fillRect(bx, by, bw, bh, BG);
    lcd.drawRect(bx, by, bw, bh, PICK);
    for (size_t i = 0; i < lines.size(); ++i)
        P.text(bx + 2, by + 2 + int(i) * lh, lines[i].first, lines[i].second, hf);
    return marker;
}

} // namespace WSnsView
