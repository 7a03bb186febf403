// Placeholder engine on top of the C library; replaced by the bench's own engine.
#include "util/printf.h"

#include <cstdio>
#include <vector>

int fctvprintf(void (*out)(char, void*), void* arg, const char* fmt, va_list va) {
    va_list va2;
    va_copy(va2, va);
    int n = std::vsnprintf(nullptr, 0, fmt, va2);
    va_end(va2);
    if (n <= 0) return n < 0 ? 0 : n;
    std::vector<char> tmp(size_t(n) + 1);
    std::vsnprintf(tmp.data(), tmp.size(), fmt, va);
    for (int i = 0; i < n; ++i) out(tmp[size_t(i)], arg);
    return n;
}
