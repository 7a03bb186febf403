#include "util/wakeups.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ORBSYS {

namespace {
// The kernel's struct sched_attr (glibc 2.36 has no wrapper).
struct SchedAttr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime, deadline, period;
};
} // namespace

bool request_short_slice(uint64_t ns) {
#ifdef SYS_sched_setattr
    SchedAttr a{};
    // Keeps the thread's policy and nice value; a real-time thread is left alone.
    if (syscall(SYS_sched_getattr, 0, &a, sizeof a, 0) != 0 || a.policy != SCHED_OTHER) return false;
    a.size = sizeof a;
    a.flags = 0;
    a.runtime = ns; // for fair threads: the slice (kernels from 6.12 on)
    return syscall(SYS_sched_setattr, 0, &a, 0) == 0;
#else
    (void)ns;
    return false;
#endif
}

bool request_realtime(int priority) {
    sched_param p{};
    p.sched_priority = priority;
    return sched_setscheduler(0, SCHED_FIFO, &p) == 0;
}

} // namespace ORBSYS
