/*
 * Runs the boot loader conversation with the module over a serial link. IOrbBlProtocol frames each
 * request as length, type, payload and an XOR checksum, then collects the reply byte by byte.
 * OrbProg walks a NONE-terminated list of steps over that link. begin() connects and sends the
 * first step's request (phase 0). Each received byte then goes to process_input(), which hands a
 * complete, valid reply to the step's body as phase 1; a body result of 1 moves to the next step.
 * Writing and verifying loop inside one step through phase 2 until block_count blocks are done,
 * reading the image from the file given to set_file().
 */
#include "firmware/firmprog.h"

#include "firmware/file.h"
#include "util/checksum.h"
#include "util/systime.h"

#include <cstring>

namespace ORB {

const char* state_name(E_ST_ORBBLP st) {
    switch (st) {
    case E_ST_ORBBLP::NONE:
        return "NONE";
    case E_ST_ORBBLP::CONNECT:
        return "CONNECT";
    case E_ST_ORBBLP::IDENTIFY_FLASH:
        return "IDENTIFY_FLASH";
    case E_ST_ORBBLP::SELECT_FLASH:
        return "SELECT_FLASH";
    case E_ST_ORBBLP::READ_CHIPID:
        return "READ_CHIPID";
    case E_ST_ORBBLP::READ_MAC_CUSTOM:
        return "READ_MAC_CUSTOM";
    case E_ST_ORBBLP::ERASE_FLASH:
        return "ERASE_FLASH";
    case E_ST_ORBBLP::WRITE_FLASH:
        return "WRITE_FLASH";
    case E_ST_ORBBLP::VERIFY_FLASH:
        return "VERIFY_FLASH";
    case E_ST_ORBBLP::FINISH:
        return "FINISH";
    case E_ST_ORBBLP::FINISH_ERROR:
        return "FINISH_ERROR";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// ---- the link: frames ----

void IOrbBlProtocol::start_request() {
    // Any earlier frame is cut back to two bytes, and a fresh buffer is padded to two, so the
    // payload always starts at index 2.
    if (tx.size() > 2) tx.redim(2);
    while (tx.size() < 2)
        tx.push_back(0);
}

bool IOrbBlProtocol::request_body(int8_t type, uint8_t expected) {
    // The length byte counts itself, the type and the payload, but not the checksum appended next;
    // one payload byte gives length 3 and a 4-byte frame.
    tx[0] = uint8_t(tx.size());
    tx[1] = uint8_t(type);
    tx.push_back(ORBUTILS::XOR_u8Calc(tx.data(), tx.size()));
    serial_write(reinterpret_cast<const char*>(tx.data()), int(tx.size()));
    sent_at_ms = ORBSYS::u32GetTick_ms();
    // With expected 0 no reply is awaited, so the receive state and buffer from before are left
    // untouched.
    if (expected != 0) {
        expected_type = expected;
        rx.clear();
        rx_status = RX_WAITING;
    }
    return true;
}

bool IOrbBlProtocol::receive(int c) {
    if (rx_status != RX_WAITING) return false;
    if (c < 0) {
        // The unsigned difference stays correct across a wrap of the millisecond tick; negative
        // values other than -1 are ignored.
        if (c == -1 && uint32_t(ORBSYS::u32GetTick_ms() - sent_at_ms) > timeout_ms) {
            rx_status = RX_ERROR;
            return true;
        }
        return false;
    }
    // A first byte of 0 or 1 is a length too short to cover the length and type bytes, so the
    // frame is refused at once.
    if (rx.empty() && (c == 0 || c == 1)) {
        rx_status = RX_ERROR;
        return true;
    }
    // Bytes past FRAME_CAPACITY are dropped; with a length byte of at most 255 a complete frame
    // needs at most 256 bytes, so it still fits.
    if (rx.size() < FRAME_CAPACITY) rx.push_back(uint8_t(c));
    uint32_t len = rx[0];
    if (rx.size() != len + 1) return false;
    // The checksum is the XOR of the first len bytes and sits at index len, mirroring
    // request_body().
    if (ORBUTILS::XOR_u8Calc(rx.data(), len) != rx[len])
        rx_status = RX_CHECKSUM_ERROR;
    else if (rx[1] != expected_type)
        rx_status = RX_TYPE_MISMATCH;
    else
        rx_status = RX_DONE;
    return true;
}

// ---- derived values ----

int model_from_chip_id(uint32_t id) {
    // Only the low 16 bits are compared; any other value gives 0, the unknown model.
    switch (id & 0xFFFF) {
    case 0x8686:
        return 1;
    case 0xB686:
        return 2;
    default:
        return 0;
    }
}

uint32_t serial_id_from_mac(const uint8_t m[8]) {
    // Bit 31 is always set, and only the low nibble of byte 4 is used; bytes 4-7 of 0x12 0x34 0x56
    // 0x78 give 0x82345678.
    return 0x80000000u | uint32_t(m[4] & 0x0F) << 24 | uint32_t(m[5]) << 16 | uint32_t(m[6]) << 8 |
           uint32_t(m[7]);
}

// ---- the state machine ----

const E_ST_ORBBLP OrbProg::BL_PROTOCOL_GET_MODULE_INFO[] = {
    E_ST_ORBBLP::CONNECT,     E_ST_ORBBLP::IDENTIFY_FLASH,  E_ST_ORBBLP::SELECT_FLASH,
    E_ST_ORBBLP::READ_CHIPID, E_ST_ORBBLP::READ_MAC_CUSTOM, E_ST_ORBBLP::NONE,
};
const E_ST_ORBBLP OrbProg::BL_PROTOCOL_ERASE_AND_WRITE[] = {
    E_ST_ORBBLP::CONNECT,     E_ST_ORBBLP::IDENTIFY_FLASH, E_ST_ORBBLP::SELECT_FLASH,
    E_ST_ORBBLP::ERASE_FLASH, E_ST_ORBBLP::WRITE_FLASH,    E_ST_ORBBLP::VERIFY_FLASH,
    E_ST_ORBBLP::NONE,
};

static bool list_needs_file(const E_ST_ORBBLP* list) {
    // Stops at the NONE terminator; a null list needs no file.
    for (; list && *list != E_ST_ORBBLP::NONE; ++list)
        if (*list == E_ST_ORBBLP::WRITE_FLASH || *list == E_ST_ORBBLP::VERIFY_FLASH) return true;
    return false;
}

bool OrbProg::begin(const E_ST_ORBBLP* list) {
    // A run over the blocks with no block to send would divide by zero in the progress;
    // refuse it, and a missing list, before anything reaches the module.
    if (!protocol || !list || (list_needs_file(list) && block_count == 0)) {
        state = E_ST_ORBBLP::FINISH_ERROR;
        state_list = nullptr;
        busy = false;
        return false;
    }
    state_list = list;
    protocol->begin();
    if (!protocol->connect()) {
        error_state();
        return false;
    }
    // next_state() has already sent the first request; a step that fails while sending leaves
    // FINISH_ERROR.
    if (next_state() == int(E_ST_ORBBLP::FINISH_ERROR)) return false;
    busy = state != E_ST_ORBBLP::FINISH; // an empty list has nothing to wait for
    return true;
}

int OrbProg::next_state() {
    if (!state_list) {
        state = E_ST_ORBBLP::FINISH_ERROR;
    } else if (*state_list == E_ST_ORBBLP::NONE) {
        state = E_ST_ORBBLP::FINISH;
        state_list = nullptr;
    } else {
        state = *state_list++;
        // Phase 0 makes the new step send its request.
        process_body(0);
    }
    return int(state);
}

bool OrbProg::process_input(int c) {
    if (!protocol || !protocol->receive(c)) return false;
    if (protocol->rx_status == IOrbBlProtocol::RX_DONE) {
        // A body returns 1 when its step is complete, 2 when it has sent the next block and waits
        // again, and 0 when the step failed.
        switch (process_body(1)) {
        case 1:
            next_state();
            if (state == E_ST_ORBBLP::FINISH || state == E_ST_ORBBLP::FINISH_ERROR) {
                busy = false;
                return true;
            }
            return false;
        case 2:
            return false;
        default:
            break;
        }
    }
    // Reached for a refused reply, a time-out, a checksum or type mismatch, or a body result of 0;
    // true tells the caller the run has ended.
    error_state();
    busy = false;
    return true;
}

void OrbProg::error_state() {
    state = E_ST_ORBBLP::FINISH_ERROR;
    state_list = nullptr;
    if (protocol) {
        protocol->change_baud(protocol->baud_normal);
        protocol->reset_module();
    }
}

void OrbProg::abort() {
    error_state();
    busy = false;
    state_list = nullptr;
}

uint32_t OrbProg::progress(uint32_t done) const {
    if (block_count == 0) return 0;
    // Half a step ahead so the bar moves on the first block; never past 100 %.
    uint32_t p = (done * 1024 + 512) / block_count;
    return p > 1024 ? 1024 : p;
}

void OrbProg::callback(int phase, APIRET result, ORBUTILS::SimpleBuffer<uint8_t>& frame) {
    if (cb_func) cb_func(state, phase, result, frame, cb_obj);
}

int OrbProg::reject_with_callback() {
    // The failing step is kept so the callback reports that step and not FINISH_ERROR.
    E_ST_ORBBLP step = state; // error_state() replaces it
    error_state();
    if (cb_func) cb_func(step, 1, ORB_APIRET_FAIL, protocol->rx, cb_obj);
    return 0;
}

int OrbProg::process_body(int phase) {
    if (!protocol) return 0;
    switch (state) {
    case E_ST_ORBBLP::CONNECT:
        return body_connect(phase);
    case E_ST_ORBBLP::IDENTIFY_FLASH:
        return body_identify_flash(phase);
    case E_ST_ORBBLP::SELECT_FLASH:
        return body_select_flash(phase);
    case E_ST_ORBBLP::READ_CHIPID:
        return body_read_chipid(phase);
    case E_ST_ORBBLP::READ_MAC_CUSTOM:
        return body_read_mac(phase);
    case E_ST_ORBBLP::ERASE_FLASH:
        return body_erase_flash(phase);
    case E_ST_ORBBLP::WRITE_FLASH:
        return body_write_flash(phase);
    case E_ST_ORBBLP::VERIFY_FLASH:
        return body_verify_flash(phase);
    default:
        return 0;
    }
}

namespace {
// A request of fixed payload: build, send, report phase 0.
template <size_t N> void send_simple(IOrbBlProtocol& p, uint8_t type, const uint8_t (&payload)[N]) {
    p.start_request();
    for (uint8_t b : payload)
        p.tx.push_back(b);
    p.request_body(int8_t(type), uint8_t(type + 1));
}
void send_empty(IOrbBlProtocol& p, uint8_t type) {
    p.start_request();
    p.request_body(int8_t(type), uint8_t(type + 1));
}
// min_len keeps the read of rx[2], the status byte, inside the frame; status 0 means success.
bool status_ok(const IOrbBlProtocol& p, uint32_t min_len) { return p.rx.size() >= min_len && p.rx[2] == 0; }
// 1 Mbaud divided by a whole number; 500000 baud (divisor 2) for anything out of range.
uint8_t connect_divisor(int baud) {
    // 500000 gives divisor 2 and 115200 gives 8; anything below about 3922 baud gives more than
    // 255 and is capped there.
    if (baud <= 0 || baud > 1000000) return 2;
    int d = 1000000 / baud;
    return uint8_t(d < 1 ? 1 : d > 255 ? 255 : d);
}
} // namespace

int OrbProg::body_connect(int phase) {
    if (phase == 0) {
        const uint8_t pl[] = {connect_divisor(boot_baud)};
        send_simple(*protocol, BLMSG::CHANGE_BAUD, pl);
        callback(0, ORB_APIRET_SUCCESS, protocol->tx);
        return 1;
    }
    // Any response of the right type: the boot loader has switched already.
    protocol->change_baud(1000000 / connect_divisor(boot_baud));
    // A short pause after changing the port's speed, before the next request goes out.
    ORBSYS::Sleep_ms(50);
    callback(1, ORB_APIRET_SUCCESS, protocol->rx);
    return 1;
}

int OrbProg::body_identify_flash(int phase) {
    if (phase == 0) {
        send_empty(*protocol, BLMSG::IDENTIFY_FLASH);
        callback(0, ORB_APIRET_SUCCESS, protocol->tx);
        return 1;
    }
    // Bytes 3 and 4 are the manufacturer and device codes; the frame must hold both
    // before its checksum byte.
    auto& rx = protocol->rx;
    if (!status_ok(*protocol, 6) || rx[3] != 0xCC || rx[4] != 0xEE) return reject_with_callback();
    callback(1, ORB_APIRET_SUCCESS, rx);
    return 1;
}

int OrbProg::body_select_flash(int phase) {
    if (phase == 0) {
        static const uint8_t pl[] = {0x08};
        send_simple(*protocol, BLMSG::SELECT_FLASH, pl);
        callback(0, ORB_APIRET_SUCCESS, protocol->tx);
        return 1;
    }
    if (!status_ok(*protocol, 3)) return reject_with_callback();
    callback(1, ORB_APIRET_SUCCESS, protocol->rx);
    return 1;
}

int OrbProg::body_read_chipid(int phase) {
    if (phase == 0) {
        send_empty(*protocol, BLMSG::READ_CHIPID);
        callback(0, ORB_APIRET_SUCCESS, protocol->tx);
        return 1;
    }
    // The id is bytes 3-6, so the frame needs 8 bytes with its checksum.
    auto& rx = protocol->rx;
    if (rx.size() < 8) return reject_with_callback();
    chip_id = uint32_t(rx[3]) << 24 | uint32_t(rx[4]) << 16 | uint32_t(rx[5]) << 8 | rx[6];
    model = 0;
    model = model_from_chip_id(chip_id);
    callback(1, ORB_APIRET_SUCCESS, rx);
    return 1;
}

int OrbProg::body_read_mac(int phase) {
    if (phase == 0) {
        static const uint8_t pl[] = {0x70, 0x15, 0x00, 0x01, 0x08, 0x00};
        send_simple(*protocol, BLMSG::READ_RAM, pl);
        callback(0, ORB_APIRET_SUCCESS, protocol->tx);
        return 1;
    }
    // Eight MAC bytes from byte 3 on, then the checksum: 12 bytes at least.
    auto& rx = protocol->rx;
    if (!status_ok(*protocol, 12)) return reject_with_callback();
    for (int i = 0; i < 8; ++i)
        mac[i] = rx[3 + i];
    serial_id = serial_id_from_mac(mac);
    callback(1, ORB_APIRET_SUCCESS, rx);
    return 1;
}

int OrbProg::body_erase_flash(int phase) {
    if (phase == 0) {
        send_empty(*protocol, BLMSG::ERASE_FLASH);
        callback(0, ORB_APIRET_SUCCESS, protocol->tx);
        return 1;
    }
    if (!status_ok(*protocol, 3)) return reject_with_callback();
    callback(1, ORB_APIRET_SUCCESS, protocol->rx);
    return 1;
}

void OrbProg::send_block_request(uint8_t type) {
    auto& p = *protocol;
    // The address is the block's offset in the image, sent least significant byte first.
    uint32_t addr = uint32_t(block_index) * BLOCK_SIZE;
    p.start_request();
    p.tx.push_back(uint8_t(addr));
    p.tx.push_back(uint8_t(addr >> 8));
    p.tx.push_back(uint8_t(addr >> 16));
    p.tx.push_back(uint8_t(addr >> 24));
    if (type == BLMSG::WRITE_FLASH) {
        for (uint8_t b : block_buffer)
            p.tx.push_back(b);
    } else {
        // A read request carries the number of bytes wanted, one block.
        p.tx.push_back(uint8_t(BLOCK_SIZE));
    }
    p.request_body(int8_t(type), uint8_t(type + 1));
}

int OrbProg::body_write_flash(int phase) {
    if (phase == 0) block_index = 0;
    // Phase 0 starts at block 0 and reports the request; phase 2 sends the next block without a
    // phase-0 callback.
    if (phase == 0 || phase == 2) {
        if (!load_block()) {
            error_state();
            return 0;
        }
        send_block_request(BLMSG::WRITE_FLASH);
        if (phase == 0) callback(0, ORB_APIRET_SUCCESS, protocol->tx);
        return 1;
    }
    if (!status_ok(*protocol, 3)) {
        error_state();
        return 0;
    }
    ++block_index;
    callback(1, ORB_APIRET_SUCCESS_W_VALUE(progress(block_index)), protocol->rx);
    // process_body(2) returns 1 once the next block has gone out, so the run keeps waiting; if the
    // block cannot be loaded it returns 0 and the run ends.
    if (block_index < block_count) return process_body(2) ? 2 : 0;
    return 1;
}

int OrbProg::body_verify_flash(int phase) {
    if (phase == 0) block_index = 0;
    if (phase == 0 || phase == 2) {
        send_block_request(BLMSG::READ_FLASH);
        if (phase == 0) callback(0, ORB_APIRET_SUCCESS, protocol->tx);
        return 1;
    }
    auto& rx = protocol->rx;
    // A read reply must be exactly the length, type and status bytes, one block, and the checksum:
    // 132 bytes.
    if (rx.size() != 3 + BLOCK_SIZE + 1 || rx[2] != 0) {
        error_state();
        return 0;
    }
    if (!load_block()) {
        error_state();
        return 0;
    }
    uint32_t done = uint32_t(block_index) * BLOCK_SIZE;
    // Only the image bytes of a block are compared, not the 0xFF fill: with a 300-byte image,
    // block 2 compares 300 - 256 = 44 bytes.
    uint32_t n = firmware_size > done ? firmware_size - done : 0;
    if (n > BLOCK_SIZE) n = BLOCK_SIZE;
    for (uint32_t i = 0; i < n; ++i)
        if (rx[3 + i] != block_buffer[i]) return 0; // process_input() ends the run
    ++block_index;
    callback(1, ORB_APIRET_SUCCESS_W_VALUE(progress(block_index)), rx);
    if (block_index < block_count) return process_body(2) ? 2 : 0;
    return 1;
}

// ---- file access (the writing screen owns the file) ----

bool OrbProg::set_file(const std::shared_ptr<OrbFile>& f) {
    file.reset();
    firmware_size = 0;
    block_count = 0;
    if (!f || f->file_size <= HEADER_SIZE) return false;
    file = f;
    firmware_size = f->file_size - HEADER_SIZE;
    // A 300-byte image gives 300 / 128 + 1 = 3 blocks.
    block_count = uint16_t(firmware_size / BLOCK_SIZE + 1);
    // Any header byte the read leaves untouched stays 0xFF.
    std::memset(file_header, 0xFF, sizeof file_header);
    f->read_pos = 0;
    f->read(file_header, HEADER_SIZE);
    return true;
}

bool OrbProg::load_block() {
    // The file is held weakly, so if the screen has released it, the block fails to load and the
    // step ends in error.
    auto f = file.lock();
    if (!f) return false;
    // The 4-byte header is skipped, so block 0 starts at file offset 4; read_chunk is given the
    // index of the chunk that contains this position.
    f->read_pos = uint32_t(block_index) * BLOCK_SIZE + HEADER_SIZE;
    f->read_chunk(uint16_t(f->read_pos / f->chunk_size));
    uint32_t n = f->read(block_buffer, BLOCK_SIZE);
    // Behind the image the block carries the erased-flash value, so the flash past the end
    // of the image stays as the erase left it.
    if (n < BLOCK_SIZE) std::memset(block_buffer + n, 0xFF, BLOCK_SIZE - n);
    return true;
}
} // namespace ORB
