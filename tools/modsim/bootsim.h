// The module's serial boot loader as the workbench expects it: request frames in,
// response frames out, over a simulated 512 KiB flash. No I/O here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ORBSIM {

struct BootFault {
    enum Kind : uint8_t {
        NONE,
        NO_REPLY,       // the request is swallowed
        BAD_CHECKSUM,   // the checksum byte is wrong
        WRONG_TYPE,     // a good frame of another type
        BAD_STATUS,     // status byte 1
        CORRUPT_VERIFY, // a flash read answers one byte wrong
        LENGTH0,        // a lone length byte 0
        LENGTH1,        // a lone length byte 1
        LATE,           // the answer comes late_ms after its time
    };
    Kind kind = NONE;
    uint8_t on_type = 0; // request type it hits; 0 = any
    uint32_t skip = 0;   // matching requests answered normally first
    bool repeat = false; // keep hitting after the first time
    uint32_t late_ms = 1500;

    // "kind[:type[:skip]]", type in hex (e.g. "no-reply:0b:3"). False on a bad text.
    static bool parse(const std::string& text, BootFault& out);
};

class BootLoaderSim {
  public:
    static constexpr uint32_t FLASH_SIZE = 512 * 1024;
    static constexpr uint32_t MAC_ADDRESS = 0x01001570;
    static constexpr int START_BAUD = 38400;

    uint32_t chip_id;
    uint8_t mac[8];
    BootFault fault;
    std::vector<uint8_t> flash;
    int baud = START_BAUD; // the speed the boot loader listens and answers at
    uint32_t requests = 0;
    uint32_t late_ms = 0; // how much later than its wire time the last answer is due

    BootLoaderSim(uint32_t chip_id, const uint8_t (&mac)[8]);

    // A complete request frame (length byte .. checksum) -> the response bytes (may be empty).
    // A speed change takes effect after its response, as on the chip.
    std::vector<uint8_t> handle(const uint8_t* frame, size_t n);

    // Back to power-on state of the boot loader (the flash is kept).
    void restart() { baud = START_BAUD; }

    static bool known_request_type(uint8_t type);
    static std::vector<uint8_t> make_frame(uint8_t type, const uint8_t* payload, size_t n);

  private:
    uint32_t fault_matches_ = 0;
    bool fault_spent_ = false;
    std::vector<uint8_t> answer(const uint8_t* f, size_t n, int& new_baud);
    void apply_fault(uint8_t req_type, std::vector<uint8_t>& resp);
};

// Finds request frames: a length byte L >= 2 and L more bytes ending in their XOR, with a
// known request type. Anchored (the boot loader running), frames follow each other and a
// bad one is dropped whole; unanchored (the application running), a frame may start
// anywhere among other traffic.
class FrameScanner {
  public:
    // Returns true when `c` completed a frame; it is then in frame().
    bool push(uint8_t c, bool anchored);
    const std::vector<uint8_t>& frame() const { return frame_; }
    size_t pending() const { return win_.size(); }
    void clear() {
        win_.clear();
        px_.assign(1, 0);
    }

  private:
    std::vector<uint8_t> win_;
    std::vector<uint8_t> px_ = {0}; // prefix XOR: px_[i] = XOR of win_[0..i-1]
    std::vector<uint8_t> frame_;
};

} // namespace ORBSIM
