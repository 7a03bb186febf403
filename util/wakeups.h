// Scheduling hints for threads that spend their life waiting for a serial partner and must
// answer it promptly (the flasher, the simulated module).
#pragma once
#include <cstdint>

namespace ORBSYS {

// Asks the fair scheduler for slices of `ns` for the calling thread: a thread with a short
// slice is run as soon as it wakes instead of after the running job's turn, and gets no
// more processor time for it. Needs no privilege; false where the kernel does not take it.
bool request_short_slice(uint64_t ns);

// Real-time FIFO scheduling at `priority` for the calling thread; false when not permitted.
bool request_realtime(int priority);

} // namespace ORBSYS
