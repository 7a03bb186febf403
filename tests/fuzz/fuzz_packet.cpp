// LIBS: orb_protocol
// Identification and packet construction on arbitrary payloads, also with every kind forced.
// A recognised application packet must parse; an unrecognised one gives no object.
#include "protocol/fmt.h"
#include "protocol/fmt_pod.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace ORBFMT;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFF) return 0;
    // An exact-size heap copy so any read past the end is caught.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(buf.get(), data, size);
    const uint8_t* p = buf.get();
    const uint16_t len = uint16_t(size);

    const E_PKT kind = identify_packet_type(p, len);
    auto pkt = newOrbPacket(p, len);
    if ((kind == PKT_ERROR) != !pkt) __builtin_trap();
    if (pkt) {
        if (pkt->get_type() != kind) __builtin_trap();
        if (kind != PKT_POD && !pkt->is_valid()) __builtin_trap();
    }
    for (int k = PKT_ORBWAVE; k <= PKT_OPUS_STD; ++k) {
        auto forced = newOrbPacket(p, len, E_PKT(k));
        if (!forced || forced->get_type() != k) __builtin_trap();
    }
    auto& wire = refOrbPacketGen<OrbPacketAppWIRE>(pkt);
    if (wire.is_valid() && wire.data.size() != wire.u16len) __builtin_trap();
    return 0;
}
