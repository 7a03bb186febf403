// Entry points of the printf engine. The engine itself is in printf_engine.cpp.
#include "util/printf.h"

#include <cstdio>

namespace {
// Adapters from the engine's per-character callback to an IStreamOut, stdout or a terminal record;
// arg carries the target.
void stream_out(char c, void* arg) { (*static_cast<ORB::IStreamOut*>(arg))(c); }
void stdout_out(char c, void*) { std::fputc(c, stdout); }
// The char goes over as unsigned char, so bytes above 0x7F reach fp_putc as 128..255, not
// negative.
void rec_out(char c, void* arg) {
    auto* fp = static_cast<_tsORBTERM_FILE*>(arg);
    fp->fp_putc(static_cast<unsigned char>(c), fp);
}
} // namespace

int snprintf_(char* buf, size_t n, const char* fmt, ...) {
    va_list va;
    va_start(va, fmt);
    int r = vsnprintf_(buf, n, fmt, va);
    va_end(va);
    return r;
}
int sprintf_(char* buf, const char* fmt, ...) {
    va_list va;
    va_start(va, fmt);
    // size_t(-1) / 2 stands for an unbounded buffer; the caller must have room for the whole
    // output.
    int r = vsnprintf_(buf, size_t(-1) / 2, fmt, va);
    va_end(va);
    return r;
}
int fctprintf(void (*out)(char, void*), void* arg, const char* fmt, ...) {
    va_list va;
    va_start(va, fmt);
    int r = fctvprintf(out, arg, fmt, va);
    va_end(va);
    return r;
}
int vprintf_(const char* fmt, va_list va) { return fctvprintf(stdout_out, nullptr, fmt, va); }
int printf_(const char* fmt, ...) {
    va_list va;
    va_start(va, fmt);
    int r = vprintf_(fmt, va);
    va_end(va);
    return r;
}

// Returns -1 without formatting when fp or its put function is missing; otherwise the engine's
// count.
int ORB_vfprintf(_tsORBTERM_FILE* fp, const char* fmt, va_list va) {
    if (!fp || !fp->fp_putc) return -1;
    return fctvprintf(rec_out, fp, fmt, va);
}
int ORB_fprintf(_tsORBTERM_FILE* fp, const char* fmt, ...) {
    va_list va;
    va_start(va, fmt);
    int r = ORB_vfprintf(fp, fmt, va);
    va_end(va);
    return r;
}
// Writes through fp_putc and returns 0, not a count; a null s writes nothing.
int _ORB_fputs(const char* s, _tsORBTERM_FILE* fp) {
    if (!fp || !fp->fp_putc) return -1;
    while (s && *s)
        fp->fp_putc(static_cast<unsigned char>(*s++), fp);
    return 0;
}

// Points fp's four functions at the static adapters below, which route through out and in; either
// may be null.
void C_ORB_printf_support::s_init(_tsORBTERM_FILE* fp, ORB::IStreamOut* out, ORB::IStreamIn* in) {
    fp->fp_getc = s_getc;
    fp->fp_putc = s_putc;
    fp->fp_puts = s_puts;
    fp->fp_flush = s_flush;
    fp->out = out;
    fp->in = in;
}
void ORBTERM_vInitVSCON(_tsORBTERM_FILE* fp, ORB::IStreamOut* out, ORB::IStreamIn* in) {
    C_ORB_printf_support::s_init(fp, out, in);
}
// Returns -1 without an input stream and for any value outside 0..0xFFFF from get_a_byte.
int C_ORB_printf_support::s_getc(_tsORBTERM_FILE* fp) {
    if (!fp->in) return -1;
    int c = fp->in->get_a_byte();
    return (c >= 0 && c <= 0xFFFF) ? c : -1;
}
// Sends only the low byte; without an output stream the char is dropped and 0 returned.
int C_ORB_printf_support::s_putc(int c, _tsORBTERM_FILE* fp) {
    if (!fp->out) return 0;
    (*fp->out)(char(c & 0xFF));
    return 1;
}
// Returns the number of characters written, 0 without an output stream.
int C_ORB_printf_support::s_puts(const char* s, _tsORBTERM_FILE* fp) {
    if (!fp->out) return 0;
    int n = 0;
    while (s && *s) {
        (*fp->out)(*s++);
        ++n;
    }
    return n;
}
void C_ORB_printf_support::s_flush(_tsORBTERM_FILE*) {}

namespace ORB {
// Same engine as the other entry points, writing each character through IStreamOut's operator().
int vfPrintf(IStreamOut& out, const char* fmt, va_list va) { return fctvprintf(stream_out, &out, fmt, va); }
int fPrintf(IStreamOut& out, const char* fmt, ...) {
    va_list va;
    va_start(va, fmt);
    int r = vfPrintf(out, fmt, va);
    va_end(va);
    return r;
}
int snPrintf(char* buf, size_t n, const char* fmt, ...) {
    va_list va;
    va_start(va, fmt);
    int r = vsnprintf_(buf, n, fmt, va);
    va_end(va);
    return r;
}
} // namespace ORB
