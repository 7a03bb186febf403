// LIBS: orb_fontconv
// The PCF reader on arbitrary bytes: it must fail cleanly, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/fontconv/pcf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    ORBFONTCONV::PcfFont font;
    ORBFONTCONV::parse_pcf(bytes, font);
    return 0;
}
