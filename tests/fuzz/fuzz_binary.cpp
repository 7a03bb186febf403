// LIBS: orb_protocol
// Binary parser on arbitrary bytes: completed payloads fit the buffer, match their checksum
// and survive a write-and-reparse round trip.
#include "protocol/sercmd_binary.h"
#include "util/checksum.h"
#include "util/systime.h"

#include <cstddef>
#include <cstdint>

using namespace ORBSERCMD;

// The parser is rebuilt on every run, but the ManualClock is static, so the time that pause bytes
// add carries over from one run to the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static ORBSYS::ManualClock clock;
    // The capacity is bytes 0 and 1, big-endian, masked to 11 bits, so it runs from 0 to 2047; for
    // example 0x12 0x34 gives 0x1234 & 0x7FF = 0x234 = 564.
    const uint16_t cap = uint16_t((data[0] << 8 | data[1]) & 0x7FF);
    const uint16_t timeout = uint16_t(data[2] & 0x7F);
    BinaryParser p(cap, timeout);
    for (size_t i = 3; i < size; ++i) {
        const uint8_t c = data[i];
        // A 0xFE byte counts as a pause only at an odd index and only while the time-out is
        // non-zero. At an even index it still reaches the parser as data.
        if (timeout && c == 0xFE && (i & 1)) {
            clock.advance(60);
            continue;
        }
        const uint8_t r = p._u8Parse(c);
        const PayloadBuf& got = p.get_buf();
        if (got.size() > cap) __builtin_trap();
        if (r != E_ORBSERCMD_COMPLETE) continue;
        // An empty payload fails here, and so does one whose XOR over all its bytes differs from
        // the checksum the parser reports.
        if (got.size() == 0 || ORBUTILS::XOR_u8Calc(got.data(), got.size()) != p.get_checksum())
            __builtin_trap();

        PayloadBuf framed;
        BinaryParser::s_vOutput(got, framed);
        // The second parser has the same capacity and no explicit time-out, so its framed copy
        // must decode straight back to the same bytes.
        BinaryParser again(cap);
        uint8_t r2 = 0;
        for (uint8_t b : framed) {
            r2 = again._u8Parse(b);
            if (r2 == E_ORBSERCMD_COMPLETE) break;
        }
        if (r2 != E_ORBSERCMD_COMPLETE || again.get_buf().size() != got.size()) __builtin_trap();
        for (uint32_t k = 0; k < got.size(); ++k)
            if (again.get_buf()[k] != got[k]) __builtin_trap();
    }
    return 0;
}
