// Scope lock over a timed mutex, with an optional time-out in milliseconds.
#pragma once
#include <chrono>
#include <mutex>

namespace ORB {

class LockGuard {
  public:
    // timeout_ms == 0 blocks until locked.
    LockGuard(std::timed_mutex& m, unsigned timeout_ms) : _mtx(m) {
        if (timeout_ms == 0) {
            _mtx.lock();
            _locked = 1;
        } else {
            _locked =
                _mtx.try_lock_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms))
                    ? 1
                    : 0;
        }
    }
    ~LockGuard() {
        if (_locked) _mtx.unlock();
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    bool is_locked() const { return _locked != 0; }
    explicit operator bool() const { return _locked != 0; }

  private:
    unsigned char _locked = 0;
    std::timed_mutex& _mtx;
};

} // namespace ORB
