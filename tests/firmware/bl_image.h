// Firmware image files for the write tests: a 4-byte header and a patterned image.
#pragma once
#include "firmware/file.h"
#include "firmware/firmprog.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace bltest {

// Bytes that differ block to block and never equal the erased value everywhere.
inline std::vector<uint8_t> image_bytes(uint32_t file_size, uint32_t seed = 7) {
    std::vector<uint8_t> v(file_size);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return v;
}

// Writes `bytes` as `name` into `dir` and opens it the way the writer screen does.
inline std::shared_ptr<ORB::OrbFile> open_image(const orbtest::TempDir& dir,
                                                const std::vector<uint8_t>& bytes,
                                                const std::string& name = "APP_MAPLE.BIN") {
    std::string path = dir.str() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    auto f = std::make_shared<ORB::OrbFile>(4096);
    ORBUTILS::SimpleBuffer<wchar_t> wpath;
    for (char c : path)
        wpath.push_back(wchar_t(uint8_t(c)));
    if (!f->open(wpath)) return nullptr;
    return f;
}

// The flash holds the image (file minus its header) and is erased behind it.
inline ::testing::AssertionResult flash_holds(const std::vector<uint8_t>& flash,
                                              const std::vector<uint8_t>& file) {
    size_t n = file.size() - 4;
    for (size_t i = 0; i < flash.size(); ++i) {
        uint8_t want = i < n ? file[4 + i] : 0xFF;
        if (flash[i] != want)
            return ::testing::AssertionFailure()
                   << "flash byte " << i << " is " << int(flash[i]) << ", expected " << int(want);
    }
    return ::testing::AssertionSuccess();
}

} // namespace bltest
