// Fixed-capacity ring queues shared between a producer thread and the application pass.
#pragma once
#include "util/lockguard.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace ORBUTILS {

template <typename T, bool locked> class FixedQueue {
  public:
    explicit FixedQueue(uint16_t capacity) : _buf(new T[capacity ? capacity : 1]()), _cap(capacity) {}
    FixedQueue(const FixedQueue&) = delete;
    FixedQueue& operator=(const FixedQueue&) = delete;

    void push(const T& v) {
        [[maybe_unused]] auto g = guard();
        _push(v);
    }
    // When full, the oldest element makes room.
    void push_force(const T& v) {
        [[maybe_unused]] auto g = guard();
        if (_count >= _cap && _cap > 0) _pop();
        _push(v);
    }
    void pop_front() {
        [[maybe_unused]] auto g = guard();
        _pop();
    }
    // Bulk forms, one lock each: push_n stops when full and returns how many went in;
    // push_force_n makes room by dropping the oldest; pop_n takes up to max, oldest first.
    size_t push_n(const T* p, size_t n) {
        [[maybe_unused]] auto g = guard();
        size_t i = 0;
        for (; i < n && _count < _cap; ++i)
            _push(p[i]);
        return i;
    }
    void push_force_n(const T* p, size_t n) {
        [[maybe_unused]] auto g = guard();
        for (size_t i = 0; i < n; ++i) {
            if (_count >= _cap && _cap > 0) _pop();
            _push(p[i]);
        }
    }
    size_t pop_n(T* out, size_t max) {
        [[maybe_unused]] auto g = guard();
        size_t i = 0;
        for (; i < max && _count > 0; ++i) {
            out[i] = _buf[_rd];
            _pop();
        }
        return i;
    }
    // The oldest element taken out under one lock; false when empty.
    bool try_pop(T& out) {
        [[maybe_unused]] auto g = guard();
        if (_count == 0) return false;
        out = _buf[_rd];
        _pop();
        return true;
    }
    T front() {
        [[maybe_unused]] auto g = guard();
        return _buf[_rd];
    }
    uint16_t size() {
        [[maybe_unused]] auto g = guard();
        return _count;
    }
    bool empty() { return size() == 0; }
    bool full() {
        [[maybe_unused]] auto g = guard();
        return _count >= _cap;
    }
    uint16_t capacity() const { return _cap; }
    // Element i counted from the oldest (no bounds check beyond wrap).
    T peek(uint16_t i) {
        [[maybe_unused]] auto g = guard();
        return _buf[(uint32_t(_rd) + i) % (_cap ? _cap : 1)];
    }
    void clear() {
        [[maybe_unused]] auto g = guard();
        while (_count)
            _pop();
    }
    std::timed_mutex& mutex() { return _mtx; }

  private:
    struct NoGuard {};
    auto guard() {
        if constexpr (locked)
            return std::unique_lock<std::timed_mutex>(_mtx);
        else
            return NoGuard{};
    }
    void _push(const T& v) {
        if (_count >= _cap) return;
        _buf[_wr] = v;
        _wr = uint16_t((_wr + 1u) % _cap);
        ++_count;
    }
    void _pop() {
        if (_count == 0) return;
        _buf[_rd] = T();
        _rd = uint16_t((_rd + 1u) % _cap);
        --_count;
    }

    std::unique_ptr<T[]> _buf;
    uint16_t _wr = 0, _rd = 0, _count = 0, _cap;
    std::timed_mutex _mtx;
};

// Holder of one heap queue; keeps the newest values when full.
template <typename T, bool locked> class InputQueue {
  public:
    InputQueue() = default;
    explicit InputQueue(uint16_t capacity) : _q(std::make_unique<FixedQueue<T, locked>>(capacity)) {}
    InputQueue(InputQueue&&) noexcept = default;
    InputQueue& operator=(InputQueue&&) noexcept = default;
    virtual ~InputQueue() = default;

    void push(const T& v) {
        if (_q) _q->push_force(v);
    }
    void push_n(const T* p, size_t n) {
        if (_q) _q->push_force_n(p, n);
    }
    // -1 when the holder or the queue is empty; a byte yields 0..255.
    int pop_front() {
        T v;
        if (!_q || !_q->try_pop(v)) return -1;
        if constexpr (sizeof(T) == 1)
            return int(static_cast<uint8_t>(v));
        else
            return int(v);
    }
    uint16_t size() const { return _q ? _q->size() : 0; }
    bool empty() const { return size() == 0; }
    bool full() const { return _q && _q->full(); }
    uint16_t capacity() const { return _q ? _q->capacity() : 0; }
    void clear() {
        if (_q) _q->clear();
    }
    FixedQueue<T, locked>* queue() const { return _q.get(); }
    void reset(uint16_t capacity) { _q = std::make_unique<FixedQueue<T, locked>>(capacity); }

  private:
    std::unique_ptr<FixedQueue<T, locked>> _q;
};

} // namespace ORBUTILS
