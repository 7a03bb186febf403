// LIBS: orb_firmware
// The build log and make output summaries on arbitrary lines: never a crash, never a cut
// longer than 64 bytes, and a cut never ends inside a UTF-8 character.
#include "firmware/firm_tools.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    ORB::ErrorLine e = ORB::summarise_error_line(line);
    if (e.message.size() > ORB::SUMMARY_CUT_BYTES || e.symbol.size() > ORB::SUMMARY_CUT_BYTES) std::abort();
    ORB::MakeLine m = ORB::classify_make_line(line);
    if (m.linking && m.source) std::abort();
    if (size > 0) {
        const size_t max = data[0] % 80;
        std::string r = ORB::utf8_cut(line, max);
        if (r.size() > max && r.size() != line.size()) std::abort();
        if (line.compare(0, r.size(), r) != 0) std::abort();
        if (r.size() < line.size() && r.size() > 0 && (uint8_t(line[r.size()]) & 0xC0) == 0x80) std::abort();
    }
    return 0;
}
