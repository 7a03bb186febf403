// Packet identification and the application packets carried in ASCII message payloads.
#pragma once
#include "util/buffer.h"

#include <cstdint>
#include <memory>

namespace ORBFMT {

// Values are fixed: they index the three-letter names the packet list shows.
enum E_PKT : uint8_t {
    PKT_ERROR = 0,
    PKT_ORBWAVE = 1,
    PKT_POD = 2,
    PKT_APPPORTS = 3,
    PKT_APPWIRE = 4,
    PKT_APPPROBE = 5,
    PKT_OPUS_STD = 6,
};

class OrbPacket {
  public:
    explicit OrbPacket(E_PKT kind) : _type(kind) {}
    virtual int parse(const uint8_t* payload, uint16_t length) = 0;
    virtual ~OrbPacket() = default;

    E_PKT get_type() const { return _type; }
    uint32_t get_tick() const { return _tick; } // 0 unless the last parse succeeded
    bool is_valid() const { return _tick != 0; }
    uint32_t get_addr() const { return _u32addr; }
    uint8_t get_lid() const { return _u8lid; }
    uint8_t get_lqi() const { return _u8lqi; }
    uint16_t get_volt() const { return _u16volt; }

  protected:
    OrbPacket(const OrbPacket&) = default;
    OrbPacket& operator=(const OrbPacket&) = default;
    void _clear_base();
    void _set_base(uint32_t addr, uint8_t lid, uint8_t lqi, uint16_t volt = 0);

    E_PKT _type;
    uint32_t _tick = 0;
    uint32_t _u32addr = 0;
    uint8_t _u8lid = 0;
    uint8_t _u8lqi = 0;
    uint16_t _u16volt = 0;
};

// Standard application status (command 0x81, version 1), 23 bytes.
struct DataOrbwave {
    struct DiBit {
        bool on;
        bool changed;
    };
    uint32_t u32addr_src = 0;
    uint8_t u8lid_src = 0; // 0x78: child without an id
    uint8_t u8lid_dst = 0;
    uint16_t u16timestamp = 0; // bits 14-0
    bool b_ts_flag = false;    // bit 15 of the time stamp
    uint8_t u8relay = 0;
    uint8_t u8lqi = 0;
    DiBit DI[4] = {};
    uint8_t u8DI_state = 0;
    uint8_t u8DI_changed = 0;
    uint16_t u16volt = 0;
    uint16_t u16adc[4] = {}; // mV, 0xFFFF when the input is not used
    uint8_t u8adc_mask = 0;  // bit n: AD(n+1) used
};

// Digital-port application (command 0x81, version 2), 20 bytes. Bit n is port n + 1.
struct DataAppPorts {
    uint32_t u32addr_src = 0;
    uint8_t u8lid_src = 0;
    uint8_t u8lid_dst = 0;
    uint16_t u16timestamp = 0;
    bool b_ts_flag = false;
    uint8_t u8relay = 0;
    uint8_t u8lqi = 0;
    uint16_t u16ports = 0;
    uint16_t u16mask = 0;
    uint16_t u16irq = 0;
};

// Serial-bridge (0xA0) and sketch standard (0xAA) packets, 14 + N bytes.
struct DataAppWIRE {
    uint8_t u8lid_src = 0;
    uint8_t u8cmd = 0;
    uint8_t u8resp_id = 0;
    uint32_t u32addr_src = 0;
    uint32_t u32addr_dst = 0;
    uint8_t u8lqi = 0;
    uint16_t u16len = 0;
    ORBUTILS::SimpleBuffer<uint8_t> data;
};

// Sensor-tag application, 14 bytes and the sensor data.
struct DataAppPROBE {
    uint32_t u32addr_rcv = 0;
    uint8_t u8lqi = 0;
    uint16_t u16seq = 0;
    uint32_t u32addr_src = 0;
    uint8_t u8lid_src = 0;
    uint8_t u8sns_type = 0;
    uint8_t u8volt_code = 0;
    uint16_t u16volt = 0;
    ORBUTILS::SimpleBuffer<uint8_t> data;
};

class OrbPacketOrbwave : public OrbPacket, public DataOrbwave {
  public:
    static constexpr E_PKT KIND = PKT_ORBWAVE;
    OrbPacketOrbwave() : OrbPacket(KIND) {}
    int parse(const uint8_t* payload, uint16_t length) override;
};

class OrbPacketAppPorts : public OrbPacket, public DataAppPorts {
  public:
    static constexpr E_PKT KIND = PKT_APPPORTS;
    OrbPacketAppPorts() : OrbPacket(KIND) {}
    int parse(const uint8_t* payload, uint16_t length) override;
};

class OrbPacketAppWIRE : public OrbPacket, public DataAppWIRE {
  public:
    static constexpr E_PKT KIND = PKT_APPWIRE;
    OrbPacketAppWIRE() : OrbPacket(KIND) {}
    int parse(const uint8_t* payload, uint16_t length) override;

  protected:
    explicit OrbPacketAppWIRE(E_PKT kind) : OrbPacket(kind) {}
};

class OrbPacketOpusStd : public OrbPacketAppWIRE {
  public:
    static constexpr E_PKT KIND = PKT_OPUS_STD;
    OrbPacketOpusStd() : OrbPacketAppWIRE(KIND) {}
};

class OrbPacketAppPROBE : public OrbPacket, public DataAppPROBE {
  public:
    static constexpr E_PKT KIND = PKT_APPPROBE;
    OrbPacketAppPROBE() : OrbPacket(KIND) {}
    int parse(const uint8_t* payload, uint16_t length) override;
};

// Sensor-tag voltage code to mV.
uint16_t probe_volt_mv(uint8_t code);

E_PKT identify_packet_type(const uint8_t* payload, uint16_t length);

// Builds and parses the packet; empty for PKT_ERROR, a packet with tick 0 when parsing failed.
std::shared_ptr<OrbPacket> newOrbPacket(const uint8_t* payload, uint16_t length, E_PKT kind = PKT_ERROR);
inline std::shared_ptr<OrbPacket> newOrbPacket(const ORBUTILS::SimpleBuffer<uint8_t>& payload,
                                               E_PKT kind = PKT_ERROR) {
    const uint32_t n = payload.size();
    return newOrbPacket(payload.data(), uint16_t(n > 0xFFFF ? 0xFFFF : n), kind);
}

// The packet held by p when it is of T's kind, else a shared empty T: never a null reference.
template <typename T> T& refOrbPacketGen(std::shared_ptr<OrbPacket>& p) {
    if (p && p->get_type() == T::KIND) return static_cast<T&>(*p);
    static T empty;
    return empty;
}

namespace detail {
inline uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
} // namespace detail

} // namespace ORBFMT
