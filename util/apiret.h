// Results of the procedural libraries and the boot loader link: bit 31 set means success,
// bits 0-30 carry a value.
#pragma once
#include <cstdint>

namespace ORB {
using APIRET = uint32_t;
}

inline constexpr ORB::APIRET ORB_APIRET_FAIL = 0;
inline constexpr ORB::APIRET ORB_APIRET_SUCCESS = 0x80000000u;
inline constexpr ORB::APIRET ORB_APIRET_SUCCESS_W_VALUE(uint32_t v) {
    return ORB_APIRET_SUCCESS | (v & 0x7FFFFFFFu);
}
inline constexpr ORB::APIRET ORB_APIRET_FAIL_W_VALUE(uint32_t v) { return v & 0x7FFFFFFFu; }
inline constexpr bool ORB_APIRET_IS_SUCCESS(ORB::APIRET r) { return (r & 0x80000000u) != 0; }
inline constexpr bool ORB_APIRET_IS_FAIL(ORB::APIRET r) { return (r & 0x80000000u) == 0; }
inline constexpr uint32_t ORB_APIRET_VALUE(ORB::APIRET r) { return r & 0x7FFFFFFFu; }
