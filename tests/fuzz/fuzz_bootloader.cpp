// LIBS: orb_firmware orb_modsim
// Boot loader conversation on arbitrary bytes, both ends:
//  - the workbench's state machine fed arbitrary "responses" (with time passing on 0xFF
//    bytes): a run always ends FINISH or FINISH_ERROR, never reports progress above 1024
//    and never walks past its last block;
//  - the simulated boot loader fed arbitrary "requests": it answers well-formed frames only.
#include "firmware/file.h"
#include "firmware/firmprog.h"
#include "tools/modsim/bootsim.h"
#include "util/checksum.h"
#include "util/systime.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Every link operation reports success and every write reports all its bytes sent, so the state
// machine reacts only to what process_input feeds it.
class NullLink : public ORB::IOrbBlProtocol {
  public:
    void setup() override {}
    void begin() override {}
    void set_modctl_enabled(bool) override {}
    bool get_modctl_enabled() override { return false; }
    int serial_write(const char*, int len) override { return len; }
    bool connect() override { return true; }
    bool change_baud(int) override { return true; }
    bool reset_module() override { return true; }
    bool hold_reset_pin() override { return true; }
    bool setpin(bool) override { return true; }
};

// The file is built only on the first call: 4 + 128 * 2 + 10 = 270 bytes counting 0 to 255 and
// wrapping. The path is widened byte by byte into the wide buffer that open takes, then unlinked.
// Every run shares the one static OrbFile. The process id in the name gives each process its own
// path.
std::shared_ptr<ORB::OrbFile> image() {
    static std::shared_ptr<ORB::OrbFile> f = [] {
        std::string path = "/tmp/orb_fuzz_bl_" + std::to_string(getpid()) + ".bin";
        if (FILE* fp = std::fopen(path.c_str(), "wb")) {
            for (int i = 0; i < 4 + 128 * 2 + 10; ++i)
                std::fputc(i & 0xFF, fp);
            std::fclose(fp);
        }
        auto file = std::make_shared<ORB::OrbFile>(4096);
        ORBUTILS::SimpleBuffer<wchar_t> w;
        for (char c : path)
            w.push_back(wchar_t(uint8_t(c)));
        file->open(w);
        unlink(path.c_str());
        return file;
    }();
    return f;
}

// A progress value above 1024 traps, and so does a frame larger than FRAME_CAPACITY, whatever the
// state.
void on_progress(ORB::E_ST_ORBBLP, int, ORB::APIRET r, ORBUTILS::SimpleBuffer<uint8_t>& frame, void*) {
    if (ORB_APIRET_VALUE(r) > 1024 || frame.size() > ORB::IOrbBlProtocol::FRAME_CAPACITY) __builtin_trap();
}

void fuzz_workbench(const uint8_t* data, size_t size) {
    static ORBSYS::ManualClock clock;
    NullLink link;
    ORB::OrbProg prog(&link);
    prog.cb_func = on_progress;
    auto file = image();
    if (!prog.set_file(file)) __builtin_trap();
    // Bit 1 of byte 0 already chose this side; bit 0 picks which step list the run goes through.
    const ORB::E_ST_ORBBLP* list =
        (data[0] & 1) ? ORB::OrbProg::BL_PROTOCOL_ERASE_AND_WRITE : ORB::OrbProg::BL_PROTOCOL_GET_MODULE_INFO;
    if (!prog.begin(list)) __builtin_trap();
    for (size_t i = 1; i < size; ++i) {
        bool ended;
        // 0xFF with a byte after it moves the clock by that byte times 8 (0 to 2040 units) and
        // polls with -1 and no input. A 0xFF in the last position is fed as ordinary data.
        if (data[i] == 0xFF && i + 1 < size) { // time passes: a check of the time-out
            clock.advance(data[++i] * 8u);
            ended = prog.process_input(-1);
        } else {
            ended = prog.process_input(data[i]);
        }
        // block_index may equal block_count after the last block, but it must never pass it.
        if (prog.block_index > prog.block_count) __builtin_trap();
        if (ended) {
            if (prog.busy) __builtin_trap();
            if (prog.state != ORB::E_ST_ORBBLP::FINISH && prog.state != ORB::E_ST_ORBBLP::FINISH_ERROR)
                __builtin_trap();
            // After any ending, begin must accept the same list again, so one input can drive
            // several whole conversations.
            if (!prog.begin(list)) __builtin_trap(); // the next attempt starts cleanly
        }
    }
}

void fuzz_module(const uint8_t* data, size_t size) {
    static const uint8_t mac[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // The simulated device is static, so any state it keeps carries over between runs.
    static ORBSIM::BootLoaderSim dev(0x10008686, mac);
    ORBSIM::FrameScanner sc;
    bool anchored = data[0] & 1;
    for (size_t i = 1; i < size; ++i) {
        // Bit 0 of byte 0 is passed to the scanner as its anchored flag; push returns true only
        // when a frame is complete.
        if (!sc.push(data[i], anchored)) continue;
        const auto& f = sc.frame();
        // A frame the scanner hands over must have at least 3 bytes. Its first byte must equal the
        // size minus one, and the XOR over the whole frame must be zero.
        if (f.size() < 3 || f.size() != size_t(f[0]) + 1 || ORBUTILS::XOR_u8Calc(f.data(), f.size()) != 0)
            __builtin_trap();
        auto r = dev.handle(f.data(), f.size());
        // The reply must have at least 4 bytes, a length byte equal to its size minus one, and a
        // second byte one above the request's, wrapping in uint8_t, so 0xFF is answered with 0x00.
        if (r.size() < 4 || r.size() != size_t(r[0]) + 1 || r[1] != uint8_t(f[1] + 1)) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    if (data[0] & 2)
        fuzz_workbench(data, size);
    else
        fuzz_module(data, size);
    return 0;
}
