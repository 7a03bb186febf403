/*
 * Parses and writes the binary framing. After A5 5A, the length comes as one byte below 0x80, or
 * as two bytes whose first has bit 7 set; the payload and an XOR checksum follow. _u8Parse steps
 * through the header, length, payload and checksum states, sizing the buffer once the length is
 * known. s_vOutput always writes the two-byte length and adds a trailing 0x04. The parser skips
 * that 0x04, because after COMPLETE it returns to idle, where only 0xA5 starts a frame.
 */
#include "protocol/sercmd_binary.h"

namespace ORBSERCMD {

BinaryParser::BinaryParser(uint16_t max_payload, uint16_t timeout_ms) : IParser(max_payload, timeout_ms) {}

BinaryParser::BinaryParser(PayloadBuf& buf, uint16_t timeout_ms) : IParser(buf, timeout_ms) {}

bool BinaryParser::_bBeginPayload(uint16_t len) {
    // A zero length, a length above the buffer capacity or a failed resize makes the caller report
    // ERROR.
    if (len == 0 || len > _capacity() || !payload->redim(len)) return false;
    u16len = len;
    u16pos = 0;
    u8csum = 0;
    return true;
}

uint8_t BinaryParser::_u8Parse(uint8_t c) {
    if (_bRestartIfDone()) {
        if (c == 0xA5) {
            u8state = E_ORBSERCMD_BIN_HEAD1;
            _vStartTimer();
        }
        return u8state;
    }

    switch (u8state) {
    case E_ORBSERCMD_BIN_HEAD1:
        u8state = (c == 0x5A) ? E_ORBSERCMD_READING : E_ORBSERCMD_ERROR;
        break;
    case E_ORBSERCMD_READING:
        if (c & 0x80) {
            // The low 7 bits give the high part of a 15-bit length: 0x81 0x2C gives 0x012C, that
            // is 300.
            u16len = uint16_t((c & 0x7F) << 8);
            u8state = E_ORBSERCMD_BIN_LEN_HI;
        } else {
            u8state = _bBeginPayload(c) ? E_ORBSERCMD_BIN_PAYLOAD : E_ORBSERCMD_ERROR;
        }
        break;
    case E_ORBSERCMD_BIN_LEN_HI:
        u8state = _bBeginPayload(uint16_t(u16len | c)) ? E_ORBSERCMD_BIN_PAYLOAD : E_ORBSERCMD_ERROR;
        break;
    case E_ORBSERCMD_BIN_PAYLOAD:
        // Sized to u16len when the length arrived; re-checked in case the owner cleared it.
        if (u16pos >= payload->size()) {
            u8state = E_ORBSERCMD_ERROR;
            break;
        }
        (*payload)[u16pos++] = c;
        u8csum ^= c;
        // After the last payload byte, only the checksum remains.
        if (u16pos >= u16len) u8state = E_ORBSERCMD_BIN_CHKSUM;
        break;
    case E_ORBSERCMD_BIN_CHKSUM:
        // The checksum is the XOR of all payload bytes; the header and length are not included.
        u8state = (c == u8csum) ? E_ORBSERCMD_COMPLETE : E_ORBSERCMD_CHKSUM_ERROR;
        break;
    default:
        u8state = E_ORBSERCMD_IDLE;
        break;
    }
    return u8state;
}

void BinaryParser::s_vOutput(const uint8_t* p, size_t len, ORB::IStreamOut& out) {
    // The length is cut to 15 bits because bit 7 of the first length byte marks the long form.
    const uint16_t n = uint16_t(len > 0x7FFF ? 0x7FFF : len);
    uint8_t x = 0;
    out(char(0xA5));
    out(char(0x5A));
    out(char(0x80 | (n >> 8)));
    out(char(n & 0xFF));
    for (size_t i = 0; i < n; ++i) {
        out(char(p[i]));
        x ^= p[i];
    }
    out(char(x));
    out(char(0x04));
}

void BinaryParser::s_vOutput(const PayloadBuf& payload, ORB::IStreamOut& out) {
    s_vOutput(payload.data(), payload.size(), out);
}

std::string binary_frame(const uint8_t* payload, size_t len) {
    std::string s;
    StringOut out(s);
    BinaryParser::s_vOutput(payload, len, out);
    return s;
}

} // namespace ORBSERCMD
