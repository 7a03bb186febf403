// Failures of the operating system reported with their reason, so "cannot open x" never hides
// whether x is missing, forbidden or on a full disk.
#pragma once
#include <cerrno>
#include <cstring>
#include <string>

namespace ORBUTILS {

// "<what>: <strerror(err)>"; call it before anything else can change errno.
inline std::string os_error(const std::string& what, int err = errno) {
    return what + ": " + std::strerror(err);
}

} // namespace ORBUTILS
