// LIBS: orb_util
// The bench's printf engine against the C library's snprintf on the hot formats.
#include "util/printf.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// The benchmark argument 0 to 4 is cast to these values in the order listed below the
// registrations.
enum Fmt { D, X2, X8, S10, F13 };

// Own picks snprintf_ or the C library's snprintf at compile time, so both run the same loop on
// the same inputs. i changes on every pass: %d gets multiples of 7919, %02X gets the low byte,
// %08X gets i times 2654435761 modulo 2^32, and %1.3f gets i thousandths.
template <bool Own> void run(benchmark::State& st) {
    char buf[64];
    int i = 0;
    const Fmt which = Fmt(st.range(0));
    for (auto _ : st) {
        int n = 0;
        ++i;
        switch (which) {
        case D:
            n = Own ? snprintf_(buf, sizeof buf, "%d", i * 7919)
                    : std::snprintf(buf, sizeof buf, "%d", i * 7919);
            break;
        case X2:
            n = Own ? snprintf_(buf, sizeof buf, "%02X", i & 0xFF)
                    : std::snprintf(buf, sizeof buf, "%02X", i & 0xFF);
            break;
        case X8:
            n = Own ? snprintf_(buf, sizeof buf, "%08X", unsigned(i) * 2654435761u)
                    : std::snprintf(buf, sizeof buf, "%08X", unsigned(i) * 2654435761u);
            break;
        case S10:
            n = Own ? snprintf_(buf, sizeof buf, "%-10s", "abc")
                    : std::snprintf(buf, sizeof buf, "%-10s", "abc");
            break;
        case F13:
            n = Own ? snprintf_(buf, sizeof buf, "%1.3f", i * 0.001)
                    : std::snprintf(buf, sizeof buf, "%1.3f", i * 0.001);
            break;
        }
        // Marking n and buf as used keeps the compiler from removing the formatting calls.
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
}

void BM_orb(benchmark::State& st) { run<true>(st); }
void BM_libc(benchmark::State& st) { run<false>(st); }

// 0 "%d", 1 "%02X", 2 "%08X", 3 "%-10s", 4 "%1.3f"
BENCHMARK(BM_orb)->DenseRange(0, 4);
// DenseRange(0, 4) runs each engine on all five formats.
BENCHMARK(BM_libc)->DenseRange(0, 4);

} // namespace

BENCHMARK_MAIN();
