// LIBS: orb_window
// Converting a whole 640 x 480 picture into the 1280 x 960 window texture in LCD style,
// against a plain memcpy of the same output size (the memory floor).
#include <benchmark/benchmark.h>

#include "window/picture_copy.h"

#include <cstring>
#include <vector>

namespace {

// Fills a whole picture, 4 bytes per pixel, with bytes from a multiply-and-shift of the index, so
// the conversion runs on varied data rather than a uniform fill.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> p(size_t(ORBWIN::PIC_W) * ORBWIN::PIC_H * 4);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(i * 2654435761u >> 24);
    return p;
}

void BM_LcdWholePicture(benchmark::State& st) {
    auto src = picture();
    std::vector<uint8_t> tex(size_t(ORBWIN::TEX_W) * ORBWIN::TEX_H * 4);
    std::vector<uint8_t> flags(ORBWIN::PIC_H);
    for (auto _ : st) {
        // Every row is flagged as changed again on each iteration, so each pass converts the full
        // picture whatever the copy leaves in the flags.
        std::memset(flags.data(), 1, flags.size());
        // The benchmark argument 0 to 3 selects the method, and the texture stride is TEX_W pixels
        // of 4 bytes.
        ORBWIN::copy_changed_rows(src.data(), flags.data(), ORBWIN::PIC_W, ORBWIN::PIC_H, tex.data(),
                                  ORBWIN::TEX_W * 4, st.range(0));
        benchmark::DoNotOptimize(tex.data());
        benchmark::ClobberMemory();
    }
    // Throughput counts output texture bytes, the same measure as the memcpy floor, so the two
    // rates compare directly.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(tex.size()));
}
BENCHMARK(BM_LcdWholePicture)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("method");

void BM_MemcpyFloor(benchmark::State& st) {
    std::vector<uint8_t> a(size_t(ORBWIN::TEX_W) * ORBWIN::TEX_H * 4, 7), b(a.size());
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_MemcpyFloor);

} // namespace

BENCHMARK_MAIN();
