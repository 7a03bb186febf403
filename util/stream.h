// Character sinks and byte sources through which all text of the bench flows.
#pragma once
#include <cstdint>

namespace ORB {

// A sink of single characters; every << overload in this header ends in operator() or in write_w.
class IStreamOut {
  public:
    virtual ~IStreamOut() = default;
    virtual IStreamOut& operator()(char c) = 0;
    // Byte-only sinks drop wide characters unless they override this.
    virtual IStreamOut& write_w(wchar_t) { return *this; }
};

class IStreamIn {
  public:
    virtual ~IStreamIn() = default;
    virtual int get_a_byte() = 0; // -1 when nothing waits
};

// A source that never has data: every get_a_byte call returns -1.
class GetCharNull final : public IStreamIn {
  public:
    int get_a_byte() override { return -1; }
};

class IStreamSpecial {
  public:
    virtual ~IStreamSpecial() = default;
    virtual IStreamOut& operator()(IStreamOut& out) const = 0;
};

// Writes "\r\n" by default and only "\n" when lf_only is set. Endl and crlf are both built with
// the default, so both write "\r\n" until set_lf_only changes them.
class IStream_endl final : public IStreamSpecial {
  public:
    explicit IStream_endl(bool lf_only = false) : lf_only_(lf_only) {}
    IStreamOut& operator()(IStreamOut& out) const override {
        if (!lf_only_) out('\r');
        return out('\n');
    }
    bool lf_only() const { return lf_only_; }
    void set_lf_only(bool b) { lf_only_ = b; }

  private:
    uint8_t lf_only_;
};

extern IStream_endl Endl;
extern IStream_endl crlf;

inline IStreamOut& operator<<(IStreamOut& out, char c) { return out(c); }
// A null pointer writes nothing.
inline IStreamOut& operator<<(IStreamOut& out, const char* s) {
    if (s)
        while (*s)
            out(*s++);
    return out;
}
inline IStreamOut& operator<<(IStreamOut& out, wchar_t c) { return out.write_w(c); }
// Every wide character goes through write_w, so a byte-only sink drops the whole text.
inline IStreamOut& operator<<(IStreamOut& out, const wchar_t* s) {
    if (s)
        while (*s)
            out.write_w(*s++);
    return out;
}
inline IStreamOut& operator<<(IStreamOut& out, const IStreamSpecial& m) { return m(out); }

} // namespace ORB
