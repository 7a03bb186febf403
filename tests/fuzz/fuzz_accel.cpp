// LIBS: orb_graph
// The acceleration graph's sample path: decoded payloads into slots, pacing, the window and
// its spectrum. Byte 0 picks the form: raw payloads, or sensor-tag packets built around the
// input so its sample count and data reach the tag path.
#include "graph/accel_fifo.h"
#include "protocol/fmt_compose.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    static ORB::AccelFifo* fifo = [] {
        auto* f = new ORB::AccelFifo;
        f->logging = false;
        return f;
    }();
    static uint32_t tick = 1000;
    const uint8_t mode = data[0];
    ++data, --size;
    std::string msg;
    if (mode & 1) {
        ORBFMT::DataAppPROBE d;
        d.u32addr_src = 0x81000000u | (mode >> 4);
        d.u16seq = uint16_t(tick);
        d.u8sns_type = 0x35;
        for (size_t i = 0; i < size && i < 240; ++i)
            d.data.push_back(data[i]);
        const auto p = ORBFMT::compose_probe(d);
        fifo->take_payload(p.data(), uint16_t(p.size()), tick, msg);
    } else {
        fifo->take_payload(data, uint16_t(size), tick, msg);
    }
    tick += 7 + (mode >> 1) * 40;
    fifo->pace(tick);
    if (mode & 2) fifo->next_length();
    if (mode & 4) fifo->next_node();
    fifo->update_window(tick);
    fifo->compute_spectrum();
    uint32_t f100 = 0;
    (void)fifo->window_freq(f100);
    return 0;
}
