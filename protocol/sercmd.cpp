/*
 * Implements the parser base shared by the ASCII and binary framings, plus the "+++" recogniser.
 * IParser either allocates and owns its payload buffer or fills one owned by the caller. On each
 * byte, a derived _u8Parse first calls _bRestartIfDone, and it calls _vStartTimer when a start
 * byte opens a message. The time-out is stored as a 16-bit tick whose bit 0 flags that it is
 * running. The "+++" function keeps all of its state in the caller's context.
 */
#include "protocol/sercmd.h"

#include "util/systime.h"

namespace ORBSERCMD {

IParser::IParser(uint16_t max_payload, uint16_t timeout_ms)
    : b_own_payload(true), payload(new PayloadBuf(max_payload)), u16timeout(timeout_ms) {}

IParser::IParser(PayloadBuf& buf, uint16_t timeout_ms) : payload(&buf), u16timeout(timeout_ms) {}

IParser::~IParser() {
    // Deletes only the buffer the first constructor allocated; a borrowed buffer stays the
    // caller's.
    if (b_own_payload) delete payload;
}

void IParser::reinit() {
    u8state = E_ORBSERCMD_IDLE;
    u16pos = 0;
    u8csum = 0;
    payload->clear();
}

void IParser::_vStartTimer() {
    // Setting bit 0 marks the timer as running even when the tick's low bit is 0, at the cost of 1
    // ms of resolution.
    if (u16timeout) u16tick_start = uint16_t(ORBSYS::u32TickCount_ms | 1);
}

bool IParser::_bRestartIfDone() {
    if (u16timeout && (u16tick_start & 1)) {
        // Bit 0 is masked off, and the 16-bit subtraction wraps, so start 0xFFF1 (0xFFF0) and now
        // 0x0010 give 32 ms.
        uint16_t elapsed = uint16_t(uint16_t(ORBSYS::u32TickCount_ms) - (u16tick_start & 0xFFFE));
        if (elapsed > u16timeout) {
            // Clearing the flag makes the time-out fire only once per message.
            u16tick_start &= 0xFFFE;
            u8state = E_ORBSERCMD_IDLE;
            return true;
        }
    }
    // COMPLETE and every error code are at least 0x80, so a finished message returns to idle and
    // this byte may start the next one.
    if (u8state >= E_ORBSERCMD_COMPLETE) {
        u8state = E_ORBSERCMD_IDLE;
        return true;
    }
    return u8state == E_ORBSERCMD_IDLE;
}

} // namespace ORBSERCMD

using namespace ORBSERCMD;

uint8_t ORBSERCMD_Plus3_u8Parse(ORBSERCMD_Plus3_Context& ctx, uint8_t byte) {
    const uint32_t now = ORBSYS::u32TickCount_ms;
    const uint32_t since = now - ctx.u32tick_last;
    // Only gaps strictly between 200 and 1000 ms count.
    const bool between = since > 200 && since < 1000;

    // After a result (0x80 or more), the next byte starts again from state 0; b_toggled keeps the
    // mode across sequences.
    if (ctx.u8state >= 0x80) ctx.u8state = 0;
    switch (ctx.u8state) {
    case 0:
        if (byte == '+') {
            ctx.u8state = 1;
            ctx.u32tick_last = now;
        }
        break;
    case 1:
        if (byte == '+' && between) {
            ctx.u8state = 2;
            ctx.u32tick_last = now;
        } else {
            ctx.u8state = E_ORBSERCMD_ERROR;
        }
        break;
    default:
        if (byte == '+' && between) {
            ctx.u32tick_last = now;
            ctx.b_toggled = !ctx.b_toggled;
            if (ctx.b_toggled) {
                ctx.u32tick_on = now;
                ctx.u8state = E_ORBSERCMD_PLUS3_ON;
            } else {
                ctx.u8state = E_ORBSERCMD_PLUS3_OFF;
            }
        } else {
            ctx.u8state = E_ORBSERCMD_ERROR;
        }
        break;
    }
    return ctx.u8state;
}
