// LIBS: orb_protocol
// Sensor-board parse with every result extraction and query, under each board kind.
#include "protocol/fmt_pod.h"
#include "util/checksum.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace ORBFMT;

static void extract(const OrbPacketPod& pkt) {
    PodMag mag;
    PodAmb amb;
    PodMot mot;
    OrbKIP kip;
    OrbLUMO lumo;
    pkt >> mag >> amb >> mot >> kip >> lumo;
    if (mot.u8samples > PodMot::MAX_SAMPLES || kip.u8samples > OrbKIP::MAX_SAMPLES) __builtin_trap();
    if (mot.u8rate > 15 || kip.u8rate > 15 || mag.u8mag > 0x7F) __builtin_trap();
    (void)pkt.query_volt();
    (void)pkt.query_data_info();
    (void)pkt.query_event();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFF) return 0;
    // First byte: bit 0 set patches a correct CRC in, so mutations reach the record logic.
    const bool fix_crc = data[0] & 1;
    ++data;
    --size;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(buf.get(), data, size);
    const uint16_t len = uint16_t(size);
    if (fix_crc) {
        const PodFrame f = pod_frame_check(buf.get(), len);
        if (f.records == (len > 14 ? buf[14] : 0) && f.rec_end < len)
            buf[f.rec_end] = ORBUTILS::CRC8_u8Calc(buf.get(), f.rec_end & 0xFF);
    }

    auto pkt = newOrbPacketPod(buf.get(), len);
    if (pkt->u16rec_len > (len > 15 ? len - 15 : 0)) __builtin_trap();
    extract(*pkt);

    // The stored records again under every board kind, and a copy that must own its records.
    for (uint8_t pcb : {POD_MAG, POD_AMB, POD_MOT, POD_KIP, POD_LUMO}) {
        OrbPacketPod copy = *pkt;
        copy.u8pcb = pcb;
        extract(copy);
    }

    // One generic query shaped by the first bytes.
    if (size >= 4) {
        uint8_t out[256];
        void* const values[] = {out};
        const uint8_t sz = uint8_t(1u << (data[0] & 3)), cnt = uint8_t(256 / sz), id = data[1];
        const uint16_t ext = uint16_t(data[2] << 8 | data[3]);
        uint8_t oext = 0, olen = 0;
        pkt->store_data(1, values, &sz, &cnt, &id, &ext, &oext, &olen);
    }
    return 0;
}
