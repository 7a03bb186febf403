// Binary message framing: A5 5A, a short or long length, payload, XOR checksum, 0x04.
#pragma once
#include "protocol/sercmd.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ORBSERCMD {

class BinaryParser : public IParser {
  public:
    explicit BinaryParser(uint16_t max_payload = 256, uint16_t timeout_ms = 0);
    explicit BinaryParser(PayloadBuf& payload, uint16_t timeout_ms = 0);

    uint8_t _u8Parse(uint8_t byte) override;
    void _vOutput(PayloadBuf& payload, ORB::IStreamOut& out) override { s_vOutput(payload, out); }

    // Always the long length form; the length is cut to 15 bits.
    static void s_vOutput(const PayloadBuf& payload, ORB::IStreamOut& out);
    static void s_vOutput(const uint8_t* payload, size_t len, ORB::IStreamOut& out);

  private:
    bool _bBeginPayload(uint16_t len);
    uint16_t u16len = 0;
};

std::string binary_frame(const uint8_t* payload, size_t len);
inline std::string binary_frame(const std::vector<uint8_t>& payload) {
    return binary_frame(payload.data(), payload.size());
}

} // namespace ORBSERCMD
