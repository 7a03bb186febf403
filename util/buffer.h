// SimpleBuffer: a small vector that owns growable storage or sits on fixed storage.
#pragma once
#include "util/stream.h"
#include "util/utf8.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace ORBUTILS {

// Empty base for the non-stream variant, so the stream-capable specialization inherits all storage
// code without IStreamOut appearing twice.
struct _SimpleBuffer_DummyStreamOut {};

namespace detail {
// Appends to byte or wide buffers; only the stream-capable variant uses it.
template <typename Buf, typename T> void sb_write_w(Buf& b, wchar_t c) {
    // Byte buffers get the UTF-8 encoding of c, as many bytes as utf8_encode reports; wider T get
    // c as it is.
    if constexpr (sizeof(T) == 1) {
        char bytes[4];
        int n = utf8_encode(static_cast<uint32_t>(c), bytes);
        for (int i = 0; i < n; ++i)
            b.push_back(T(static_cast<uint8_t>(bytes[i])));
    } else {
        b.push_back(T(c));
    }
}
} // namespace detail

// N extra elements are allocated past the capacity so c_str can write a terminator; _p points at
// _own's array or at storage owned elsewhere, and an empty _own with a non-null _p means attached.
template <typename T, typename Out = ORB::IStreamOut, int N = 1> class SimpleBuffer : public Out {
  public:
    using value_type = T;
    // Owned storage grows by this many elements at a time, not by doubling.
    static constexpr uint32_t GROW = 64;

    SimpleBuffer() = default;
    explicit SimpleBuffer(uint32_t n) { reserve(n); }
    // Copies up to the first zero or M elements, after reserving M.
    template <size_t M> SimpleBuffer(const T (&lit)[M]) {
        reserve(uint32_t(M));
        for (size_t i = 0; i < M && lit[i] != T(0); ++i)
            _p[_size++] = lit[i];
    }
    // Attach to storage owned elsewhere (never grown, never released).
    SimpleBuffer(T* storage, uint32_t capacity) : _p(storage), _cap(capacity) {}

    // The new buffer starts empty and unattached, so assignment gives it storage of its own.
    SimpleBuffer(const SimpleBuffer& o) : Out() { *this = o; }
    SimpleBuffer(SimpleBuffer&& o) : Out() { *this = std::move(o); }
    ~SimpleBuffer() = default;

    SimpleBuffer& operator=(const SimpleBuffer& o) {
        if (this == &o) return *this;
        // For an attached target reserve does nothing, so the copy is cut to its capacity: 100
        // elements copied into a 16-element attached buffer keep the first 16.
        reserve(o._size);
        uint32_t n = o._size < _cap ? o._size : _cap;
        for (uint32_t i = 0; i < n; ++i)
            _p[i] = o._p[i];
        _size = n;
        return *this;
    }
    // Owned storage moves over. An attached source is copied instead of aliased: its
    // storage (often a SimpleBufferL's array) may die before the target does.
    SimpleBuffer& operator=(SimpleBuffer&& o) {
        if (this == &o) return *this;
        // Stealing needs an owned source and a target that is not attached; an owned target's old
        // array is released when _own is replaced, and the source is left empty.
        if (o._own && !is_attached()) {
            _own = std::move(o._own);
            _p = o._p;
            _size = o._size;
            _cap = o._cap;
            o._p = nullptr;
            o._size = o._cap = 0;
        } else {
            *this = static_cast<const SimpleBuffer&>(o);
        }
        return *this;
    }
    // Clears first, then appends up to the zero; null gives an empty buffer, and an attached
    // buffer keeps only what fits.
    SimpleBuffer& operator=(const T* z) {
        _size = 0;
        if (z)
            while (*z != T(0))
                push_back(*z++);
        return *this;
    }

    uint32_t size() const { return _size; }
    uint32_t length() const { return _size; }
    uint32_t capacity() const { return _cap; }
    bool empty() const { return _size == 0; }
    bool is_attached() const { return _p != nullptr && !_own; }
    T* data() { return _p; }
    const T* data() const { return _p; }
    T& operator[](uint32_t i) { return _p[i]; }
    const T& operator[](uint32_t i) const { return _p[i]; }
    T* begin() { return _p; }
    T* end() { return _p + _size; }
    const T* begin() const { return _p; }
    const T* end() const { return _p + _size; }
    T& back() { return _p[_size - 1]; }

    // Zero-terminated view for text buffers (N >= 1 keeps room for the zero).
    const T* c_str() {
        static T empty_str[1] = {T(0)};
        if (!_p) return empty_str;
        if constexpr (N >= 1) {
            _p[_size] = T(0);
        } else if (_size < _cap) {
            _p[_size] = T(0);
        }
        return _p;
    }

    void reserve(uint32_t n) {
        if (n == 0 || n <= _cap) return;
        if (_p && !_own) return; // attached storage never grows
        // Allocates n + N value-initialized elements and moves the existing ones over; the
        // reported capacity stays n.
        std::unique_ptr<T[]> fresh(new T[size_t(n) + N]());
        for (uint32_t i = 0; i < _size; ++i)
            fresh[i] = std::move(_p[i]);
        _own = std::move(fresh);
        _p = _own.get();
        _cap = n;
    }
    // Resizes within capacity only: growing zero-fills the new elements, shrinking just lowers the
    // size; beyond capacity it returns false and changes nothing.
    bool redim(uint32_t n) {
        if (n > _cap) return false;
        for (uint32_t i = _size; i < n; ++i)
            _p[i] = T(0);
        _size = n;
        return true;
    }
    void clear() { _size = 0; }
    void push_back(const T& v) {
        // E.g. an empty owned buffer reserves 64 on the first push and 128 on the 65th; a full
        // attached buffer silently discards v.
        if (_size >= _cap) {
            if (_p && !_own) return; // full attached buffer drops
            reserve(_cap == 0 ? GROW : _cap + GROW);
        }
        _p[_size++] = v;
    }
    void pop_back() {
        if (_size) --_size;
    }

    // Output stream side (only meaningful when Out is ORB::IStreamOut).
    SimpleBuffer& operator()(char c) {
        push_back(T(static_cast<unsigned char>(c)));
        return *this;
    }
    SimpleBuffer& write_w(wchar_t c) {
        detail::sb_write_w<SimpleBuffer, T>(*this, c);
        return *this;
    }

  private:
    T* _p = nullptr;
    uint32_t _size = 0;
    uint32_t _cap = 0;
    std::unique_ptr<T[]> _own;
};

// Virtual forwarding for the stream-capable variant.
template <typename T, int N>
class SimpleBuffer<T, ORB::IStreamOut, N> : public SimpleBuffer<T, _SimpleBuffer_DummyStreamOut, N>,
                                            public ORB::IStreamOut {
    using Base = SimpleBuffer<T, _SimpleBuffer_DummyStreamOut, N>;

  public:
    using Base::Base;
    SimpleBuffer() = default;
    SimpleBuffer(const SimpleBuffer&) = default;
    SimpleBuffer(SimpleBuffer&&) = default;
    SimpleBuffer& operator=(const SimpleBuffer&) = default;
    SimpleBuffer& operator=(SimpleBuffer&&) = default;
    SimpleBuffer& operator=(const T* z) {
        Base::operator=(z);
        return *this;
    }
    ORB::IStreamOut& operator()(char c) override {
        Base::push_back(T(static_cast<unsigned char>(c)));
        return *this;
    }
    ORB::IStreamOut& write_w(wchar_t c) override {
        detail::sb_write_w<Base, T>(*this, c);
        return *this;
    }
};

// A buffer with built-in fixed storage of L elements.
template <typename T, uint32_t L, typename Out = ORB::IStreamOut, int N = 1>
class SimpleBufferL : public SimpleBuffer<T, Out, N> {
    using Base = SimpleBuffer<T, Out, N>;

  public:
    SimpleBufferL() : Base(_fixed, L) {}
    // Attaches to its own array before copying, so it never shares another buffer's _fixed
    // storage; at most L elements come over.
    SimpleBufferL(const SimpleBufferL& o) : Base(_fixed, L) { Base::operator=(o); }
    SimpleBufferL& operator=(const SimpleBufferL& o) {
        Base::operator=(static_cast<const Base&>(o));
        return *this;
    }
    SimpleBufferL& operator=(const T* z) {
        Base::operator=(z);
        return *this;
    }
    SimpleBufferL& operator=(const Base& o) {
        Base::operator=(o);
        return *this;
    }
    template <size_t M> SimpleBufferL(const T (&lit)[M]) : Base(_fixed, L) {
        for (size_t i = 0; i < M && lit[i] != T(0); ++i)
            Base::push_back(lit[i]);
    }

  private:
    T _fixed[L + N] = {};
};

using ByteBuf = SimpleBuffer<uint8_t>;
using WideBuf = SimpleBuffer<wchar_t>;

// UTF-8 into wide characters (lenient decoder; see the notes in buffer.cpp).
SimpleBuffer<wchar_t>& operator<<(SimpleBuffer<wchar_t>& buf, const char* utf8);

inline void remove_endl(std::string& s) {
    // Removes at most two trailing CR or LF characters: "ab\r\n" becomes "ab", "ab\n\n\n" becomes
    // "ab\n".
    for (int i = 0; i < 2 && !s.empty() && (s.back() == '\r' || s.back() == '\n'); ++i)
        s.pop_back();
}

template <typename B> void remove_endl(B& buf) {
    for (int i = 0; i < 2 && buf.size() > 0; ++i) {
        auto c = buf[buf.size() - 1];
        if (c == '\r' || c == '\n')
            buf.redim(buf.size() - 1);
        else
            break;
    }
}

// Lexicographic over f of each element; when one is a prefix of the other the shorter sorts first,
// e.g. "ab" before "abc".
template <typename B, typename F> int _SmplBuf_SCompare(const B& a, const B& b, F f) {
    uint32_t n = a.size() < b.size() ? a.size() : b.size();
    for (uint32_t i = 0; i < n; ++i) {
        auto x = f(a[i]), y = f(b[i]);
        if (x < y) return -1;
        if (y < x) return 1;
    }
    if (a.size() < b.size()) return -1;
    if (a.size() > b.size()) return 1;
    return 0;
}

template <typename It> void _SmplBuf_Swap(It it1, It it2) {
    using std::swap;
    swap(*it1, *it2);
}

// Bubble sort: passes repeat until none swaps, so equal elements keep their order; the result is
// always true.
template <typename B, typename Less> bool SmplBuf_Sort(B& buf, Less less) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (uint32_t i = 1; i < buf.size(); ++i) {
            if (less(buf[i], buf[i - 1])) {
                _SmplBuf_Swap(&buf[i - 1], &buf[i]);
                swapped = true;
            }
        }
    }
    return true;
}

bool beginsWith_NoCase(const SimpleBuffer<wchar_t>& buf, const wchar_t* prefix, uint32_t len);

} // namespace ORBUTILS
