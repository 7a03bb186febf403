/*
 * Turns terminal input into commands one byte per call, and writes attribute words back out as SGR
 * sequences. feed() waits for ESC, start() resets the sequence, '[' enters CSI, digits collect
 * into params through ST_NUM, and any other byte ends the sequence with cmd looked up from
 * u8cmdtbl. After feed() returns true the state is left as it was, so the caller ends the sequence
 * with end() or start().
 */
#include "term/escseq.h"

#include "term/console.h"

namespace ORBTERM {

const U8CMDTBL u8cmdtbl[11] = {
    {'A', ESC_CMD_CUU}, {'B', ESC_CMD_CUD}, {'C', ESC_CMD_CUF},  {'D', ESC_CMD_CUB},
    {'H', ESC_CMD_CUP}, {'f', ESC_CMD_CUP}, {'J', ESC_CMD_ED},   {'K', ESC_CMD_EL},
    {'G', ESC_CMD_CHA}, {'m', ESC_CMD_SGR}, {'h', ESC_CMD_FONT},
};

namespace {
// Skips the font entry, so 'h' in a plain CSI gives ESC_CMD_NONE, as an unknown final does.
uint8_t lookup_final(uint8_t b) {
    for (const auto& e : u8cmdtbl)
        if (e.ch == b && e.cmd != ESC_CMD_FONT) return e.cmd;
    return ESC_CMD_NONE;
}
bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
} // namespace

void EscSeq::start() {
    buf[0] = 0x1B;
    buf_len = 1;
    final_ch = 0;
    param_count = 0;
    for (auto& p : params)
        p = 0;
    cur_param = 0xFF;
    cmd = ESC_CMD_NONE;
    state = ST_ESC;
}

bool EscSeq::feed(uint8_t b) {
    switch (state) {
    case ST_IDLE:
        if (b == 0x1B) start();
        return false;
    case ST_ESC:
        if (b == '[') {
            if (buf_len < sizeof(buf)) buf[buf_len++] = b;
            state = ST_CSI;
        } else {
            // Any byte but '[' drops the sequence, that byte included, so a second ESC here does
            // not begin a new one.
            state = ST_IDLE;
        }
        return false;
    case ST_NUM:
        if (is_digit(b)) {
            if (cur_param != 0xFF) {
                // A digit that would pass 255 is ignored and the digits before it stay: "300"
                // leaves 30.
                unsigned v = params[cur_param] * 10u + unsigned(b - '0');
                if (v <= 255) params[cur_param] = uint8_t(v); // saturates by standing still
            }
            return false;
        }
        // The first non-digit goes back to the state the number began in and is handled there.
        state = ret_state;
        return feed(b);
    case ST_CSI:
    case ST_CSI_EQ:
        if (is_digit(b)) {
            // Each run of digits opens the next parameter; past MAX_PARAMS its digits are dropped.
            // Empty fields open none, so ESC [ ; 5 H gives param(0) = 5.
            cur_param = param_count < MAX_PARAMS ? param_count++ : 0xFF;
            if (cur_param != 0xFF) params[cur_param] = uint8_t(b - '0');
            ret_state = state;
            state = ST_NUM;
            return false;
        }
        if (b == ';') return false;
        if (state == ST_CSI && b == '=') {
            state = ST_CSI_EQ;
            return false;
        }
        // Any other byte ends the sequence and feed() returns true even when no command matches:
        // ESC [ 1 2 ; 3 4 H gives params 12 and 34 and ESC_CMD_CUP.
        final_ch = b;
        if (state == ST_CSI)
            cmd = lookup_final(b);
        else
            cmd = (b == 'h' && param_count > 0) ? ESC_CMD_FONT : ESC_CMD_NONE;
        return true;
    default:
        state = ST_IDLE;
        return false;
    }
}

ORB::IStreamOut& TermAttr::operator()(ORB::IStreamOut& out) const {
    out('\x1b');
    out('[');
    if (attr_ == 0) {
        out('0');
        return out('m');
    }
    bool first = true;
    auto item = [&](char a, int b = -1) {
        if (!first) out(';');
        first = false;
        out(a);
        if (b >= 0) out(char('0' + b));
    };
    if (attr_ & ATTR_BOLD) item('1');
    if (attr_ & ATTR_REVERSE) item('7');
    if (attr_ & ATTR_UNDERLINE) item('4');
    // The foreground colour is the low three bits and the background bits 4 to 6, so bold with
    // foreground 2 writes ESC [ 1 ; 3 2 m.
    if (attr_ & ATTR_FG) item('3', attr_ & 7);
    if (attr_ & ATTR_BG) item('4', (attr_ >> 4) & 7);
    return out('m');
}

} // namespace ORBTERM
