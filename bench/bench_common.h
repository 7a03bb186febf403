// What the bench programs that print medians share.
#pragma once
#include <time.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace benchutil {

// The middle value; the mean of the two middle ones for an even count; 0 for none.
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Processor time of this process, in seconds.
inline double process_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// "1.23 0.98 0.70": the machine's load while a figure was taken.
inline std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace benchutil
