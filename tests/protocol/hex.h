// Hex text to bytes for the packet tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> hex(const std::string& s) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        v.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return v;
}
