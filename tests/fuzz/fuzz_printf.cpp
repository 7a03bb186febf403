// LIBS: orb_util
// Fuzzes values, widths and precisions into fixed formats (formats themselves stay fixed: a
// format from outside is unsafe by nature). Integers must agree with the C library; floats
// must read back within their rounding step; lengths must agree with what was written.
#include "util/printf.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    template <typename T> T take() {
        T v{};
        size_t k = n < sizeof v ? n : sizeof v;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

void count_out(char, void* arg) { ++*static_cast<int*>(arg); }

int ours(char* buf, size_t n, const char* f, ...) {
    va_list va, vb;
    va_start(va, f);
    va_copy(vb, va);
    int r = vsnprintf_(buf, n, f, va);
    int counted = 0;
    int r2 = fctvprintf(count_out, &counted, f, vb);
    va_end(vb);
    va_end(va);
    if (r != r2 || counted != r) std::abort();
    if (n && std::strlen(buf) != (size_t(r) < n ? size_t(r) : n - 1)) std::abort();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const int width = in.take<uint8_t>() % 31; // within the work area: no capping
    const int prec = in.take<uint8_t>() % 20;
    const int64_t iv = in.take<int64_t>();
    const double dv = in.take<double>();
    const size_t cut = in.take<uint8_t>() % 48;

    static const char* const int_formats[] = {"%*.*lld",  "%-*.*llx",  "%#*.*llX", "%+*.*lli",
                                              "% *.*llo", "%#-*.*llo", "%*.*llu"};
    static const char* const zero_formats[] = {"%0*lld", "%#0*llx", "%+0*lld", "% 0*lli"};
    char a[160], b[160];
    for (const char* f : int_formats) {
        int r = ours(a, sizeof a, f, width, prec, (long long)iv);
        std::snprintf(b, sizeof b, f, width, prec, (long long)iv);
        if (std::strcmp(a, b) != 0 || r != int(std::strlen(b))) std::abort();
    }
    for (const char* f : zero_formats) {
        ours(a, sizeof a, f, width, (long long)iv);
        std::snprintf(b, sizeof b, f, width, (long long)iv);
        if (std::strcmp(a, b) != 0) std::abort();
    }
    // A short destination keeps the full length as the result.
    char small[48];
    ours(small, cut, "%*.*lld|%s", width, prec, (long long)iv, "tail");

    // Floats: %e and (within its range) %f read back within half a step of the last digit.
    if (std::isfinite(dv) && (dv == 0.0 || std::fabs(dv) >= 1e-290)) {
        const int p = prec % 10;
        ours(a, sizeof a, "%.*e", p, dv);
        if (dv != 0.0) {
            double back = std::strtod(a, nullptr);
            int e = int(std::floor(std::log10(std::fabs(dv))));
            double step = std::pow(10.0, double(e - p));
            // Rounding up near the largest double reads back as infinity.
            if (std::isfinite(back) && !(std::fabs(back - dv) <= 0.5 * step * 1.0001 + std::fabs(dv) * 1e-15))
                std::abort();
        }
        if (std::fabs(dv) <= 1e9) {
            ours(a, sizeof a, "%*.*f", width, p, dv);
            double back = std::strtod(a, nullptr);
            if (!(std::fabs(back - dv) <= 0.5 * std::pow(10.0, -p) * 1.0001 + std::fabs(dv) * 1e-15))
                std::abort();
        }
        ours(a, sizeof a, "%*.*g|%#-*.*G", width, prec, dv, width, prec, dv);
    } else {
        ours(a, sizeof a, "%+*f|%e|%G|%.3f", width, dv, dv, dv, dv);
    }
    return 0;
}
