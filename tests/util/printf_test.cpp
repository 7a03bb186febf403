/*
 * Tests the vsnprintf_ engine and its wrappers: floating conversions and their rounding, integer
 * flags, length modifiers and the caps of the work area, agreement with the C library on shared
 * integer forms, truncation by snprintf_, and printing into streams and file records. The fmt
 * helper formats into a local array and checks that the reported length equals what was written.
 */
#include "util/buffer.h"
#include "util/printf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// Formats through vsnprintf_ so that the tables can hold formats the compiler would flag.
std::string fmt(const char* f, ...) {
    // 256 bytes hold every expected result here, so no case is truncated.
    char buf[256];
    va_list va;
    va_start(va, f);
    int n = vsnprintf_(buf, sizeof buf, f, va);
    va_end(va);
    std::string s(buf);
    EXPECT_EQ(n, int(s.size())) << f;
    return s;
}

struct FloatCase {
    const char* f;
    double v;
    const char* want;
};

TEST(Printf, FloatConversions) {
    const double inf = std::numeric_limits<double>::infinity();
    // Exact binary halves round to even: 0.5 gives 0, 2.5 gives 2 and 0.375 gives 0.38. %f
    // switches to exponent form between 1e9 and 2e9, %g keeps trailing zeros, and zero padding
    // does not apply to inf.
    const FloatCase cases[] = {
        {"%5.2f", 3.14159, " 3.14"},
        {"%f", 1.5, "1.500000"},
        {"%.0f", 0.5, "0"}, // exact half goes to even
        {"%.0f", 1.5, "2"},
        {"%.0f", 2.5, "2"},
        {"%.2f", 0.125, "0.12"},
        {"%.2f", 0.375, "0.38"},
        {"%.1f", 0.96, "1.0"}, // carry into the whole part
        {"%.12f", 0.5, "0.500000000000"},
        {"%.3f", -0.0001, "-0.000"},
        {"%08.3f", -3.5, "-003.500"},
        {"%-8.1f|", 2.25, "2.2     |"},
        {"%+.1f", 2.0, "+2.0"},
        {"% .1f", 2.0, " 2.0"},
        {"%#.0f", 3.0, "3."},
        {"%f", 1e9, "1000000000.000000"},
        {"%f", 2e9, "2.000000e+09"},
        {"%f", -2e9, "-2.000000e+09"},
        {"%e", 12345.678, "1.234568e+04"},
        {"%E", 0.00012, "1.200000E-04"},
        {"%.2e", 9.999, "1.00e+01"},     // rounding carries into the exponent
        {"%.4e", 695.855, "6.9586e+02"}, // stored just above the half
        {"%.2e", 999.5, "1.00e+03"},
        {"%e", 0.0, "0.000000e+00"},
        {"%e", 1e-300, "1.000000e-300"},
        {"%.3e", 1.5e200, "1.500e+200"},
        {"%12.3e", 1234.0, "   1.234e+03"},
        {"%g", 0.5, "0.500000"},
        {"%g", 123.456, "123.456"},
        {"%g", 100000.0, "100000"},
        {"%g", 1e6, "1.00000e+06"},
        {"%g", 0.0001, "0.000100000"},
        {"%g", 0.00001, "1.00000e-05"},
        {"%G", 2.5e-7, "2.50000E-07"},
        {"%.3g", 2.0, "2.00"},
        {"%f", std::nan(""), "nan"},
        {"%5f", inf, "  inf"},
        {"%f", -inf, "-inf"},
        {"%+f", inf, "+inf"},
        {"%010f", -inf, "      -inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt(c.f, c.v), c.want) << c.f << " of " << c.v;
}

TEST(Printf, IntegerTable) {
    EXPECT_EQ(fmt("%-4d|", 7), "7   |");
    EXPECT_EQ(fmt("%04X", 255), "00FF");
    EXPECT_EQ(fmt("%b", 5), "101");
    EXPECT_EQ(fmt("%#b", 5), "0b101");
    EXPECT_EQ(fmt("%#x", 255), "0xff");
    EXPECT_EQ(fmt("%#X", 255), "0XFF");
    EXPECT_EQ(fmt("%#o", 8), "010");
    EXPECT_EQ(fmt("%+u", 5u), "5"); // '+' is for signed conversions only
    EXPECT_EQ(fmt("% u", 5u), "5");
    EXPECT_EQ(fmt("%hhd", 257), "1");
    EXPECT_EQ(fmt("%hhu", -1), "255");
    EXPECT_EQ(fmt("%hd", 65537), "1");
    EXPECT_EQ(fmt("%llb", 0xFFFFFFFFFFFFFFFFull), std::string(64, '1'));
    EXPECT_EQ(fmt("%jd", INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(fmt("%zu", size_t(42)), "42");
    EXPECT_EQ(fmt("%td", ptrdiff_t(-3)), "-3");
    // The work area caps zero padding and precision; space padding is not capped.
    EXPECT_EQ(fmt("%040d", 5), std::string(8, ' ') + std::string(31, '0') + "5");
    EXPECT_EQ(fmt("%.40d", 5), std::string(31, '0') + "5");
    EXPECT_EQ(fmt("%40d", 5), std::string(39, ' ') + "5");
    // A negative width from * left-justifies, and a negative precision counts as none.
    EXPECT_EQ(fmt("%*d|%-*d|", -3, 1, 3, 2), "1  |2  |");
    EXPECT_EQ(fmt("%.*d", -1, 7), "7");
    EXPECT_EQ(fmt("%.*s", 2, "abc"), "ab");
    EXPECT_EQ(fmt("%5c|%-3c|", 'x', 'y'), "    x|y  |");
    // 0xBEEF prints as 0000BEEF: uppercase hex digits, padded to eight.
    EXPECT_EQ(fmt("%p", reinterpret_cast<void*>(0xBEEF)), "0000BEEF");
    EXPECT_EQ(fmt("%k%%%y"), "k%y"); // unknown conversions come out as they stand
    // A lone % at the end prints nothing.
    EXPECT_EQ(fmt("50%"), "50");
}

// The engine agrees with the C library for the integer forms they share.
TEST(Printf, IntegersMatchCLibrary) {
    const char* formats[] = {"%d",   "%i",    "%5d",    "%-5d|", "%05d",  "%+d",    "% d",
                             "%.3d", "%8.3d", "%-+6d|", "%x",    "%#10x", "%#010X", "%o",
                             "%#o",  "%.0d",  "%#.0o",  "%u",    "%+05d", "%#.5x"};
    const int values[] = {0, 1, -1, 42, -42, 255, 65535, INT32_MAX, INT32_MIN, 123456789};
    for (const char* f : formats) {
        for (int v : values) {
            char want[128];
            // std::snprintf supplies the reference text for each of the 20 formats and 10 values.
            std::snprintf(want, sizeof want, f, v);
            EXPECT_EQ(fmt(f, v), want) << f << " of " << v;
        }
    }
}

TEST(Printf, SnprintfTruncatesAndReturnsFullLength) {
    char buf[6] = "zzzzz";
    // With size 4 only 123 and a NUL fit, yet the full length 6 is returned; size 0 writes nothing
    // at all.
    EXPECT_EQ(snprintf_(buf, 4, "%d", 123456), 6);
    EXPECT_STREQ(buf, "123");
    buf[0] = 'q';
    EXPECT_EQ(snprintf_(buf, 0, "%s", "abc"), 3);
    EXPECT_EQ(buf[0], 'q');
}

TEST(Printf, StreamsAndRecords) {
    ORBUTILS::SimpleBuffer<uint8_t> out;
    ORB::IStreamOut& s = out;
    s << ORB::make_printobj("%02X", uint8_t(0xA)) << "-" << ORB::make_printobj("%d/%s", -1, "z")
      << ORB::make_printobj("50%") << ORB::Endl << ORB::crlf;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.c_str())), "0A--1/z50%\r\n\r\n");

    // A zero-initialised record fails with -1 until ORBTERM_vInitVSCON attaches the sink. After
    // that, output gathers in the sink and reading gives -1, and with out cleared, fp_putc returns
    // 0.
    _tsORBTERM_FILE rec{};
    EXPECT_EQ(ORB_fprintf(&rec, "x"), -1);
    ORBUTILS::SimpleBuffer<uint8_t> sink;
    ORBTERM_vInitVSCON(&rec, &sink, nullptr);
    EXPECT_EQ(ORB_fprintf(&rec, "%s=%d", "a", 1), 3);
    EXPECT_EQ(_ORB_fputs("!", &rec), 0);
    EXPECT_EQ(rec.fp_getc(&rec), -1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.c_str())), "a=1!");
    rec.out = nullptr;
    EXPECT_EQ(rec.fp_putc('x', &rec), 0);
}

} // namespace
