// LIBS: orb_term
// Full redraw of an 80 × 27 terminal of mixed kanji and ASCII with the Shinonome 16 font
// into the 640 × 480 picture, against filling the picture with one colour (the memory floor).
#include <benchmark/benchmark.h>

#include "term/m5_console.h"

namespace {

void fill_terminal(ORBTERM::ITerm& t) {
    // Alternating runs of ASCII and of kanji and kana, about half the cells each.
    const wchar_t* runs[] = {L"Temp 23.5C Hum 41% ID:0x81 ",
                             L"\u6F22\u5B57\u8868\u793A\u8A2D\u5B9A\u3042\u30A2\u7D42\u4E86"};
    for (int r = 0; r < t.get_rows(); ++r) {
        t.move_cursor(0, r);
        int col = 0;
        for (int k = r; col + 2 <= t.get_cols(); ++k)
            for (const wchar_t* p = runs[k % 2]; *p && col + 2 <= t.get_cols(); ++p) {
                t.write(*p);
                col += ORBTERM::char_width(uint32_t(*p));
            }
    }
}

void BM_FullRedraw_80x27_Shinonome16(benchmark::State& state) {
    ORBFONT::createFontShinonome16_full(1, 0, 0, 0);
    ORBARD::M5Stack dev;
    ORBARD::ORBTerm_M5_Console t(80, 27, ORBARD::Rect{0, 24, 640, 432}, &dev);
    fill_terminal(t);
    t.refresh();
    for (auto _ : state) {
        t.set_dirty_all();
        t.set_changes(ORBTERM::CHG_REPAINT);
        t.refresh();
        benchmark::ClobberMemory();
    }
    state.counters["cells"] = 80 * 27;
}
BENCHMARK(BM_FullRedraw_80x27_Shinonome16)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

void BM_FillPicture640x480(benchmark::State& state) {
    ORBARD::M5Stack dev;
    uint8_t c = 0;
    for (auto _ : state) {
        dev.Lcd.fillScreen(ORBARD::RGBA{c, 0, 0, 0xFF});
        ++c;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillPicture640x480)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

} // namespace

BENCHMARK_MAIN();
