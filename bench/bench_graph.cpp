// LIBS: orb_graph
// The acceleration graph: one full redraw (three traces of 512 samples, a 256-point spectrum
// of each axis, labels) against only filling the graph area (the floor); one transform and
// one plan; pacing at 1600 samples/s with a full 5120-sample history.
#include <benchmark/benchmark.h>

#include "core/appdefs.h"
#include "fonts/fontdef.h"
#include "graph/accel_fifo.h"

#include <fftw3.h>

namespace {

ORB::AccelFifo& demo_fifo(int len) {
    static ORB::AccelFifo f;
    static bool made = false;
    if (!made) {
        made = true;
        f.logging = false;
        const int slot = f.locate_data_buffer(ORB::AccelFifo::DEMO_ID, true).first;
        for (int i = 0; i < 5120; ++i) {
            f.slots[size_t(slot)]->history.push_force(ORB::AccelFifo::demo_sample(i, 1000));
            ++f.slots[size_t(slot)]->total;
        }
    }
    while (f.fft_len != len)
        f.next_length();
    f.zoom = 1;
    return f;
}

void BM_FillGraphArea(benchmark::State& state) {
    ORBARD::M5Stack dev;
    for (auto _ : state) {
        dev.Lcd.fillRect(0, 40, 512, 400, ORBARD::RGBA::from565(0x5806));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillGraphArea);

void BM_FullRedraw_3Traces_Fft256(benchmark::State& state) {
    ORBFONT::createFontMP12_std(14, 0, 0, 0);
    ORBARD::M5Stack dev;
    auto& f = demo_fifo(256);
    auto& node = *f.slots[size_t(f.cur)];
    for (auto _ : state) {
        ++node.total; // as if a sample had come: the spectrum is computed again
        const auto s = f.draw(dev, &ORBFONT::queryFont(14), 0x5806, 60000);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_FullRedraw_3Traces_Fft256);

void BM_Fft256(benchmark::State& state) {
    ORB::AccelFft fft;
    double in[256], out[128];
    for (int i = 0; i < 256; ++i)
        in[i] = ORB::AccelFifo::demo_sample(i, 0).x / 1000.0;
    fft.magnitudes(in, 256, out);
    for (auto _ : state) {
        fft.magnitudes(in, 256, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Fft256);

void BM_PlanEstimate256(benchmark::State& state) {
    double* in = fftw_alloc_real(256);
    fftw_complex* out = fftw_alloc_complex(129);
    for (auto _ : state) {
        fftw_plan p = fftw_plan_dft_r2c_1d(256, in, out, FFTW_ESTIMATE);
        fftw_destroy_plan(p);
    }
    fftw_free(in);
    fftw_free(out);
}
BENCHMARK(BM_PlanEstimate256);

// One application pass (6 ms) at 1600 samples/s: a 16-sample burst every 10 ms on average.
void BM_Pacing1600PerSecond(benchmark::State& state) {
    ORB::AccelFifo f;
    f.logging = false;
    int16_t x[16] = {}, y[16] = {}, z[16] = {};
    uint32_t now = 1000;
    uint16_t seq = 0;
    for (int i = 0; i < 400; ++i, now += 10) { // fill the history first
        f.add_packet(0x82000030, now, seq++, x, y, z, 16);
        f.pace(now);
    }
    uint32_t next_pkt = now;
    for (auto _ : state) {
        now += 6;
        while (int32_t(now - next_pkt) >= 0) {
            f.add_packet(0x82000030, next_pkt, seq++, x, y, z, 16);
            next_pkt += 10;
        }
        benchmark::DoNotOptimize(f.pace(now));
    }
}
BENCHMARK(BM_Pacing1600PerSecond);

} // namespace

BENCHMARK_MAIN();
