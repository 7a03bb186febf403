// Escape sequence parser of the terminal model, the command table and the SGR writer.
#pragma once
#include "util/stream.h"

#include <cstdint>

namespace ORBTERM {

// Command codes produced by the parser.
enum : uint8_t {
    ESC_CMD_NONE = 0x80,
    ESC_CMD_CUP = 0x81, // H, f
    ESC_CMD_CUU = 0x82, // A
    ESC_CMD_CUD = 0x83, // B
    ESC_CMD_CUF = 0x84, // C
    ESC_CMD_CUB = 0x85, // D
    ESC_CMD_ED = 0x86,  // J
    ESC_CMD_EL = 0x87,  // K
    ESC_CMD_CHA = 0x88, // G
    ESC_CMD_SGR = 0x89, // m
    ESC_CMD_FONT = 0x8A // h, only after "="
};

struct U8CMDTBL {
    uint8_t ch;
    uint8_t cmd;
};
// Final characters and their commands; "h" counts only after "=".
extern const U8CMDTBL u8cmdtbl[11];

// Fed one byte at a time; keeps its state across calls so a sequence may arrive split.
struct EscSeq {
    static constexpr int MAX_PARAMS = 8;
    enum : uint8_t { ST_IDLE = 0, ST_ESC = 1, ST_CSI = 2, ST_CSI_EQ = 3, ST_NUM = 4 };

    uint8_t buf[16] = {}; // leading bytes (ESC, "[")
    uint8_t buf_len = 0;
    uint8_t state = ST_IDLE;
    uint8_t ret_state = ST_IDLE; // where a number returns to
    uint8_t final_ch = 0;
    uint8_t param_count = 0;
    uint8_t params[MAX_PARAMS] = {};
    // Not part of the wire state: the parameter the digits go to (0xFF none) and the result.
    uint8_t cur_param = 0xFF;
    uint8_t cmd = ESC_CMD_NONE;

    bool in_progress() const { return state != ST_IDLE; }
    // Begins a new sequence, abandoning any unfinished one.
    void start();
    // Returns true when the sequence completed; `cmd` then holds its command.
    bool feed(uint8_t b);
    void end() { state = ST_IDLE; }
    uint8_t param(int i) const { return i < param_count ? params[i] : 0; }
};

// Stream manipulator: writes the SGR sequence that sets `attr`.
class TermAttr final : public ORB::IStreamSpecial {
  public:
    explicit TermAttr(uint16_t attr) : attr_(attr) {}
    ORB::IStreamOut& operator()(ORB::IStreamOut& out) const override;
    uint16_t attr() const { return attr_; }

  private:
    uint16_t attr_;
};

} // namespace ORBTERM
