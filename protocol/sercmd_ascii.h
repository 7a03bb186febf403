// ASCII message framing: ":" hex digits, an LRC checksum byte, CR LF.
#pragma once
#include "protocol/sercmd.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ORBSERCMD {

class AsciiParser : public IParser {
  public:
    // Digit positions are counted in 16 bits, so at most 0x7FFF payload bytes.
    static constexpr uint16_t MAX_CAPACITY = 0x7FFF;

    explicit AsciiParser(uint16_t max_payload = 256, uint16_t timeout_ms = 0);
    explicit AsciiParser(PayloadBuf& payload, uint16_t timeout_ms = 0);

    uint8_t _u8Parse(uint8_t byte) override;
    void _vOutput(PayloadBuf& payload, ORB::IStreamOut& out) override { s_vOutput(payload, out); }

    static void s_vOutput(const PayloadBuf& payload, ORB::IStreamOut& out);
    static void s_vOutput(const uint8_t* payload, size_t len, ORB::IStreamOut& out);
    // Two upper-case digits of b; adds b to *sum when given.
    static void vPutByte(uint8_t b, uint8_t* sum, ORB::IStreamOut& out);
};

// The framed message as a string (":...XX\r\n"), for tools and tests.
std::string ascii_frame(const uint8_t* payload, size_t len);
inline std::string ascii_frame(const std::vector<uint8_t>& payload) {
    return ascii_frame(payload.data(), payload.size());
}

} // namespace ORBSERCMD
