// LIBS: orb_screens
// The simple monitor's receive path with its terminal writes: list updates from many senders
// (target: at least 20,000 messages/s with 200 senders), the sort of 10,000 senders (at most
// 5 ms) and the LUMO table's full redraw per packet (at most 50 us).
#include "protocol/fmt_compose.h"
#include "protocol/sercmd_ascii.h"
#include "screens/App_Ravavaz.h"
#include "screens/ravavaz_tabs.h"
#include "screens/screen_cfg.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

using namespace ORB;
using namespace ORBFMT;

namespace {

// Every screen id gets a default ScreenCfg. setup() runs before the tab is requested, and loop()
// runs once afterwards, before the app is returned.
std::unique_ptr<App_Ravavaz> make_app(int tab) {
    set_screen_cfg_source([](uint8_t) { return ScreenCfg{}; });
    auto app = std::make_unique<App_Ravavaz>();
    app->setup();
    app->tabs.req_tab = int8_t(tab);
    app->loop();
    return app;
}

// One status message from each of `senders` modules, repeated `rounds` times.
std::string stream(int senders, int rounds) {
    std::string s;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < senders; ++i) {
            DataOrbwave d;
            // Each sender gets its own address. lid repeats every 100 senders, and lqi changes
            // with the round, so repeated messages carry new values.
            d.u32addr_src = 0x81000000u + uint32_t(i);
            d.u8lid_src = uint8_t(i % 100);
            d.u8lqi = uint8_t((i * 37 + r) & 0xFF);
            d.u16volt = uint16_t(2500 + (i * 13) % 900);
            s += ORBSERCMD::ascii_frame(compose_orbwave(d));
        }
    }
    return s;
}

void BM_ListUpdate(benchmark::State& st) {
    const int senders = int(st.range(0));
    auto app = make_app(App_Ravavaz::TAB_RAVAVAZ);
    auto& rv = *app->scr_ravavaz;
    // 200 senders gives 10 rounds, 2000 messages per iteration; 10000 senders gives one round of
    // 10000. msgs must match this choice.
    const std::string bytes = stream(senders, senders < 1000 ? 10 : 1);
    const int64_t msgs = senders < 1000 ? senders * 10 : senders;
    for (const char c : bytes) // the list already holds every sender
        rv.parse_a_byte(uint8_t(c));
    for (auto _ : st) {
        for (const char c : bytes)
            rv.parse_a_byte(uint8_t(c));
        // The refresh sits inside the timed loop, so the terminal writes are measured along with
        // the parsing.
        app->list_term.refresh();
    }
    st.SetItemsProcessed(st.iterations() * msgs);
}
BENCHMARK(BM_ListUpdate)->Arg(200)->Arg(10000)->Unit(benchmark::kMillisecond);

// Ten thousand senders are loaded once. Each iteration shuffles untimed and moves to the next sort
// key, so every key is timed against a random order.
void BM_Sort10000(benchmark::State& st) {
    auto app = make_app(App_Ravavaz::TAB_RAVAVAZ);
    auto& rv = *app->scr_ravavaz;
    for (const char c : stream(10000, 1))
        rv.parse_a_byte(uint8_t(c));
    // A fixed seed makes the shuffles repeat from run to run.
    std::mt19937 rng(1);
    int key = 0;
    for (auto _ : st) {
        st.PauseTiming();
        std::shuffle(rv.entries.begin(), rv.entries.end(), rng);
        rv.sort_key = key;
        key = (key + 1) % SCR_RAVAVAZ::SORT_KEYS;
        st.ResumeTiming();
        rv.sort_entries();
        benchmark::DoNotOptimize(rv.entries.data());
    }
}
BENCHMARK(BM_Sort10000)->Unit(benchmark::kMillisecond);

void BM_LumoRedraw(benchmark::State& st) {
    auto app = make_app(App_Ravavaz::TAB_LUMO);
    auto& lumo = *app->scr_lumo;
    // The two frames differ in sequence number, the u8 value and the u16 value (-325 and -225
    // stored as uint16), so each packet changes what the table shows.
    std::string frames[2];
    for (int i = 0; i < 2; ++i)
        frames[i] = ORBSERCMD::ascii_frame(PodComposer(0x81000001, 120, uint16_t(i), 0x82000060, 6, POD_LUMO)
                                               .data_info(false)
                                               .volt(3000)
                                               .u8(0x00, 0x00, uint8_t(i))
                                               .u16(0x01, 0x00, {uint16_t(-325 + 100 * i)})
                                               .u16(0x02, 0x00, {5034})
                                               .payload());
    int n = 0;
    for (auto _ : st) {
        // n++ & 1 alternates 0, 1, 0, 1.
        for (const char c : frames[n++ & 1])
            lumo.parse_a_byte(uint8_t(c));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_LumoRedraw)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
