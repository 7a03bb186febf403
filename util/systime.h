// Millisecond tick, sleeping and broken-down local time.
#pragma once
#include <cstdint>
#include <ctime>

namespace ORBSYS {

void SysInit();
uint32_t u32GetTick_ms();
void Sleep_ms(uint32_t ms);
extern uint32_t u32TickCount_ms; // tick as last sampled (start of each pass, after Sleep_ms)

// Tests replace the clock: with a source installed, u32GetTick_ms() returns its value
// and Sleep_ms() advances it instead of sleeping.
struct TickSource {
    virtual ~TickSource() = default;
    virtual uint32_t now_ms() = 0;
    virtual void sleep_ms(uint32_t ms) = 0;
};
void set_tick_source(TickSource* src); // nullptr restores the wall clock

// A hand-driven clock for tests.
class ManualClock final : public TickSource {
  public:
    explicit ManualClock(uint32_t start = 1000) : _t(start) { set_tick_source(this); }
    ~ManualClock() override { set_tick_source(nullptr); }
    uint32_t now_ms() override { return _t; }
    void sleep_ms(uint32_t ms) override { _t += ms; }
    void advance(uint32_t ms) {
        _t += ms;
        u32TickCount_ms = _t;
    }
    void set(uint32_t t) {
        _t = t;
        u32TickCount_ms = _t;
    }

  private:
    uint32_t _t;
};

struct OrbLocalTime {
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    int64_t epoch = 0;

    int64_t now();
    void set_epoch(int64_t e);
    int64_t get_epoch();
    static struct timespec epoch_now();
};

} // namespace ORBSYS
