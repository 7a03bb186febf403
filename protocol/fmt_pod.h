// Sensor-board packets: a header, typed records tagged with sensor id and extension, a CRC-8.
#pragma once
#include "protocol/fmt.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace ORBFMT {

enum E_POD_PCB : uint8_t {
    POD_MAG = 1,  // open-close sensor board
    POD_AMB = 2,  // environment sensor board
    POD_MOT = 3,  // motion sensor board
    POD_KIP = 5,  // KIP unit
    POD_LUMO = 6, // LUMO unit
};

// Result of walking the records of a sensor-board payload.
struct PodFrame {
    bool valid = false;    // every record inside and the CRC-8 matches
    uint8_t records = 0;   // complete records found (at most the announced count)
    uint16_t rec_end = 15; // offset after the last complete record
};
PodFrame pod_frame_check(const uint8_t* payload, uint16_t length);

class DataPod {
  public:
    static constexpr uint16_t INTERNAL = 32; // record bytes kept without a heap buffer

    DataPod() = default;
    DataPod(const DataPod& o) { *this = o; }
    DataPod& operator=(const DataPod& o);

    uint32_t u32addr_rcv = 0;
    uint32_t u32addr_src = 0;
    uint16_t u16seq = 0;
    uint8_t u8lqi = 0;
    uint8_t u8lid = 0;
    uint8_t u8pcb = 0; // E_POD_PCB
    bool b_no_datainfo = false;
    uint8_t u8rec_count = 0;
    // Record bytes; 16 bits wide because a long payload can carry more than 255.
    uint16_t u16rec_len = 0;

    const uint8_t* rec_data() const { return u16rec_len <= INTERNAL ? au8rec : pu8rec_heap.get(); }
    bool rec_on_heap() const { return u16rec_len > INTERNAL; }

  protected:
    void _store_records(const uint8_t* p, uint16_t n);

    uint8_t au8rec[INTERNAL] = {};
    std::unique_ptr<uint8_t[]> pu8rec_heap;
    uint16_t u16heap_cap = 0;
};

struct PodEvent {
    uint8_t u8src = 0xFF; // extension byte of the event record
    uint8_t u8id = 0xFF;
    uint32_t u32val = 0; // 24 bits
};

struct PodDataInfo {
    bool b_has_event = false;
    uint8_t u8info0 = 0; // byte 0 bits 6-0
    uint8_t u8info1 = 0xFF;
    uint8_t u8info2 = 0xFF;
};

// Result records: u32mask has bit j set when query j found a record.
struct PodMag {
    uint32_t u32mask = 0;
    uint8_t u8queries = 2;
    uint32_t u32mask_expected = 3;
    uint16_t u16volt = 0;
    uint8_t u8mag = 0x7F;
    bool b_mag_flag = true;
    bool complete() const { return (u32mask & u32mask_expected) == u32mask_expected; }
};

struct PodAmb {
    enum : uint32_t { MASK_VOLT = 1u << 0, MASK_TEMP = 1u << 1, MASK_HUM = 1u << 2, MASK_LUX = 1u << 3 };
    uint32_t u32mask = 0;
    uint8_t u8queries = 4;
    uint32_t u32mask_expected = 15;
    uint16_t u16volt = 0xFFFF;
    int16_t i16temp = 0x7FFF; // 0.01 degC
    uint16_t u16hum = 0xFFFF; // 0.01 %
    uint32_t u32lux = 0xFFFFFFFF;
    bool complete() const { return (u32mask & u32mask_expected) == u32mask_expected; }
};

struct PodMot {
    static constexpr int MAX_SAMPLES = 16;
    static constexpr uint8_t SAMPLE_BIT0 = 1; // bit of sample i: SAMPLE_BIT0 + i
    enum : uint32_t { MASK_VOLT = 1u << 0 };
    static constexpr uint32_t mask_sample(int i) { return 1u << (SAMPLE_BIT0 + i); }
    uint32_t u32mask = 0;
    uint16_t u16volt = 0xFFFF;
    uint8_t u8samples = 0;
    uint8_t u8rate = 0;
    int16_t x[MAX_SAMPLES] = {}, y[MAX_SAMPLES] = {}, z[MAX_SAMPLES] = {};
};

struct OrbKIP {
    static constexpr int MAX_SAMPLES = 10;
    static constexpr uint8_t SAMPLE_BIT0 = 3;
    enum : uint32_t { MASK_VOLT = 1u << 0, MASK_ADC1 = 1u << 1, MASK_MAG = 1u << 2 };
    static constexpr uint32_t mask_sample(int i) { return 1u << (SAMPLE_BIT0 + i); }
    uint32_t u32mask = 0;
    uint16_t u16volt = 0xFFFF;
    uint16_t u16adc1 = 0xFFFF;
    uint8_t u8mag = 0x7F;
    bool b_mag_flag = true;
    uint8_t u8samples = 0;
    uint8_t u8rate = 0;
    int16_t x[MAX_SAMPLES] = {}, y[MAX_SAMPLES] = {}, z[MAX_SAMPLES] = {};
};

struct OrbLUMO {
    enum : uint32_t {
        MASK_VOLT = 1u << 0,
        MASK_ADC1 = 1u << 1,
        MASK_MAG = 1u << 2,
        MASK_TEMP = 1u << 3,
        MASK_HUM = 1u << 4
    };
    uint32_t u32mask = 0;
    uint8_t u8queries = 5;
    uint32_t u32mask_expected = 31;
    uint16_t u16volt = 0xFFFF;
    uint16_t u16adc1 = 0xFFFF;
    uint8_t u8mag = 0x7F;
    bool b_mag_flag = true;
    int16_t i16temp = 0x7FFF;
    uint16_t u16hum = 0xFFFF;
    bool complete() const { return (u32mask & u32mask_expected) == u32mask_expected; }
};

class OrbPacketPod : public OrbPacket, public DataPod, public PodEvent, public PodDataInfo {
  public:
    static constexpr E_PKT KIND = PKT_POD;
    static constexpr uint16_t EXT_ANY = 0xFFFF;
    // Extension given as mask (high byte) and value (low byte).
    static constexpr uint16_t ext_masked(uint8_t mask, uint8_t value) {
        return uint16_t(0x100 * mask + value);
    }

    OrbPacketPod() : OrbPacket(KIND) {}
    OrbPacketPod(const OrbPacketPod&) = default;
    OrbPacketPod& operator=(const OrbPacketPod&) = default;

    int parse(const uint8_t* payload, uint16_t length) override;

    // Runs n (at most 32) queries over the records in order; bit j of the result is set when
    // query j stored a value into values[j]. out_extension / out_length may be null.
    uint32_t store_data(uint8_t n, void* const values[], const uint8_t sizes[], const uint8_t counts[],
                        const uint8_t sensor_ids[], const uint16_t extensions[],
                        uint8_t* out_extension = nullptr, uint8_t* out_length = nullptr) const;

    std::pair<bool, uint16_t> query_volt() const;
    std::pair<bool, PodDataInfo> query_data_info() const;
    std::pair<bool, PodEvent> query_event() const;

    const OrbPacketPod& operator>>(PodMag& r) const;
    const OrbPacketPod& operator>>(PodAmb& r) const;
    const OrbPacketPod& operator>>(PodMot& r) const;
    const OrbPacketPod& operator>>(OrbKIP& r) const;
    const OrbPacketPod& operator>>(OrbLUMO& r) const;

  private:
    int _fail();
};

std::shared_ptr<OrbPacketPod> newOrbPacketPod(const uint8_t* payload, uint16_t length);

} // namespace ORBFMT
