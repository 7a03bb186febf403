// LIBS: orb_protocol
// Throughput of the receive path: a long stream of mixed ASCII messages, parsed byte by byte,
// every payload identified and decoded (sensor-board packets down to their result records).
#include "protocol/fmt.h"
#include "protocol/fmt_compose.h"
#include "protocol/fmt_pod.h"
#include "protocol/sercmd_ascii.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace ORBFMT;

namespace {
// Expects uppercase hex digit pairs. Because the loop needs both characters of a pair, a trailing
// odd digit is dropped.
std::vector<uint8_t> hexv(const char* s) {
    std::vector<uint8_t> v;
    auto nib = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    for (size_t i = 0; s[i] && s[i + 1]; i += 2)
        v.push_back(uint8_t(nib(s[i]) << 4 | nib(s[i + 1])));
    return v;
}

std::string make_stream(size_t min_bytes) {
    // Every composed message shares these header arguments and differs only in the board kind
    // passed as pcb. Records are chained on, and payload() yields the bytes.
    auto b = [](uint8_t pcb) { return PodComposer(0x81000001, 0x5A, 0x0102, 0x82000002, 7, pcb); };
    std::vector<std::vector<uint8_t>> msgs = {
        hexv("7881150175810000380026C9000C04220000FFFFFFFFFF"),
        hexv("0181150275810000380026C9000003000F000100"),
        hexv("05A033810203040000000099000A00010203040506070809"),
        hexv("81000001C0000782112233011064ABCD"),
        b(POD_MAG).data_info(false).volt(3100).u8(0, 0, 0x81).payload(),
        b(POD_AMB).data_info(false).volt(2950).u16(1, 0, {2345}).u16(2, 0, {5120}).u32(3, 0, 70000).payload(),
        b(POD_LUMO).data_info(true).volt(3000).u16(0x30, 1, {1200}).u16(1, 0, {2100}).u32(5, 1, 7).payload(),
    };
    // The motion message carries 16 records with ids 0x30 to 0x3F, three values each, making it
    // the longest message in the mix.
    auto mot = b(POD_MOT).data_info(false).volt(3000);
    for (int i = 0; i < 16; ++i)
        mot.u16(4, uint8_t(0x30 | i), {uint16_t(i), 2, 3});
    msgs.push_back(mot.payload());

    std::string s;
    // Cycles through the messages until at least min_bytes are written, so the result can
    // overshoot by one frame plus a text line. Frames 0, 5, 10 and so on are each followed by a
    // text line the parser has to pass over.
    for (size_t i = 0; s.size() < min_bytes; ++i) {
        const auto& m = msgs[i % msgs.size()];
        s += ORBSERCMD::ascii_frame(m.data(), m.size());
        if (i % 5 == 0) s += "!INF boot message\r\n"; // text between messages, as the modules print
    }
    return s;
}

void BM_ReceiveAndDecode(benchmark::State& state) {
    // The 1 MiB stream is built before the timed loop, so building it is not measured.
    const std::string stream = make_stream(1 << 20);
    // One parser serves every iteration, and its state carries over from one pass of the stream to
    // the next.
    ORBSERCMD::AsciiParser parser(256);
    uint64_t packets = 0;
    for (auto _ : state) {
        for (unsigned char c : stream) {
            if (parser._u8Parse(c) != ORBSERCMD::E_ORBSERCMD_COMPLETE) continue;
            // A null result means the payload was not recognised; such frames are not counted as
            // packets.
            auto pkt = newOrbPacket(parser.get_buf());
            if (!pkt) continue;
            ++packets;
            if (pkt->get_type() == PKT_POD) {
                const auto& pod = static_cast<const OrbPacketPod&>(*pkt);
                PodMag mag;
                PodAmb amb;
                PodMot mot;
                OrbLUMO lumo;
                // All four extractions run on every sensor-board packet, whatever its board kind.
                // Only mot's samples are kept from being optimised away.
                pod >> mag >> amb >> mot >> lumo;
                benchmark::DoNotOptimize(mot.u8samples);
            }
            benchmark::DoNotOptimize(pkt->get_tick());
        }
    }
    // Throughput is reported in bytes of ASCII stream, not in packets.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    // kIsRate divides the packet count by elapsed time, giving packets per second.
    state.counters["packets"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiveAndDecode)->Unit(benchmark::kMillisecond);

// Same stream and parser as BM_ReceiveAndDecode but framing only, so the gap between the two is
// the decoding cost.
void BM_ParseOnly(benchmark::State& state) {
    const std::string stream = make_stream(1 << 20);
    ORBSERCMD::AsciiParser parser(256);
    for (auto _ : state) {
        unsigned done = 0;
        for (unsigned char c : stream)
            done += parser._u8Parse(c) == ORBSERCMD::E_ORBSERCMD_COMPLETE;
        benchmark::DoNotOptimize(done);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);
} // namespace
BENCHMARK_MAIN();
