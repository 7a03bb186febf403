/*
 * Supplies millisecond ticks, sleeping and local calendar time. When a TickSource is installed,
 * ticks and sleeps go to it; otherwise ticks are wall-clock milliseconds since SysInit and sleeps
 * use usleep. Sleep_ms and set_tick_source refresh the shared u32TickCount_ms, and OrbLocalTime
 * converts between epoch seconds and local date and time fields.
 */
#include "util/systime.h"

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace ORBSYS {

// Written only by set_tick_source and Sleep_ms.
uint32_t u32TickCount_ms = 0;
static uint32_t _u32TickCount_ms_on_boot = 0;
// Atomic, so the source can be swapped while another thread reads ticks or sleeps.
static std::atomic<TickSource*> s_source{nullptr};

static uint32_t wall_ms() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Truncated to 32 bits, so the value wraps about every 49.7 days; the subtraction in
    // u32GetTick_ms stays correct modulo 2^32.
    return uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
}

// Before this runs, the boot base is 0 and ticks are raw wall milliseconds.
void SysInit() { _u32TickCount_ms_on_boot = wall_ms(); }

void set_tick_source(TickSource* src) {
    s_source.store(src);
    if (src) u32TickCount_ms = src->now_ms();
}

uint32_t u32GetTick_ms() {
    if (TickSource* s = s_source.load()) return s->now_ms();
    return wall_ms() - _u32TickCount_ms_on_boot;
}

void Sleep_ms(uint32_t ms) {
    if (TickSource* s = s_source.load())
        s->sleep_ms(ms);
    else
        usleep(useconds_t(ms) * 1000u);
    u32TickCount_ms = u32GetTick_ms();
}

int64_t OrbLocalTime::now() {
    struct timespec ts = epoch_now();
    epoch = int64_t(ts.tv_sec);
    // Must run before millisecond is assigned, because set_epoch resets millisecond to 0.
    set_epoch(epoch);
    millisecond = int16_t(ts.tv_nsec / 1000000);
    return epoch;
}

void OrbLocalTime::set_epoch(int64_t e) {
    time_t t = time_t(e);
    struct tm tmv {};
    localtime_r(&t, &tmv);
    year = int16_t(tmv.tm_year + 1900);
    month = int16_t(tmv.tm_mon + 1);
    day = int16_t(tmv.tm_mday);
    hour = int16_t(tmv.tm_hour);
    minute = int16_t(tmv.tm_min);
    second = int16_t(tmv.tm_sec);
    millisecond = 0;
}

int64_t OrbLocalTime::get_epoch() {
    struct tm tmv {};
    tmv.tm_year = year - 1900;
    tmv.tm_mon = month - 1;
    tmv.tm_mday = day;
    tmv.tm_hour = hour;
    tmv.tm_min = minute;
    tmv.tm_sec = second;
    // Tells mktime to read the fields as standard time, without daylight saving.
    tmv.tm_isdst = 0;
    epoch = int64_t(mktime(&tmv));
    return epoch;
}

struct timespec OrbLocalTime::epoch_now() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

} // namespace ORBSYS
