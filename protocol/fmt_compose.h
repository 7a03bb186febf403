// Builds packet payloads as the modules send them, for the module simulator and tests;
// frame them with ORBSERCMD::ascii_frame.
#pragma once
#include "protocol/fmt.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ORBFMT {

// Application packets from their data records (the inverse of parse).
std::vector<uint8_t> compose_orbwave(const DataOrbwave& d, uint8_t packet_id = 0);
std::vector<uint8_t> compose_ports(const DataAppPorts& d, uint8_t packet_id = 0);
std::vector<uint8_t> compose_wire(const DataAppWIRE& d);   // u8cmd 0xA0 or 0xAA; the length is data's
std::vector<uint8_t> compose_probe(const DataAppPROBE& d); // voltage from u8volt_code

class PodComposer {
  public:
    enum : uint8_t { T_U8 = 0, T_U16 = 1, T_U32 = 2, T_RAW = 3 };

    PodComposer(uint32_t addr_rcv, uint8_t lqi, uint16_t seq, uint32_t addr_src, uint8_t lid, uint8_t pcb,
                bool no_datainfo = false);

    // One record; data are the bytes as sent (big-endian for 16/32-bit elements).
    PodComposer& record(uint8_t type, uint8_t sensor, uint8_t ext, std::initializer_list<uint8_t> data,
                        bool error = false);
    PodComposer& record(uint8_t type, uint8_t sensor, uint8_t ext, const std::vector<uint8_t>& data,
                        bool error = false);
    PodComposer& u8(uint8_t sensor, uint8_t ext, uint8_t v);
    PodComposer& u16(uint8_t sensor, uint8_t ext, std::initializer_list<uint16_t> v);
    PodComposer& u32(uint8_t sensor, uint8_t ext, uint32_t v);
    PodComposer& volt(uint16_t mv) { return u16(0x30, 0x08, {mv}); }
    // Data information record: has_event in bit 7 of the first byte.
    PodComposer& data_info(bool has_event, uint8_t b0 = 0, uint8_t b1 = 0, uint8_t b2 = 0);

    // The payload; the record count is the number of records added unless overridden.
    std::vector<uint8_t> payload() const;
    PodComposer& set_count(uint8_t n) {
        _count_override = n;
        _has_override = true;
        return *this;
    }

  private:
    std::vector<uint8_t> _head;
    std::vector<uint8_t> _recs;
    uint8_t _count = 0;
    uint8_t _count_override = 0;
    bool _has_override = false;
};

} // namespace ORBFMT
