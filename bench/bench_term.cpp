// LIBS: orb_term orb_util
// The standard console stream (bench/gen_console_stream.py) written into a 120 x 40 terminal,
// and the same bytes into libvterm with a 120 x 40 screen and damage callbacks, for scale.
// Usage: bench_term [benchmark flags] [--stream=FILE]
#include "term/linux_term.h"

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Feeds a pre-generated console stream through the terminal model alone, through the console
// terminal with periodic redraws into a byte-counting sink, and through libvterm under two
// damage-merge modes. The stream is read once by main into this buffer before any benchmark runs,
// and every benchmark reads it unchanged. A custom reporter keeps each run's byte rate, so that
// main can print the model's rate against the faster libvterm mode after all runs finish.
std::vector<char> g_stream;

class ModelTerm final : public ORBTERM::ITerm {
  public:
    using ITerm::ITerm;
    // Drawing is a no-op, so this benchmark measures parsing and the screen model only.
    void refresh() override {}
};

// Stands in for the console: it never offers input and counts the bytes written to it, so redraw
// output costs only the counting.
class SinkIo final : public ORBTERM::IConsoleIo {
  public:
    bool is_raw() const override { return false; }
    void enter_raw() override {}
    void leave_raw() override {}
    int read_byte() override { return -1; }
    void write(const char*, size_t n) override { bytes += n; }
    void flush() override {}
    size_t bytes = 0;
};

void BM_TermModel(benchmark::State& state) {
    ModelTerm t(120, 40);
    for (auto _ : state) {
        for (char b : g_stream)
            t(b);
        // Reading and clearing the dirty rows each pass keeps the dirty state from carrying over
        // into the next iteration.
        benchmark::DoNotOptimize(t.get_dirty_rows());
        t.clear_dirty();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_stream.size()));
}

// The model plus drawing: the console terminal redraws its dirty rows every 4 KiB.
void BM_TermConsoleRedraw(benchmark::State& state) {
    SinkIo io;
    ORBTERM::ORBTerm_LinuxConsole con(120, 40, io);
    for (auto _ : state) {
        size_t n = 0;
        for (char b : g_stream) {
            con(b);
            // (++n & 4095) == 0 holds on every 4096th byte, so a refresh follows each 4 KiB; the
            // refresh after the loop draws whatever changed after the last full block.
            if ((++n & 4095) == 0) con.refresh();
        }
        con.refresh();
    }
    benchmark::DoNotOptimize(io.bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_stream.size()));
}

struct VtDamage {
    long rects = 0;
    long cells = 0;
};

// End row and end column of a VTermRect are exclusive, so the product is the number of damaged
// cells.
int vt_damage(VTermRect r, void* user) {
    auto* d = static_cast<VtDamage*>(user);
    ++d->rects;
    d->cells += long(r.end_row - r.start_row) * long(r.end_col - r.start_col);
    return 1;
}
// Stubs for moves; a nonzero return reports the event as handled.
int vt_moverect(VTermRect, VTermRect, void*) { return 1; }
int vt_movecursor(VTermPos, VTermPos, int, void*) { return 1; }

void BM_LibVterm(benchmark::State& state) {
    // libvterm takes rows before columns, so this is the same 120 x 40 screen as the model.
    VTerm* vt = vterm_new(40, 120);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    VTermScreenCallbacks cb{};
    cb.damage = vt_damage;
    cb.moverect = vt_moverect;
    cb.movecursor = vt_movecursor;
    VtDamage damage;
    vterm_screen_set_callbacks(screen, &cb, &damage);
    // The benchmark argument selects the damage-merge mode, one registration per mode below.
    vterm_screen_set_damage_merge(screen, VTermDamageSize(state.range(0)));
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        // In read()-sized chunks, as a terminal gets them (libvterm also keeps a stack
        // array as long as one write's text, so one 8 MiB write would overflow it).
        for (size_t i = 0; i < g_stream.size(); i += 4096)
            vterm_input_write(vt, g_stream.data() + i, std::min<size_t>(4096, g_stream.size() - i));
        // Delivers damage still held back by merging, so each iteration ends with all its damage
        // reported.
        vterm_screen_flush_damage(screen);
    }
    benchmark::DoNotOptimize(damage.rects);
    // Averaged over iterations, the counter shows damage rectangles per pass over the stream.
    state.counters["damage_rects"] =
        benchmark::Counter(double(damage.rects), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_stream.size()));
    vterm_free(vt);
}

BENCHMARK(BM_TermModel)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TermConsoleRedraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibVterm)
    ->Name("BM_LibVterm/cell_damage")
    ->Arg(VTERM_DAMAGE_CELL)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_LibVterm)
    ->Name("BM_LibVterm/scroll_damage")
    ->Arg(VTERM_DAMAGE_SCROLL)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Keeps each run's byte rate so that main can print the ratio.
class RateReporter : public benchmark::ConsoleReporter {
  public:
    // Tabular output when stdout is not a terminal, the library defaults otherwise.
    RateReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            // Only per-iteration runs are kept, not aggregate rows; a later run with the same name
            // replaces the earlier rate.
            if (it != r.counters.end() && r.run_type == Run::RT_Iteration)
                rates[r.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

bool load_stream(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    // Reads the whole file as raw bytes; an empty file counts as a failure, as does one that
    // cannot be opened.
    g_stream.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !g_stream.empty();
}

} // namespace

int main(int argc, char** argv) {
    std::string path = ORB_CONSOLE_STREAM;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // --stream= is taken out of the argument list, since the benchmark library would not
        // accept it; every other argument, including the program name, is passed on.
        if (std::strncmp(argv[i], "--stream=", 9) == 0)
            path = argv[i] + 9;
        else
            args.push_back(argv[i]);
    }
    if (!load_stream(path)) {
        std::fprintf(stderr, "cannot read the console stream %s (run bench/gen_console_stream.py)\n",
                     path.c_str());
        return 1;
    }
    std::printf("console stream: %s, %zu bytes\n", path.c_str(), g_stream.size());
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    RateReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();

    auto rate = [&](const char* prefix) {
        double best = 0;
        for (const auto& [name, v] : rep.rates)
            if (name.rfind(prefix, 0) == 0 && v > best) best = v;
        return best;
    };
    const double model = rate("BM_TermModel");
    const double vterm = rate("BM_LibVterm"); // the faster damage mode
    if (model > 0 && vterm > 0)
        std::printf("\nmodel %.1f MiB/s, libvterm %.1f MiB/s (faster damage mode), model/libvterm = %.2f\n",
                    model / 1048576.0, vterm / 1048576.0, model / vterm);
    return 0;
}
