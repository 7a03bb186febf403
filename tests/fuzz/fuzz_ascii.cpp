// LIBS: orb_protocol
// ASCII parser on arbitrary bytes: a completed payload must fit the buffer and survive a
// write-and-reparse round trip; every payload is also decoded as the viewers do.
#include "protocol/fmt.h"
#include "protocol/sercmd_ascii.h"
#include "util/systime.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace ORBSERCMD;

static void check_round_trip(const PayloadBuf& got) {
    PayloadBuf framed;
    AsciiParser::s_vOutput(got, framed);
    AsciiParser again(uint16_t(got.size() + 1));
    uint8_t r = 0;
    for (uint8_t c : framed) {
        r = again._u8Parse(c);
        if (r == E_ORBSERCMD_COMPLETE) break;
    }
    if (r != E_ORBSERCMD_COMPLETE || again.get_buf().size() != got.size()) __builtin_trap();
    for (uint32_t i = 0; i < got.size(); ++i)
        if (again.get_buf()[i] != got[i]) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static ORBSYS::ManualClock clock;
    // Two configuration bytes: capacity (0 gives the screens' 256) and time-out.
    const uint16_t cap = data[0] ? data[0] : 256;
    const uint16_t timeout = uint16_t(data[1] & 0x7F);
    AsciiParser p(cap, timeout);
    for (size_t i = 2; i < size; ++i) {
        const uint8_t c = data[i];
        if (timeout && c == 0xFF) { // bytes 0xFF stand for a pause
            clock.advance(60);
            continue;
        }
        const uint8_t r = p._u8Parse(c);
        if (p.get_buf().size() > cap) __builtin_trap();
        if (r == E_ORBSERCMD_COMPLETE) {
            check_round_trip(p.get_buf());
            auto pkt = ORBFMT::newOrbPacket(p.get_buf());
            if (pkt) (void)pkt->get_tick();
        }
    }
    return 0;
}
