// A small D2XX-shaped driver layer for FTDI USB serial adapters.
// The port and line code only talk to ORBFT::Driver; the program uses the libftdi1
// backend, tests install a fake.
#pragma once
#include <cstdint>

namespace ORBFT {

using Status = uint32_t;
enum : Status {
    OK = 0,
    INVALID_HANDLE = 1,
    DEVICE_NOT_FOUND = 2,
    DEVICE_NOT_OPENED = 3,
    IO_ERROR = 4,
    INVALID_PARAMETER = 6,
    OTHER_ERROR = 18,
};

// True for statuses that mean the adapter itself is gone (unplugged, dead USB link).
inline bool is_device_gone(Status s) { return s == DEVICE_NOT_FOUND || s == IO_ERROR; }

using Handle = void*;

inline constexpr uint32_t OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr uint8_t PURGE_RX = 1;
inline constexpr uint8_t PURGE_TX = 2;
inline constexpr uint8_t BITS_8 = 8;
inline constexpr uint8_t STOP_BITS_1 = 0;
inline constexpr uint8_t PARITY_NONE = 0;
inline constexpr uint16_t FLOW_NONE = 0;
inline constexpr uint8_t BITMODE_CBUS_BITBANG = 0x20;
inline constexpr int SERIAL_LEN = 16;      // buffer size for serial numbers
inline constexpr int DESCRIPTION_LEN = 64; // buffer size for descriptions

class Driver {
  public:
    virtual ~Driver() = default;

    // Takes a fresh snapshot of the attached adapters.
    virtual Status create_device_info_list(uint32_t* count) = 0;
    // Details of snapshot entry `index`; serial and description are NUL-terminated.
    virtual Status get_device_info_detail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id,
                                          uint32_t* loc_id, char* serial, char* description,
                                          Handle* handle) = 0;
    virtual Status open_ex(const char* arg, uint32_t how, Handle* handle) = 0;
    virtual Status close(Handle h) = 0;

    virtual Status set_latency_timer(Handle h, uint8_t ms) = 0;
    virtual Status set_timeouts(Handle h, uint32_t read_ms, uint32_t write_ms) = 0;
    virtual Status set_baud_rate(Handle h, uint32_t rate) = 0;
    virtual Status set_flow_control(Handle h, uint16_t mode, uint8_t xon, uint8_t xoff) = 0;
    virtual Status set_data_characteristics(Handle h, uint8_t bits, uint8_t stop, uint8_t parity) = 0;
    virtual Status purge(Handle h, uint32_t mask) = 0;

    // Bytes received and waiting; never blocks.
    virtual Status get_queue_status(Handle h, uint32_t* rx_bytes) = 0;
    virtual Status read(Handle h, void* buf, uint32_t len, uint32_t* got) = 0;
    virtual Status write(Handle h, const void* buf, uint32_t len, uint32_t* written) = 0;

    // Low four bits: present levels of CBUS0..CBUS3.
    virtual Status get_bit_mode(Handle h, uint8_t* pins) = 0;
    // mask: high nibble = CBUS3..0 as outputs, low nibble = their levels.
    virtual Status set_bit_mode(Handle h, uint8_t mask, uint8_t mode) = 0;
};

// The driver in use: the libftdi1 backend unless a test installed another one.
Driver& driver();
void set_driver(Driver* d); // nullptr restores the libftdi1 backend

} // namespace ORBFT
