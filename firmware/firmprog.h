// Boot loader conversation with the module's chip: frame building and checking
// (IOrbBlProtocol) and the state machine that runs a list of steps over it (OrbProg).
#pragma once
#include "util/apiret.h"
#include "util/buffer.h"

#include <cstdint>
#include <memory>

namespace ORB {

enum class E_ST_ORBBLP : int {
    NONE = 0,
    CONNECT = 1,
    IDENTIFY_FLASH = 2,
    SELECT_FLASH = 3,
    READ_CHIPID = 4,
    READ_MAC_CUSTOM = 5,
    ERASE_FLASH = 6,
    WRITE_FLASH = 7,
    VERIFY_FLASH = 8,
    FINISH = 0x81,
    FINISH_ERROR = 0x82,
};
const char* state_name(E_ST_ORBBLP st); // the label the screens print

// Message types of the boot loader; every response type is the request type + 1.
namespace BLMSG {
constexpr uint8_t WRITE_FLASH = 0x09;
constexpr uint8_t ERASE_FLASH = 0x07;
constexpr uint8_t READ_FLASH = 0x0B;
constexpr uint8_t READ_RAM = 0x1F;
constexpr uint8_t IDENTIFY_FLASH = 0x25;
constexpr uint8_t CHANGE_BAUD = 0x27;
constexpr uint8_t SELECT_FLASH = 0x2C;
constexpr uint8_t READ_CHIPID = 0x32;
} // namespace BLMSG

class IOrbBlProtocol {
  public:
    enum : uint8_t {
        RX_IDLE = 0x00,
        RX_WAITING = 0x01,
        RX_DONE = 0x81,
        RX_ERROR = 0x82,
        RX_CHECKSUM_ERROR = 0x83,
        RX_TYPE_MISMATCH = 0x84,
    };
    static constexpr uint32_t FRAME_CAPACITY = 256;

    ORBUTILS::SimpleBufferL<uint8_t, FRAME_CAPACITY> tx;
    ORBUTILS::SimpleBufferL<uint8_t, FRAME_CAPACITY> rx;
    uint32_t sent_at_ms = 0;
    uint32_t timeout_ms = 1000;
    uint8_t rx_status = RX_IDLE;
    uint8_t expected_type = 0;
    int baud_normal = 115200;
    int baud_bootloader = 38400;

    IOrbBlProtocol() = default;
    IOrbBlProtocol(const IOrbBlProtocol&) = delete;
    IOrbBlProtocol& operator=(const IOrbBlProtocol&) = delete;
    virtual ~IOrbBlProtocol() = default;

    // Cuts the tx buffer to the two placeholder bytes (length, type) before the payload.
    void start_request();
    bool request_body(int8_t type, uint8_t expected_type);
    // One received byte (0-255), or -1 to check the time-out only. True when the receive
    // status has just become final.
    bool receive(int c);

    // Set once the port runs at the boot loader speed, cleared by a reset; a reopened port
    // starts at its normal speed, so port_reopened() forgets it as well.
    bool connected = false;
    void port_reopened() { connected = false; }

    virtual void setup() = 0;
    virtual void begin() = 0;
    virtual void set_modctl_enabled(bool) = 0;
    virtual bool get_modctl_enabled() = 0;
    virtual int serial_write(const char* p, int len) = 0;
    virtual bool connect() = 0;
    virtual bool change_baud(int baud) = 0;
    virtual bool reset_module() = 0;
    virtual bool hold_reset_pin() = 0;
    virtual bool setpin(bool on) = 0;
};

class OrbFile;

class OrbProg {
  public:
    using callback_t = void (*)(E_ST_ORBBLP state, int phase, APIRET result,
                                ORBUTILS::SimpleBuffer<uint8_t>& frame, void* cb_obj);
    static constexpr uint32_t BLOCK_SIZE = 128;
    static constexpr uint32_t HEADER_SIZE = 4;
    static constexpr uint32_t MAC_ADDRESS = 0x01001570;
    static const E_ST_ORBBLP BL_PROTOCOL_GET_MODULE_INFO[];
    static const E_ST_ORBBLP BL_PROTOCOL_ERASE_AND_WRITE[];

    IOrbBlProtocol* protocol = nullptr;
    E_ST_ORBBLP state = E_ST_ORBBLP::NONE;
    const E_ST_ORBBLP* state_list = nullptr;
    bool busy = false;
    std::weak_ptr<OrbFile> file;
    uint8_t block_buffer[BLOCK_SIZE] = {};
    uint32_t firmware_size = 0;
    uint16_t block_index = 0;
    uint16_t block_count = 0;
    uint8_t file_header[HEADER_SIZE] = {0xFF, 0xFF, 0xFF, 0xFF};
    callback_t cb_func = nullptr;
    void* cb_obj = nullptr;
    uint8_t mac[8] = {};
    uint32_t serial_id = 0;
    int model = 0; // 0 unknown, 1 MAPLE, 2 CEDAR, 3/4 the same chosen by the user
    uint32_t chip_id = 0;
    // The speed asked for at CONNECT; the boot loader takes 1,000,000 / divisor baud.
    int boot_baud = 500000;

    explicit OrbProg(IOrbBlProtocol* link = nullptr) : protocol(link) {}

    // Sets file, firmware size, block count and header from an open file. Refuses a file
    // with no image behind its 4-byte header (its block count would be 0).
    bool set_file(const std::shared_ptr<OrbFile>& f);

    bool begin(const E_ST_ORBBLP* list);
    bool process_input(int c);
    // One pass of a screen: every byte waiting in `q` (a queue whose pop_front() gives -1
    // when empty), or -1 when none waits. True when the run has ended.
    template <class Q> bool process_queue(Q& q) {
        bool any = false;
        for (int c; (c = q.pop_front()) >= 0;) {
            any = true;
            if (process_input(c)) return true;
        }
        return !any && process_input(-1);
    }
    int next_state();
    int process_body(int phase);
    void error_state();
    // Ends a run that its screen abandons: back to the normal speed, the module reset,
    // nothing left busy.
    void abort();

    // Progress in 1/1024 after `blocks_done` of `block_count` blocks.
    uint32_t progress(uint32_t blocks_done) const;

  private:
    void callback(int phase, APIRET result, ORBUTILS::SimpleBuffer<uint8_t>& frame);
    int reject_with_callback();
    bool load_block();
    void send_block_request(uint8_t type);
    int body_connect(int phase);
    int body_identify_flash(int phase);
    int body_select_flash(int phase);
    int body_read_chipid(int phase);
    int body_read_mac(int phase);
    int body_erase_flash(int phase);
    int body_write_flash(int phase);
    int body_verify_flash(int phase);
};

// The program's one state machine, bound to the serial port and the module lines.
extern OrbProg orb_prog;

// Model from the low 16 bits of the chip id (0 when unknown).
int model_from_chip_id(uint32_t chip_id);
// Module serial number: the low 28 bits come from MAC bytes 4-7.
uint32_t serial_id_from_mac(const uint8_t mac[8]);
// What the screens print: progress (1/1024) in percent, rounded.
inline constexpr uint32_t progress_percent(uint32_t p1024) { return (p1024 * 100 + 50) / 1024; }

} // namespace ORB
