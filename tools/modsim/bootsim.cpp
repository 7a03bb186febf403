/*
 * Simulates the module's boot loader. handle() counts the request and has answer() build the
 * normal response from the flash vector and MAC. It then lets apply_fault() swallow, corrupt or
 * delay that response, and only after that applies a speed change. Frames are a length byte, a
 * type, a payload and a checksum byte chosen so the XOR over the whole frame is zero. FrameScanner
 * cuts such frames out of a byte stream, either back to back or hidden among other traffic.
 * BootFault::parse turns a "kind[:type[:skip]]" text into a fault setting.
 */
#include "tools/modsim/bootsim.h"

#include "util/checksum.h"

#include <cstring>

namespace ORBSIM {

namespace {
// Little-endian: bytes 70 15 00 01 give 0x01001570.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Sets the last byte to the XOR of all bytes before it, so the whole frame XORs to zero; any edit
// of a frame must be followed by this.
void refresh_checksum(std::vector<uint8_t>& f) {
    if (f.size() >= 2) f.back() = ORBUTILS::XOR_u8Calc(f.data(), f.size() - 1);
}
} // namespace

bool BootFault::parse(const std::string& text, BootFault& out) {
    static const struct {
        const char* name;
        Kind kind;
    } names[] = {
        {"none", NONE},
        {"no-reply", NO_REPLY},
        {"bad-checksum", BAD_CHECKSUM},
        {"wrong-type", WRONG_TYPE},
        {"bad-status", BAD_STATUS},
        {"corrupt-verify", CORRUPT_VERIFY},
        {"length0", LENGTH0},
        {"length1", LENGTH1},
        {"late", LATE},
    };
    // Filling a local and copying it to out only at the end leaves out untouched on every failure;
    // repeat and late_ms keep their defaults.
    BootFault f;
    std::string rest = text;
    // Without a ':' find returns npos and the whole text is the name.
    std::string name = rest.substr(0, rest.find(':'));
    bool found = false;
    for (auto& n : names)
        if (name == n.name) {
            f.kind = n.kind;
            found = true;
        }
    if (!found) return false;
    try {
        size_t p = rest.find(':');
        if (p != std::string::npos) {
            rest = rest.substr(p + 1);
            size_t q = rest.find(':');
            // For "no-reply:0b:3" rest is "0b:3", giving on_type 0x0B and skip 3; an empty or
            // non-numeric field makes stoul throw, which becomes false below.
            f.on_type = uint8_t(std::stoul(rest.substr(0, q), nullptr, 16));
            if (q != std::string::npos) f.skip = uint32_t(std::stoul(rest.substr(q + 1)));
        }
    } catch (...) {
        return false;
    }
    out = f;
    return true;
}

// The flash starts fully erased, every byte 0xFF.
BootLoaderSim::BootLoaderSim(uint32_t id, const uint8_t (&m)[8]) : chip_id(id), flash(FLASH_SIZE, 0xFF) {
    std::memcpy(mac, m, 8);
}

bool BootLoaderSim::known_request_type(uint8_t t) {
    switch (t) {
    case 0x07:
    case 0x09:
    case 0x0B:
    case 0x1F:
    case 0x25:
    case 0x27:
    case 0x2C:
    case 0x32:
        return true;
    default:
        return false;
    }
}

std::vector<uint8_t> BootLoaderSim::make_frame(uint8_t type, const uint8_t* payload, size_t n) {
    std::vector<uint8_t> f;
    f.reserve(n + 3);
    // The length byte counts every byte after itself: a 1-byte payload gives 3 (type, payload,
    // checksum), 4 bytes in all.
    f.push_back(uint8_t(n + 2));
    f.push_back(type);
    f.insert(f.end(), payload, payload + n);
    // Placeholder, overwritten by refresh_checksum.
    f.push_back(0);
    refresh_checksum(f);
    return f;
}

std::vector<uint8_t> BootLoaderSim::handle(const uint8_t* f, size_t n) {
    ++requests;
    // Cleared per request so only a LATE hit on this request leaves a delay set.
    late_ms = 0;
    int new_baud = 0;
    std::vector<uint8_t> resp = answer(f, n, new_baud);
    apply_fault(f[1], resp);
    // Applied after the response is built and faulted, so the reply goes out at the old speed, and
    // the speed changes even if NO_REPLY swallowed it.
    if (new_baud) baud = new_baud;
    return resp;
}

std::vector<uint8_t> BootLoaderSim::answer(const uint8_t* f, size_t n, int& new_baud) {
    // The response type is the request type + 1; its first payload byte is the status, 0 for
    // success and 1 for bad arguments.
    const uint8_t type = f[1];
    const uint8_t* pl = f + 2;
    const size_t pn = n - 3;
    std::vector<uint8_t> out = {0}; // status, then data
    auto reply = [&] { return make_frame(uint8_t(type + 1), out.data(), out.size()); };

    switch (type) {
    case 0x27: // speed change: divisor of 1 Mbaud
        if (pn < 1 || pl[0] == 0) {
            out[0] = 1;
        } else {
            // Divisor 1 gives 1000000 baud, 26 gives 38461.
            new_baud = 1000000 / pl[0];
        }
        return reply();
    case 0x25: // flash identity
        out.push_back(0xCC);
        out.push_back(0xEE);
        return reply();
    case 0x2C: // flash selection: only the internal flash exists here
        out[0] = (pn >= 1 && pl[0] == 0x08) ? 0 : 1;
        return reply();
    case 0x32:
        out.push_back(uint8_t(chip_id >> 24));
        out.push_back(uint8_t(chip_id >> 16));
        out.push_back(uint8_t(chip_id >> 8));
        out.push_back(uint8_t(chip_id));
        return reply();
    case 0x1F: { // memory read: the factory MAC sits at MAC_ADDRESS, the rest reads 0xFF
        if (pn < 6) {
            out[0] = 1;
            return reply();
        }
        // For address MAC_ADDRESS - 2 and length 4 the data is FF FF mac[0] mac[1].
        uint32_t addr = le32(pl);
        uint32_t len = uint32_t(pl[4]) | uint32_t(pl[5]) << 8;
        if (len > 128) len = 128;
        for (uint32_t i = 0; i < len; ++i) {
            uint32_t a = addr + i;
            out.push_back(a >= MAC_ADDRESS && a < MAC_ADDRESS + 8 ? mac[a - MAC_ADDRESS] : 0xFF);
        }
        return reply();
    }
    case 0x07:
        // Erasing is the only way bits go back to 1.
        std::memset(flash.data(), 0xFF, flash.size());
        return reply();
    case 0x09: { // flash can only clear bits: writing over unerased data shows on verify
        if (pn < 4) {
            out[0] = 1;
            return reply();
        }
        uint32_t addr = le32(pl);
        size_t dn = pn - 4;
        // Comparing against FLASH_SIZE - addr cannot wrap around; address FLASH_SIZE - 2 with 3
        // data bytes is refused.
        if (addr > FLASH_SIZE || dn > FLASH_SIZE - addr) {
            out[0] = 1;
            return reply();
        }
        for (size_t i = 0; i < dn; ++i)
            flash[addr + i] &= pl[4 + i];
        return reply();
    }
    case 0x0B: {
        if (pn < 5) {
            out[0] = 1;
            return reply();
        }
        uint32_t addr = le32(pl);
        uint32_t len = pl[4];
        // The length is one byte, or two bytes little-endian when the payload has a sixth byte.
        if (pn >= 6) len |= uint32_t(pl[5]) << 8;
        if (len > 128 || addr > FLASH_SIZE || len > FLASH_SIZE - addr) {
            out[0] = 1;
            return reply();
        }
        out.resize(1 + len);
        std::memcpy(out.data() + 1, flash.data() + addr, len);
        return reply();
    }
    default:
        out[0] = 0xFF; // not supported
        return reply();
    }
}

void BootLoaderSim::apply_fault(uint8_t req_type, std::vector<uint8_t>& resp) {
    // Without repeat, a fault hits once and then never again.
    if (fault.kind == BootFault::NONE || (fault_spent_ && !fault.repeat)) return;
    if (fault.on_type != 0 && fault.on_type != req_type) return;
    // Only requests of the matching type are counted: with skip 3 the fourth matching request is
    // hit.
    if (fault_matches_++ < fault.skip) return;
    fault_spent_ = true;
    switch (fault.kind) {
    case BootFault::NONE:
        break;
    case BootFault::NO_REPLY:
        resp.clear();
        break;
    case BootFault::BAD_CHECKSUM:
        // Only the checksum byte changes, so the frame fails its XOR check.
        resp.back() ^= 0x5A;
        break;
    case BootFault::WRONG_TYPE:
        // The checksum is recomputed, so this is a valid frame of an unexpected type.
        resp[1] = uint8_t(resp[1] + 0x10);
        refresh_checksum(resp);
        break;
    case BootFault::BAD_STATUS:
        if (resp.size() > 3) resp[2] = 1;
        refresh_checksum(resp);
        break;
    case BootFault::CORRUPT_VERIFY:
        // resp[3] is the first data byte after the status; answers without data stay unchanged.
        if (resp.size() > 4) resp[3] ^= 0xFF;
        refresh_checksum(resp);
        break;
    case BootFault::LENGTH0:
        // The whole response becomes the single byte.
        resp.assign(1, 0);
        break;
    case BootFault::LENGTH1:
        resp.assign(1, 1);
        break;
    case BootFault::LATE:
        // The response stays as it is; late_ms tells the caller how much later to send it.
        late_ms = fault.late_ms;
        break;
    }
}

bool FrameScanner::push(uint8_t c, bool anchored) {
    if (anchored) {
        // A byte below 2 cannot start a frame, so it is skipped.
        if (win_.empty() && c < 2) return false; // not a length: wait for one
        win_.push_back(c);
        // Wait until the length byte and the L bytes it announces are in; a bad frame is then
        // dropped whole and the next byte is taken as a new length.
        if (win_.size() < size_t(win_[0]) + 1) return false;
        bool ok =
            ORBUTILS::XOR_u8Calc(win_.data(), win_.size()) == 0 && BootLoaderSim::known_request_type(win_[1]);
        if (ok) frame_ = win_;
        clear();
        return ok;
    }
    if (win_.size() >= 260) { // no frame is that long: keep the tail only
        win_.erase(win_.begin(), win_.begin() + 130);
        // Rebuilt because the indices of px_ shifted with the erase.
        px_.assign(1, 0);
        for (uint8_t b : win_)
            px_.push_back(px_.back() ^ b);
    }
    win_.push_back(c);
    px_.push_back(px_.back() ^ c);
    const size_t end = win_.size();
    // A frame ends here if some earlier byte is its length byte and the XOR of the bytes
    // from it up to the last one equals the last one (XOR over the whole frame is 0).
    for (size_t i = 0; i + 3 <= end; ++i) {
        // Byte i is a candidate start only if it equals the number of bytes after it: with end 10,
        // win_[6] must be 3.
        if (size_t(win_[i]) + 1 != end - i || win_[i] < 2) continue;
        // px_[end] ^ px_[i] is the XOR of win_[i..end-1]; a frame must give 0.
        if ((px_[end] ^ px_[i]) != 0) continue;
        if (!BootLoaderSim::known_request_type(win_[i + 1])) continue;
        // The lowest matching i wins; the bytes before it are discarded with the window.
        frame_.assign(win_.begin() + long(i), win_.end());
        clear();
        return true;
    }
    return false;
}

} // namespace ORBSIM
