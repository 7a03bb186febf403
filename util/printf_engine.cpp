// The bench's own printf engine: no allocation, numbers built in a small stack area.
// Differences from the C library are deliberate (%g keeps trailing zeros, %f computes at
// most nine fraction digits, huge %f values switch to %e, %p prints at least 8 hex digits).
#include "util/printf.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

enum : unsigned {
    F_LEFT = 1u << 0,
    F_PLUS = 1u << 1,
    F_SPACE = 1u << 2,
    F_HASH = 1u << 3,
    F_ZERO = 1u << 4,
    F_UPPER = 1u << 5,
    // Set whenever a '.' appears, even with no digits after it, which separates "%.0d" (precision
    // 0) from "%d" (no precision).
    F_PREC = 1u << 6,
};

// Zero padding, precision digits and prefixes of one number stay within this many characters.
constexpr int kWork = 32;

// Output goes to a callback, or straight into memory for the snprintf family (the hot path).
struct Sink {
    // Used only when mem is null; a non-null mem selects memory output and fn is then ignored.
    void (*fn)(char, void*) = nullptr;
    void* arg = nullptr;
    char* mem = nullptr;
    size_t cap = 0; // bytes of mem that may be written
    // Counts every character produced, including those beyond cap, which gives the snprintf family
    // its return value.
    int count = 0;

    void put(char c) {
        if (mem) {
            // Characters past cap are counted but not stored.
            if (size_t(count) < cap) mem[count] = c;
        } else {
            fn(c, arg);
        }
        ++count;
    }
    // A count of zero or less writes nothing, so callers may pass width - len even when the text
    // is already wider than the width.
    void rep(char c, int k) {
        for (; k > 0; --k)
            put(c);
    }
    void str(const char* s, int n) {
        for (int i = 0; i < n; ++i)
            put(s[i]);
    }
};

// Writes prefix, zeros, body with the width's space padding around them.
void emit(Sink& o, const char* pre, int npre, int zeros, const char* body, int nbody, int width,
          unsigned flags) {
    // Example: width 6, prefix "-", body "42" gives len 3, so three spaces and then "-42"; with
    // F_LEFT it gives "-42" and then three spaces.
    int len = npre + zeros + nbody;
    if (!(flags & F_LEFT)) o.rep(' ', width - len);
    o.str(pre, npre);
    o.rep('0', zeros);
    o.str(body, nbody);
    if (flags & F_LEFT) o.rep(' ', width - len);
}

// Zeros that the '0' flag adds before the body, limited by the work area.
int zero_fill(int width, int used, unsigned flags) {
    // Returns no zeros when the '0' flag is absent, when '-' is present, or when the width is
    // already met.
    if (!(flags & F_ZERO) || (flags & F_LEFT) || width <= used) return 0;
    int z = width - used;
    // Example: width 40 with 3 characters used wants 37 zeros, but room is 29, so 29 zeros make
    // the number 32 characters long. emit then puts 8 spaces in front.
    int room = kWork - used;
    if (room < 0) room = 0;
    return z < room ? z : room;
}

// Digits of v, least significant first, into rev; the constant base lets the compiler avoid
// a division instruction per digit.
template <unsigned B, typename U> int rev_digits(U v, const char* digs, char* rev) {
    // A do-while loop, so the value 0 still yields the single digit "0".
    int n = 0;
    do {
        rev[n++] = digs[v % B];
        v /= B;
    } while (v);
    return n;
}

template <unsigned B> int rev_digits_any(uint64_t v, const char* digs, char* rev) {
    // Values that fit in 32 bits are divided with 32-bit arithmetic.
    if (v <= 0xFFFFFFFFu) return rev_digits<B>(uint32_t(v), digs, rev);
    return rev_digits<B>(v, digs, rev);
}

// Digits of v in the given base, most significant first; returns their count.
int to_digits(uint64_t v, unsigned base, bool upper, char* out) {
    const char* digs = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // 64 places hold the longest possible result, a 64-bit value in base 2.
    char rev[64];
    int n;
    switch (base) {
    case 16:
        n = rev_digits_any<16>(v, digs, rev);
        break;
    case 8:
        n = rev_digits_any<8>(v, digs, rev);
        break;
    case 2:
        n = rev_digits_any<2>(v, digs, rev);
        break;
    default:
        n = rev_digits_any<10>(v, digs, rev);
        break;
    }
    for (int i = 0; i < n; ++i)
        out[i] = rev[n - 1 - i];
    return n;
}

// Holds at most two prefix characters. A sign is added only when is_signed is set, and the engine
// sets it only for base 10, while "0x" and "0b" are added only for bases 16 and 2.
void format_int(Sink& o, uint64_t mag, bool neg, unsigned base, unsigned flags, int width, int prec,
                bool is_signed) {
    char pre[3];
    int npre = 0;
    if (is_signed) {
        if (neg)
            pre[npre++] = '-';
        else if (flags & F_PLUS)
            pre[npre++] = '+';
        else if (flags & F_SPACE)
            pre[npre++] = ' ';
    }
    char body[64];
    int nbody = 0;
    // An explicit precision of zero with a zero value prints no digits, so "%.0d" of 0 gives an
    // empty field (padded only by the width).
    if (!(mag == 0 && (flags & F_PREC) && prec == 0)) nbody = to_digits(mag, base, flags & F_UPPER, body);

    // The prefix is added only for nonzero values: "%#x" of 0 prints "0", not "0x0".
    if ((flags & F_HASH) && mag != 0) {
        if (base == 16) {
            pre[npre++] = '0';
            pre[npre++] = (flags & F_UPPER) ? 'X' : 'x';
        } else if (base == 2) {
            pre[npre++] = '0';
            pre[npre++] = 'b';
        }
    }
    int zeros = 0;
    // An explicit precision overrides the '0' flag. "%05.3d" of 7 gives zeros = 2 and len 3, so
    // the output is two spaces and then "007".
    if (flags & F_PREC) {
        if (prec > nbody) zeros = prec - nbody;
    } else {
        zeros = zero_fill(width, npre + nbody, flags);
    }
    // An octal '#' needs a leading zero digit unless one is already there.
    if ((flags & F_HASH) && base == 8 && zeros == 0 && (nbody == 0 || body[0] != '0')) zeros = 1;
    // Limits the zeros so that prefix, zeros and digits together stay within kWork characters.
    int room = kWork - npre - nbody;
    if (zeros > room) zeros = room > 0 ? room : 0;
    emit(o, pre, npre, zeros, body, nbody, width, flags);
}

// Indexed by the fraction digit count 0 to 9; every caller limits its precision to 9 before
// indexing.
constexpr double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Splits |v| (at most about 1e9 before rounding) into whole and prec fraction digits,
// rounding to nearest with an exact half going to the even neighbour.
void split_fixed(double v, int prec, uint64_t& whole, uint64_t& frac) {
    // Truncates toward zero; callers pass only non-negative values.
    whole = uint64_t(v);
    if (prec == 0) {
        frac = 0;
        double diff = v - double(whole);
        // Example: 2.5 has whole 2 and diff 0.5, and 2 is even, so it stays 2; 3.5 becomes 4.
        if (diff > 0.5 || (diff == 0.5 && (whole & 1u))) ++whole;
        return;
    }
    double scaled = (v - double(whole)) * kPow10[prec];
    frac = uint64_t(scaled);
    double diff = scaled - double(frac);
    if (diff > 0.5 || (diff == 0.5 && (frac & 1u))) ++frac;
    // Handles a fraction that rounds up to a whole unit. Example: 0.996 at precision 2 scales to
    // 99.6, rounds to 100, and becomes whole 1 with frac 0.
    if (double(frac) >= kPow10[prec]) {
        frac = 0;
        ++whole;
    }
}

// Body text of |v| in fixed notation; extra precision beyond 9 becomes zeros within the area.
int fixed_body(double v, int prec, unsigned flags, char* body, int room) {
    // At most nine fraction digits are computed; any further requested digits are written as zeros
    // below.
    int comp = prec > 9 ? 9 : prec;
    uint64_t whole, frac;
    split_fixed(v, comp, whole, frac);
    int n = to_digits(whole, 10, false, body);
    // The '#' flag keeps the point even at precision 0: "%#.0f" of 3 prints "3.".
    if (prec > 0 || (flags & F_HASH)) body[n++] = '.';
    if (comp > 0) {
        char fd[16];
        int nf = to_digits(frac, 10, false, fd);
        // Restores the leading zeros the integer frac loses. Example: frac 7 with comp 3 is
        // written "007".
        for (int i = nf; i < comp; ++i)
            body[n++] = '0';
        std::memcpy(body + n, fd, size_t(nf));
        n += nf;
    }
    // Stops at room, so a very large precision cannot overrun the body buffer.
    for (int i = comp; i < prec && n < room; ++i)
        body[n++] = '0';
    return n;
}

// Writes at least two exponent digits and three when |e| is 100 or more: e = -5 gives "e-05" and e
// = 123 gives "e+123".
int exp_digits(int e, bool upper, char* out) {
    int n = 0;
    out[n++] = upper ? 'E' : 'e';
    out[n++] = e < 0 ? '-' : '+';
    unsigned m = unsigned(e < 0 ? -e : e);
    if (m >= 100) out[n++] = char('0' + m / 100);
    out[n++] = char('0' + (m / 10) % 10);
    out[n++] = char('0' + m % 10);
    return n;
}

// Decimal exponent and mantissa in [1, 10) of a finite |v| > 0.
int normalise(double v, double& m) {
    // floor(log10(v)) can be one off near powers of ten; the single adjustment below corrects
    // this.
    int e = int(std::floor(std::log10(v)));
    if (e < -300) {
        // For very small values, 10 to the power -e may lie beyond the range of double, so the
        // scaling is done in two steps: first by 1e300, then by the remainder.
        m = v * 1e300 * std::pow(10.0, double(-e - 300));
    } else {
        m = v / std::pow(10.0, double(e));
    }
    // Moves the mantissa back into [1, 10) when the estimated exponent was one off.
    if (m >= 10.0) {
        m /= 10.0;
        ++e;
    } else if (m < 1.0) {
        m *= 10.0;
        --e;
    }
    return e;
}

// NaN gets no sign, and a space flag is not applied to either NaN or infinity.
void format_special(Sink& o, double v, unsigned flags, int width) {
    bool upper = flags & F_UPPER;
    const char* txt;
    char pre[1];
    int npre = 0;
    if (std::isnan(v)) {
        txt = upper ? "NAN" : "nan";
    } else {
        txt = upper ? "INF" : "inf";
        if (v < 0)
            pre[npre++] = '-';
        else if (flags & F_PLUS)
            pre[npre++] = '+';
    }
    // Zeros are always 0 here, so the '0' flag pads "inf" and "nan" with spaces.
    emit(o, pre, npre, 0, txt, 3, width, flags);
}

int sign_prefix(bool neg, unsigned flags, char* pre) {
    if (neg) {
        pre[0] = '-';
        return 1;
    }
    if (flags & F_PLUS) {
        pre[0] = '+';
        return 1;
    }
    if (flags & F_SPACE) {
        pre[0] = ' ';
        return 1;
    }
    return 0;
}

// Mantissa digits of 1 <= a < 1e9 taken from a itself (no division by a power of ten), so
// near-halves round as in %f; false when the digits needed do not fit that way.
bool exp_digits_direct(double a, int prec, int& e, char* d, int& nd) {
    // Outside [1, 1e9) the digits come from normalise instead.
    if (!(a >= 1.0 && a < 1e9)) return false;
    // e ends at the digit count minus one: 123.4 gives e = 2.
    e = -1;
    for (uint32_t w = uint32_t(a); w; w /= 10)
        ++e;
    // The fraction digits needed for prec + 1 significant digits. Example: 123.4 at prec 4 gives
    // fd 2, split_fixed yields 123 and 40, so the digits are "12340".
    int fd = prec - e;
    if (fd < 0 || fd > 9) return false;
    uint64_t whole, frac;
    split_fixed(a, fd, whole, frac);
    nd = to_digits(whole, 10, false, d);
    if (fd > 0) {
        char f[16];
        int nf = to_digits(frac, 10, false, f);
        for (int i = nf; i < fd; ++i)
            d[nd++] = '0';
        std::memcpy(d + nd, f, size_t(nf));
        nd += nf;
    }
    if (nd > prec + 1) { // carried into a new leading digit: 9.99.. became 10.0..
        // Example: 9.996 at prec 2 gives fd 2 and rounds to whole 10, frac 0, so the digits are
        // "1000". e becomes 1 and three digits are kept, giving 1.00e+01.
        ++e;
        nd = prec + 1;
    }
    // When the digit count is still not prec + 1, the caller uses the normalise path.
    return nd == prec + 1;
}

void format_exp(Sink& o, double v, unsigned flags, int width, int prec) {
    // signbit, not v < 0, so -0.0 prints as "-0.000000e+00".
    bool neg = std::signbit(v);
    double a = std::fabs(v);
    char pre[1];
    int npre = sign_prefix(neg, flags, pre);
    char body[48];
    int n = 0;
    int e = 0;
    char d[32];
    int nd = 0;
    if (exp_digits_direct(a, prec, e, d, nd)) {
        body[n++] = d[0];
        if (prec > 0 || (flags & F_HASH)) body[n++] = '.';
        std::memcpy(body + n, d + 1, size_t(nd - 1));
        n += nd - 1;
    } else {
        double m = 0.0;
        // Zero skips normalise, so m and e stay 0 and the output is "0.000000e+00".
        if (a != 0.0) {
            e = normalise(a, m);
            // Rounding may carry the mantissa to 10.
            uint64_t whole, frac;
            // Checks whether rounding carries into a second whole digit. Example: m = 9.9999999 at
            // prec 3 rounds to 10, so m becomes 0.99999999 and e grows by one; fixed_body then
            // rounds that to "1.000".
            split_fixed(m, prec > 9 ? 9 : prec, whole, frac);
            if (whole >= 10) {
                m /= 10.0;
                ++e;
            }
        }
        // Reserves five characters for the exponent text, which is at most 'e', a sign and three
        // digits.
        n = fixed_body(m, prec, flags, body, kWork - npre - 5);
    }
    char ex[8];
    int nex = exp_digits(e, flags & F_UPPER, ex);
    std::memcpy(body + n, ex, size_t(nex));
    n += nex;
    // Zeros go between the sign and the mantissa. Example: "%010.2e" of -1.5 gives the 9
    // characters "-" and "1.50e+00", so one zero is added: "-01.50e+00".
    emit(o, pre, npre, zero_fill(width, npre + n, flags), body, n, width, flags);
}

void format_float(Sink& o, double v, char conv, unsigned flags, int width, int prec) {
    // The default precision of 6 is applied before any conversion is chosen, %g included.
    if (!(flags & F_PREC)) prec = 6;
    if (std::isnan(v) || std::isinf(v)) {
        format_special(o, v, flags, width);
        return;
    }
    if (conv == 'g' || conv == 'G') {
        // For %g the precision counts significant digits, and 0 is treated as 1.
        if (prec == 0) prec = 1;
        double a = std::fabs(v);
        // Example: 123.456 gives e = 2 and p = 3, so it prints as "%.3f", which is "123.456". Zero
        // falls outside this range and goes to format_exp with prec 5, printing "0.00000e+00".
        if (a >= 1e-4 && a < 1e6) {
            int e = int(std::floor(std::log10(a)));
            int p = prec - e - 1;
            format_float(o, v, 'f', flags | F_PREC, width, p < 0 ? 0 : p);
        } else {
            format_exp(o, v, flags, width, prec - 1);
        }
        return;
    }
    // Beyond plus or minus 1e9, %f also switches to exponent form: 2e9 prints as "2.000000e+09".
    if (conv == 'e' || conv == 'E' || v > 1e9 || v < -1e9) {
        format_exp(o, v, flags, width, prec);
        return;
    }
    bool neg = std::signbit(v);
    char pre[1];
    int npre = sign_prefix(neg, flags, pre);
    char body[48];
    // The magnitude is formatted here, while the sign travels in pre.
    int n = fixed_body(std::fabs(v), prec, flags, body, kWork - npre);
    emit(o, pre, npre, zero_fill(width, npre + n, flags), body, n, width, flags);
}

void format_str(Sink& o, const char* s, unsigned flags, int width, int prec) {
    // A null pointer prints as the text "(null)".
    if (!s) s = "(null)";
    int n = 0;
    // With a precision, no more than prec bytes of s are read, so the text need not be terminated
    // within that range.
    if (flags & F_PREC) {
        while (n < prec && s[n])
            ++n;
    } else {
        n = int(std::strlen(s));
    }
    // The '0' flag has no effect on strings because the zeros argument is 0.
    emit(o, nullptr, 0, 0, s, n, width, flags);
}

} // namespace

namespace {
// Reads arguments from a va_copy, so the caller's va_list is not advanced by this call.
int engine(Sink& o, const char* fmt, va_list va_in) {
    // A null format writes nothing and returns 0.
    if (!fmt) return 0;
    va_list va;
    va_copy(va, va_in);
    const char* p = fmt;
    while (*p) {
        if (*p != '%') {
            o.put(*p++);
            continue;
        }
        ++p;
        unsigned flags = 0;
        // Flags may repeat and come in any order until the first other character.
        for (;; ++p) {
            if (*p == '-')
                flags |= F_LEFT;
            else if (*p == '+')
                flags |= F_PLUS;
            else if (*p == ' ')
                flags |= F_SPACE;
            else if (*p == '#')
                flags |= F_HASH;
            else if (*p == '0')
                flags |= F_ZERO;
            else
                break;
        }
        int width = 0;
        if (*p == '*') {
            // A negative '*' width means left alignment with its absolute value; INT32_MIN maps to
            // width 0 because negating it would overflow.
            int w = va_arg(va, int);
            if (w < 0) {
                flags |= F_LEFT;
                w = w == INT32_MIN ? 0 : -w;
            }
            width = w;
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') {
                // Once the width reaches 100000 it stops growing; further digits are consumed but
                // ignored.
                if (width < 100000) width = width * 10 + (*p - '0');
                ++p;
            }
        }
        int prec = 0;
        if (*p == '.') {
            flags |= F_PREC;
            ++p;
            if (*p == '*') {
                int pr = va_arg(va, int);
                // A negative '*' precision is used as 0, with F_PREC still set.
                prec = pr < 0 ? 0 : pr;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') {
                    if (prec < 100000) prec = prec * 10 + (*p - '0');
                    ++p;
                }
            }
        }
        // Length modifier: 0 int, -1 short, -2 char, 1 long, 2 long long, 3 size_t, 4 ptrdiff_t.
        int len = 0;
        switch (*p) {
        case 'h':
            ++p;
            len = -1;
            if (*p == 'h') {
                ++p;
                len = -2;
            }
            break;
        case 'l':
            ++p;
            len = 1;
            if (*p == 'l') {
                ++p;
                len = 2;
            }
            break;
        case 'j':
            ++p;
            // 'j' reads the same as "ll".
            len = 2;
            break;
        case 'z':
            ++p;
            len = 3;
            break;
        case 't':
            ++p;
            len = 4;
            break;
        default:
            break;
        }
        char conv = *p;
        // A format that ends right after '%', flags, width or length stops the output at that
        // point.
        if (!conv) break;
        ++p;
        switch (conv) {
        case 'd':
        case 'i': {
            int64_t v;
            switch (len) {
            case -2:
                // The value is narrowed to the modifier's type before formatting: "%hhd" of 200
                // prints -56.
                v = static_cast<signed char>(va_arg(va, int));
                break;
            case -1:
                v = static_cast<short>(va_arg(va, int));
                break;
            case 1:
                v = va_arg(va, long);
                break;
            case 2:
                v = va_arg(va, long long);
                break;
            case 3:
                v = int64_t(va_arg(va, size_t));
                break;
            case 4:
                v = va_arg(va, ptrdiff_t);
                break;
            default:
                v = va_arg(va, int);
                break;
            }
            // The magnitude is computed in unsigned arithmetic, so INT64_MIN gives
            // 9223372036854775808 without signed overflow.
            uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
            format_int(o, mag, v < 0, 10, flags, width, prec, true);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'b': {
            uint64_t v;
            switch (len) {
            case -2:
                v = static_cast<unsigned char>(va_arg(va, unsigned));
                break;
            case -1:
                v = static_cast<unsigned short>(va_arg(va, unsigned));
                break;
            case 1:
                v = va_arg(va, unsigned long);
                break;
            case 2:
                v = va_arg(va, unsigned long long);
                break;
            case 3:
                v = va_arg(va, size_t);
                break;
            case 4:
                v = uint64_t(va_arg(va, ptrdiff_t));
                break;
            default:
                v = va_arg(va, unsigned);
                break;
            }
            unsigned base = conv == 'u' ? 10 : conv == 'o' ? 8 : conv == 'b' ? 2 : 16;
            if (conv == 'X') flags |= F_UPPER;
            // '+' and ' ' are removed because unsigned conversions print no sign.
            format_int(o, v, false, base, flags & ~(F_PLUS | F_SPACE), width, prec, false);
            break;
        }
        case 'c': {
            char c = char(va_arg(va, int));
            emit(o, nullptr, 0, 0, &c, 1, width, flags);
            break;
        }
        case 's':
            format_str(o, va_arg(va, const char*), flags, width, prec);
            break;
        case 'p': {
            // %p prints uppercase hex with no "0x", zero-filled to at least 8 digits: 0x1234
            // prints "00001234". Only F_LEFT is passed on, so '0', '#' and '+' are ignored.
            uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(va, void*));
            char body[24];
            int n = to_digits(v, 16, true, body);
            int zeros = n < 8 ? 8 - n : 0;
            emit(o, nullptr, 0, zeros, body, n, width, flags & F_LEFT);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            double v = va_arg(va, double);
            if (conv == 'F' || conv == 'E' || conv == 'G') flags |= F_UPPER;
            // Setting bit 0x20 lowercases the conversion letter; the uppercase request was already
            // recorded in F_UPPER.
            format_float(o, v, char(conv | 0x20), flags, width, prec);
            break;
        }
        default:
            // '%%' and any unknown conversion are output as they stand.
            o.put(conv);
            break;
        }
    }
    va_end(va);
    // Includes characters not stored because they fell beyond cap.
    return o.count;
}
} // namespace

int fctvprintf(void (*out)(char, void*), void* arg, const char* fmt, va_list va) {
    // mem stays null, so every character goes to the callback.
    Sink o;
    o.fn = out;
    o.arg = arg;
    return engine(o, fmt, va);
}

int vsnprintf_(char* buf, size_t n, const char* fmt, va_list va) {
    Sink o;
    o.mem = buf;
    // One byte is held back for the terminator. With n = 0 nothing is stored and only the length
    // is computed.
    o.cap = n ? n - 1 : 0;
    int len = engine(o, fmt, va);
    // The terminator goes right after the text, or at the last byte when the text was cut short.
    if (n) buf[size_t(len) < n ? size_t(len) : n - 1] = 0;
    return len;
}
