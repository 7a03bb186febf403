// The bench's own printf engine and the printf-as-object helpers.
#pragma once
#include "util/stream.h"

#include <cstdarg>
#include <cstddef>
#include <tuple>
#include <type_traits>

// Engine entry points (plain functions; the procedural libraries call these).
int fctprintf(void (*out)(char c, void* arg), void* arg, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Sends each output character to out along with arg and returns how many characters were produced.
int fctvprintf(void (*out)(char c, void* arg), void* arg, const char* fmt, va_list va);
int snprintf_(char* buf, size_t n, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Stores at most n - 1 characters plus a terminating 0 when n is nonzero. It returns the full
// length the output would have had, so a result of n or more means the text was cut short.
int vsnprintf_(char* buf, size_t n, const char* fmt, va_list va);
int sprintf_(char* buf, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int printf_(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintf_(const char* fmt, va_list va);

// Record of function pointers through which the procedural parts print into streams.
struct _tsORBTERM_FILE {
    int (*fp_getc)(_tsORBTERM_FILE*);
    int (*fp_putc)(int, _tsORBTERM_FILE*);
    int (*fp_puts)(const char*, _tsORBTERM_FILE*);
    void (*fp_flush)(_tsORBTERM_FILE*);
    ORB::IStreamOut* out;
    ORB::IStreamIn* in;
};
using TWE_tsFILE = _tsORBTERM_FILE;

int ORB_fprintf(_tsORBTERM_FILE* fp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int ORB_vfprintf(_tsORBTERM_FILE* fp, const char* fmt, va_list va);
int _ORB_fputs(const char* s, _tsORBTERM_FILE* fp);
void ORBTERM_vInitVSCON(_tsORBTERM_FILE* fp, ORB::IStreamOut* out, ORB::IStreamIn* in);

// The static functions match the fp_ pointer types of _tsORBTERM_FILE, so they can be stored in
// such a record.
struct C_ORB_printf_support {
    static void s_init(_tsORBTERM_FILE* fp, ORB::IStreamOut* out, ORB::IStreamIn* in);
    static int s_getc(_tsORBTERM_FILE* fp);
    static int s_putc(int c, _tsORBTERM_FILE* fp);
    static int s_puts(const char* s, _tsORBTERM_FILE* fp);
    static void s_flush(_tsORBTERM_FILE* fp);
};

namespace ORB {

int fPrintf(IStreamOut& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int snPrintf(char* buf, size_t n, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int vfPrintf(IStreamOut& out, const char* fmt, va_list va);

// A printf call captured as an object; streaming it runs the engine into the stream.
class _printobj {
  public:
    // Only the pointer to fmt is kept, so the format text must outlive the object and every later
    // streaming of it.
    explicit _printobj(const char* fmt) : _fmt(fmt) {}
    virtual ~_printobj() = default;
    // The base form copies the format text character by character without interpreting any %
    // sequence. It stops at a null pointer or at the terminator.
    virtual void do_print(IStreamOut& out) const {
        for (const char* p = _fmt; p && *p; ++p)
            out(*p);
    }

  protected:
    const char* _fmt;
};

namespace detail {
// Applies the conversions a variadic call would give: enums become int, float becomes double, and
// integers narrower than int (bool and char included) become int. Anything else passes unchanged,
// so a char 'A' reaches the engine as int 65.
template <typename A> auto printf_arg(A a) {
    if constexpr (std::is_enum_v<A>)
        return int(a);
    else if constexpr (std::is_floating_point_v<A>)
        return double(a);
    else if constexpr (std::is_integral_v<A> && sizeof(A) < sizeof(int))
        return int(a);
    else
        return a;
}
} // namespace detail

template <typename... Args> class _printobj_n : public _printobj {
  public:
    // The arguments are held by value in the tuple. make_printobj decays their types, so a string
    // literal is stored as a const char* rather than as an array.
    explicit _printobj_n(const char* fmt, Args... a) : _printobj(fmt), _args(a...) {}
    void do_print(IStreamOut& out) const override {
        // Unpacks the stored arguments into fPrintf on each call, so streaming the same object
        // twice formats it twice.
        std::apply([&](auto... a) { fPrintf(out, _fmt, detail::printf_arg(a)...); }, _args);
    }

  private:
    std::tuple<Args...> _args;
};

template <typename A1> using _printobj_1 = _printobj_n<A1>;
template <typename A1, typename A2> using _printobj_2 = _printobj_n<A1, A2>;
template <typename A1, typename A2, typename A3> using _printobj_3 = _printobj_n<A1, A2, A3>;
template <typename A1, typename A2, typename A3, typename A4> using _printobj_4 = _printobj_n<A1, A2, A3, A4>;
template <typename A1, typename A2, typename A3, typename A4, typename A5>
using _printobj_5 = _printobj_n<A1, A2, A3, A4, A5>;
template <typename A1, typename A2, typename A3, typename A4, typename A5, typename A6>
using _printobj_6 = _printobj_n<A1, A2, A3, A4, A5, A6>;

// A static_assert limits the argument count to six, the same count the _printobj_1 to _printobj_6
// aliases cover. The arguments are forwarded as lvalues and copied into the tuple.
template <typename... Args> _printobj_n<std::decay_t<Args>...> make_printobj(const char* fmt, Args&&... a) {
    static_assert(sizeof...(Args) <= 6, "at most six arguments");
    return _printobj_n<std::decay_t<Args>...>(fmt, a...);
}
// With no arguments the plain base object is returned, which prints its text literally: "100%%"
// stays as written, with both percent signs.
inline _printobj make_printobj(const char* fmt) { return _printobj(fmt); }

// do_print is virtual, so a _printobj_n bound to this base reference still formats its stored
// arguments.
inline IStreamOut& operator<<(IStreamOut& out, const _printobj& p) {
    p.do_print(out);
    return out;
}

} // namespace ORB
