// Common ground of the message parsers: result codes, the parser base and the "+++" recogniser.
#pragma once
#include "util/buffer.h"
#include "util/stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ORBSERCMD {

// Parser states; the value after each byte is the parse result.
enum : uint8_t {
    E_ORBSERCMD_IDLE = 0,
    E_ORBSERCMD_BIN_HEAD1 = 1,   // binary: 0xA5 seen
    E_ORBSERCMD_READING = 2,     // ASCII: reading digits; binary: waiting for the length
    E_ORBSERCMD_BIN_LEN_HI = 3,  // binary: long length, high part taken
    E_ORBSERCMD_BIN_PAYLOAD = 4, // binary: reading payload
    E_ORBSERCMD_BIN_CHKSUM = 5,  // binary: waiting for the checksum
    E_ORBSERCMD_COMPLETE = 0x80,
    E_ORBSERCMD_ERROR = 0x81,
    E_ORBSERCMD_CHKSUM_ERROR = 0x82,
    E_ORBSERCMD_PLUS3_OFF = 0x90,
    E_ORBSERCMD_PLUS3_ON = 0x91,
};

using PayloadBuf = ORBUTILS::SimpleBuffer<uint8_t>;

// Collects written bytes in a string (framed messages for tools and tests).
class StringOut final : public ORB::IStreamOut {
  public:
    explicit StringOut(std::string& s) : _s(s) {}
    ORB::IStreamOut& operator()(char c) override {
        _s.push_back(c);
        return *this;
    }

  private:
    std::string& _s;
};

class IParser {
  public:
    // Owns a payload buffer of max_payload bytes (the longest payload accepted).
    explicit IParser(uint16_t max_payload, uint16_t timeout_ms = 0);
    // Fills a buffer owned elsewhere; its capacity bounds the payload.
    explicit IParser(PayloadBuf& payload, uint16_t timeout_ms = 0);
    IParser(const IParser&) = delete;
    IParser& operator=(const IParser&) = delete;
    virtual ~IParser();

    virtual uint8_t _u8Parse(uint8_t byte) = 0;
    virtual void _vOutput(PayloadBuf& payload, ORB::IStreamOut& out) = 0;
    virtual void reinit();

    uint8_t operator()(uint8_t byte) { return _u8Parse(byte); }
    uint8_t get_state() const { return u8state; }
    bool is_complete() const { return u8state == E_ORBSERCMD_COMPLETE; }
    PayloadBuf& get_buf() { return *payload; }
    const PayloadBuf& get_buf() const { return *payload; }
    uint8_t get_checksum() const { return u8csum; }
    uint16_t get_timeout() const { return u16timeout; }
    void set_timeout(uint16_t ms) { u16timeout = ms; }

  protected:
    // Applies the time-out and the return from a finished state; true when the
    // byte must be handled as in the idle state.
    bool _bRestartIfDone();
    void _vStartTimer();
    uint32_t _capacity() const { return payload->capacity(); }

    uint8_t u8state = E_ORBSERCMD_IDLE;
    bool b_own_payload = false;
    PayloadBuf* payload = nullptr;
    uint16_t u16tick_start = 0; // bit 0 set while a time-out runs
    uint16_t u16timeout = 0;
    uint16_t u16pos = 0;
    uint8_t u8csum = 0;
};

// "+++" typed with pauses of 0.2 to 1 s toggles a mode.
struct ORBSERCMD_Plus3_Context {
    uint32_t u32tick_last = 0;
    uint8_t u8state = 0;
    bool b_toggled = false;
    uint32_t u32tick_on = 0;
};

} // namespace ORBSERCMD

// Returns 0x91 when switched on, 0x90 when switched off, 0x81 on a broken sequence.
uint8_t ORBSERCMD_Plus3_u8Parse(ORBSERCMD::ORBSERCMD_Plus3_Context& ctx, uint8_t byte);
