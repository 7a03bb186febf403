// LIBS: orb_firmware
// The project description reader on arbitrary file contents, in both languages.
#include "firmware/file.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The path includes the process id and is built once. Each run rewrites the whole file with
    // the input; if fopen fails, the previous contents stay.
    static const std::string path = "/tmp/fuzz_desc_" + std::to_string(getpid()) + ".txt";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    ORB::WBuf p;
    p << path.c_str();
    // Each language gets a fresh OrbDesc. The three strings are read only after load succeeds.
    for (uint8_t lang = 0; lang < 2; ++lang) {
        ORB::OrbDesc d;
        if (d.load(p, lang)) {
            (void)d.title().size();
            (void)d.desc().size();
            (void)d.url().size();
        }
    }
    return 0;
}
