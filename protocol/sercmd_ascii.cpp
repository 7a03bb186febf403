/*
 * Parses and writes the ASCII framing. A ':' starts a message, each pair of upper-case hex digits
 * makes one byte, and CR or LF ends it. The last byte is an LRC chosen so that all the bytes sum
 * to zero modulo 256. _u8Parse builds bytes nibble by nibble while keeping a running sum.
 * s_vOutput writes the same framing with the negated sum appended, and ascii_frame collects that
 * output in a string.
 */
#include "protocol/sercmd_ascii.h"

namespace ORBSERCMD {

namespace {
int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1; // lower case is not a digit of this format
}
} // namespace

AsciiParser::AsciiParser(uint16_t max_payload, uint16_t timeout_ms)
    : IParser(max_payload > MAX_CAPACITY ? MAX_CAPACITY : max_payload, timeout_ms) {}

AsciiParser::AsciiParser(PayloadBuf& buf, uint16_t timeout_ms) : IParser(buf, timeout_ms) {}

uint8_t AsciiParser::_u8Parse(uint8_t c) {
    if (_bRestartIfDone()) {
        if (c == ':') {
            u8state = E_ORBSERCMD_READING;
            u16pos = 0;
            u8csum = 0;
            payload->clear();
            _vStartTimer();
        }
        return u8state;
    }

    // Reading digits.
    if (int v = hex_value(c); v >= 0) {
        // An even position starts a byte and stores the high nibble; an odd one completes the byte
        // and adds it to the sum.
        if ((u16pos & 1) == 0) {
            if (payload->size() >= _capacity() || payload->size() >= MAX_CAPACITY) {
                u8state = E_ORBSERCMD_ERROR;
                return u8state;
            }
            payload->push_back(uint8_t(v << 4));
        } else {
            if (payload->empty()) { // cleared by its owner mid-message
                u8state = E_ORBSERCMD_ERROR;
                return u8state;
            }
            uint8_t& last = payload->back();
            last = uint8_t(last | v);
            u8csum = uint8_t(u8csum + last);
        }
        ++u16pos;
    } else if (c == '\r' || c == '\n') {
        // At least one data byte plus the checksum (4 digits) is needed, and the digit count must
        // be even.
        if (u16pos < 4 || (u16pos & 1)) {
            u8state = E_ORBSERCMD_ERROR;
        } else if (payload->empty()) {
            u8state = E_ORBSERCMD_ERROR;
        } else if (u8csum != 0) {
            // Report the checksum that would have been right.
            const uint8_t last = payload->back();
            // The sum includes the checksum byte just received. With data 0x10 and a received
            // checksum 0xEF, the sum is 0xFF, so the value reported is 0xEF - 0xFF = 0xF0.
            u8csum = uint8_t(last - u8csum);
            u8state = E_ORBSERCMD_CHKSUM_ERROR;
        } else {
            // Drops the checksum byte, leaving only the data in the payload.
            payload->pop_back();
            u8state = E_ORBSERCMD_COMPLETE;
        }
    } else if (c == 'X') {
        // 'X' ends the message without a checksum check once at least one whole byte has arrived;
        // otherwise it is ignored and reading goes on.
        if (u16pos >= 2 && (u16pos & 1) == 0) u8state = E_ORBSERCMD_COMPLETE;
    } else {
        // Any other character abandons the message and returns to idle without an error code.
        u8state = E_ORBSERCMD_IDLE;
    }
    return u8state;
}

void AsciiParser::vPutByte(uint8_t b, uint8_t* sum, ORB::IStreamOut& out) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out(digits[b >> 4]);
    out(digits[b & 0x0F]);
    if (sum) *sum = uint8_t(*sum + b);
}

void AsciiParser::s_vOutput(const uint8_t* p, size_t len, ORB::IStreamOut& out) {
    uint8_t sum = 0;
    out(':');
    for (size_t i = 0; i < len; ++i)
        vPutByte(p[i], &sum, out);
    // Payload 01 02 sums to 0x03, so FD is written.
    vPutByte(uint8_t(-sum), nullptr, out);
    out('\r');
    out('\n');
}

void AsciiParser::s_vOutput(const PayloadBuf& payload, ORB::IStreamOut& out) {
    s_vOutput(payload.data(), payload.size(), out);
}

std::string ascii_frame(const uint8_t* payload, size_t len) {
    std::string s;
    // Two digits per byte, plus ':', two checksum digits, CR and LF.
    s.reserve(len * 2 + 5);
    StringOut out(s);
    AsciiParser::s_vOutput(payload, len, out);
    return s;
}

} // namespace ORBSERCMD
