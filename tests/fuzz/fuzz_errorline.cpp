// LIBS: orb_firmware
// The build log and make output summaries on arbitrary lines: never a crash, never a cut
// longer than 64 bytes, a cut never ends inside a UTF-8 character, and the hand-written make
// line matcher agrees with the expressions it stands for.
#include "firmware/firm_tools.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    ORB::ErrorLine e = ORB::summarise_error_line(line);
    if (e.message.size() > ORB::SUMMARY_CUT_BYTES || e.symbol.size() > ORB::SUMMARY_CUT_BYTES) std::abort();
    ORB::MakeLine m = ORB::classify_make_line(line);
    if (m.linking && m.source) std::abort();
    {
        static const std::regex source(R"(/([a-zA-Z0-9_\-]+)\.([cC]|[cC][pP][pP]) \.\.\.)");
        static const std::regex target(R"(!!!TARGET=([0-9a-zA-Z_\-]+\.[bB][iI][nN]))");
        const std::string l = line.substr(0, ORB::SUMMARY_SCAN_BYTES);
        const bool compile = l.rfind("Compiling", 0) == 0;
        std::smatch g;
        const bool src = compile && std::regex_search(l, g, source);
        if (m.compile != compile || m.source != src) std::abort();
        if (src && (m.base != g[1].str() || m.ext != g[2].str())) std::abort();
        if (m.linking != (compile && !src && l.find("-Wl,--gc-sections") != std::string::npos)) std::abort();
        const bool tgt = std::regex_search(l, g, target);
        if (m.target != tgt || (tgt && m.target_name != g[1].str())) std::abort();
    }
    if (size > 0) {
        const size_t max = data[0] % 80;
        std::string r = ORB::utf8_cut(line, max);
        if (r.size() > max && r.size() != line.size()) std::abort();
        if (line.compare(0, r.size(), r) != 0) std::abort();
        if (r.size() < line.size() && r.size() > 0 && (uint8_t(line[r.size()]) & 0xC0) == 0x80) std::abort();
    }
    return 0;
}
