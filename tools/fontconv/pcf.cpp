// PCF layout: "\1fcp", a table of contents, then tables that each start with their own
// format word; the format says the byte order, bit order and row padding of that table.
#include "tools/fontconv/pcf.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace ORBFONTCONV {
namespace {

// Table types in the table of contents.
constexpr uint32_t kProperties = 1 << 0;
constexpr uint32_t kMetrics = 1 << 2;
constexpr uint32_t kBitmaps = 1 << 3;
constexpr uint32_t kEncodings = 1 << 5;

// Format bits: byte order and bit order; the low two bits choose the row padding and bits 4-5 the
// scan unit.
constexpr uint32_t kByteMsb = 1 << 2;
constexpr uint32_t kBitMsb = 1 << 3;
constexpr uint32_t kCompressedMetrics = 0x100;

// Bounds-checked cursor; any read past the end sets `bad` and yields 0.
struct Cursor {
    const std::vector<uint8_t>& d;
    size_t pos = 0;
    bool msb = false;
    bool bad = false;

    uint32_t u8() {
        if (pos + 1 > d.size()) return fail();
        return d[pos++];
    }
    uint32_t u16() {
        if (pos + 2 > d.size()) return fail();
        uint32_t a = d[pos], b = d[pos + 1];
        pos += 2;
        return msb ? (a << 8 | b) : (b << 8 | a);
    }
    uint32_t u32() {
        if (pos + 4 > d.size()) return fail();
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            uint32_t b = d[pos + size_t(i)];
            v |= msb ? b << (8 * (3 - i)) : b << (8 * i);
        }
        pos += 4;
        return v;
    }
    // Sign-extends the 16 bits: 0xFFFE reads as -2.
    int32_t i16() { return int16_t(u16()); }
    uint32_t fail() {
        bad = true;
        pos = d.size();
        return 0;
    }
};

struct Toc {
    uint32_t type, format, size, offset;
};

struct Metric {
    int lsb, rsb, width, ascent, descent;
};

// Returns the first table of the type, or null when there is none.
const Toc* find(const std::vector<Toc>& toc, uint32_t type) {
    for (auto& t : toc)
        if (t.type == type) return &t;
    return nullptr;
}

// Positions the cursor at a table and reads its format word (always little-endian).
uint32_t open_table(Cursor& c, const Toc& t) {
    // The byte order set from the format word holds for the rest of this table.
    c.pos = t.offset;
    c.msb = false;
    uint32_t fmt = c.u32();
    c.msb = (fmt & kByteMsb) != 0;
    return fmt;
}

std::string read_properties(Cursor& c, const Toc& t, PcfFont& out) {
    open_table(c, t);
    uint32_t n = c.u32();
    // The count is capped before the vector of properties is filled.
    if (n > 4096) return "too many properties";
    struct Prop {
        uint32_t name;
        bool is_string;
        uint32_t value;
    };
    std::vector<Prop> props;
    for (uint32_t i = 0; i < n; ++i) {
        Prop p{};
        p.name = c.u32();
        p.is_string = c.u8() != 0;
        p.value = c.u32();
        props.push_back(p);
    }
    // Each property takes 9 bytes and 9n has the same remainder mod 4 as n, so n = 5 gives 45
    // bytes plus 3 pad bytes to reach 48.
    if (n & 3) c.pos += 4 - (n & 3);
    uint32_t str_size = c.u32();
    size_t base = c.pos;
    if (c.bad || base + str_size > c.d.size()) return "truncated properties";
    // An offset past the string area gives an empty string; a string ends at its NUL or at the end
    // of the area.
    auto str = [&](uint32_t off) -> std::string {
        if (off >= str_size) return {};
        const char* s = reinterpret_cast<const char*>(c.d.data() + base + off);
        size_t len = 0;
        while (off + len < str_size && s[len])
            ++len;
        return std::string(s, len);
    };
    for (auto& p : props) {
        std::string name = str(p.name);
        if (name == "FONT_ASCENT" && !p.is_string) out.ascent = int32_t(p.value);
        if (name == "FONT_DESCENT" && !p.is_string) out.descent = int32_t(p.value);
        if (name == "CHARSET_REGISTRY" && p.is_string) out.registry = str(p.value);
    }
    return {};
}

// Compressed metrics are one byte each, biased by 0x80 (0x85 is 5, 0x7E is -2), with a 16-bit
// count; the plain form is six 16-bit words per glyph, the last being attributes, with the count
// capped at 0x110000.
std::string read_metrics(Cursor& c, const Toc& t, std::vector<Metric>& m) {
    uint32_t fmt = open_table(c, t);
    if (fmt & kCompressedMetrics) {
        uint32_t n = c.u16();
        for (uint32_t i = 0; i < n && !c.bad; ++i) {
            Metric x{};
            x.lsb = int(c.u8()) - 0x80;
            x.rsb = int(c.u8()) - 0x80;
            x.width = int(c.u8()) - 0x80;
            x.ascent = int(c.u8()) - 0x80;
            x.descent = int(c.u8()) - 0x80;
            m.push_back(x);
        }
    } else {
        uint32_t n = c.u32();
        if (n > 0x110000) return "too many metrics";
        for (uint32_t i = 0; i < n && !c.bad; ++i) {
            Metric x{};
            x.lsb = c.i16();
            x.rsb = c.i16();
            x.width = c.i16();
            x.ascent = c.i16();
            x.descent = c.i16();
            c.u16(); // attributes
            m.push_back(x);
        }
    }
    return c.bad ? "truncated metrics" : "";
}

std::string read_bitmaps(Cursor& c, const Toc& t, const std::vector<Metric>& m, std::vector<PcfGlyph>& g) {
    uint32_t fmt = open_table(c, t);
    uint32_t n = c.u32();
    if (n != m.size()) return "bitmap count differs from metrics count";
    std::vector<uint32_t> offs(n);
    for (auto& o : offs)
        o = c.u32();
    uint32_t sizes[4];
    for (auto& s : sizes)
        s = c.u32();
    if (c.bad) return "truncated bitmaps";
    const size_t base = c.pos;
    // Four data sizes follow, one per padding choice; the low two format bits pick the one that
    // matches this file's padding.
    const uint32_t data_size = sizes[fmt & 3];
    if (base + data_size > c.d.size()) return "truncated bitmap data";
    // Padding of 1, 2, 4 or 8 bytes per row; scan units from 1 byte upward.
    const int pad = 1 << (fmt & 3);
    const int unit = 1 << ((fmt >> 4) & 3);
    const bool byte_msb = (fmt & kByteMsb) != 0;
    const bool bit_msb = (fmt & kBitMsb) != 0;
    g.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Metric& x = m[i];
        PcfGlyph& out = g[i];
        out.lsb = x.lsb;
        out.advance = x.width;
        out.ascent = x.ascent;
        out.w = x.rsb - x.lsb;
        out.h = x.ascent + x.descent;
        if (out.w < 0 || out.h < 0 || out.w > 256 || out.h > 256) return "glyph size out of range";
        // Row bytes rounded up to the padding: width 10 with 4-byte padding gives 2 bytes, rounded
        // to 4.
        const int stride = ((out.w + 7) / 8 + pad - 1) / pad * pad;
        // Sizes are widened to size_t so the check itself cannot overflow.
        if (size_t(offs[i]) + size_t(stride) * size_t(out.h) > data_size) return "glyph beyond bitmap data";
        out.px.assign(size_t(out.w * out.h), 0);
        const uint8_t* row = c.d.data() + base + offs[i];
        for (int y = 0; y < out.h; ++y, row += stride) {
            for (int xx = 0; xx < out.w; ++xx) {
                int byte = xx / 8;
                // Bytes within a scan unit are swapped when byte and bit order disagree.
                if (unit > 1 && byte_msb != bit_msb) byte = (byte / unit) * unit + (unit - 1 - byte % unit);
                // MSB-first bit order puts pixel 0 in bit 7 of its byte.
                const int bit = bit_msb ? 7 - xx % 8 : xx % 8;
                out.px[size_t(y * out.w + xx)] = (row[byte] >> bit) & 1;
            }
        }
    }
    return {};
}

// Cell indexes are stored row by row over the first byte, then the second; each mapped code gets
// its own copy of the glyph, keyed as first byte << 8 | second byte. 0xFFFF marks an unmapped
// code.
std::string read_encodings(Cursor& c, const Toc& t, std::vector<PcfGlyph>& g, PcfFont& out) {
    open_table(c, t);
    const uint32_t min2 = c.u16(), max2 = c.u16(), min1 = c.u16(), max1 = c.u16();
    c.u16(); // default char
    if (c.bad || min2 > max2 || min1 > max1 || max2 > 255 || max1 > 255) return "bad encoding ranges";
    size_t copied = 0;
    for (uint32_t b1 = min1; b1 <= max1; ++b1) {
        for (uint32_t b2 = min2; b2 <= max2; ++b2) {
            const uint32_t idx = c.u16();
            if (c.bad) return "truncated encodings";
            if (idx == 0xFFFF) continue;
            if (idx >= g.size()) return "encoding points past the glyphs";
            // Many codes may share one huge glyph; a real font is far below this.
            copied += g[idx].px.size();
            // Caps the total pixels copied at 64 Mi, since every code can point at the same glyph.
            if (copied > (64u << 20)) return "glyphs too large";
            out.glyphs[b1 << 8 | b2] = g[idx];
        }
    }
    return {};
}

} // namespace

// Resets `out` first. Metrics, bitmaps and encodings are required, properties are optional; the
// reads run in this order because bitmaps need the metrics and encodings need the glyphs, and the
// first error stops the rest.
std::string parse_pcf(const std::vector<uint8_t>& data, PcfFont& out) {
    out = PcfFont{};
    Cursor c{data};
    if (data.size() < 8 || data[0] != 1 || data[1] != 'f' || data[2] != 'c' || data[3] != 'p')
        return "not a PCF file";
    c.pos = 4;
    const uint32_t n = c.u32();
    if (n > 64) return "too many tables";
    std::vector<Toc> toc;
    for (uint32_t i = 0; i < n; ++i) {
        Toc t{};
        t.type = c.u32();
        t.format = c.u32();
        t.size = c.u32();
        t.offset = c.u32();
        if (c.bad) return "truncated table of contents";
        // Sizes are often rounded up past the end of the file; reads are checked anyway.
        if (t.offset >= data.size()) return "table beyond end of file";
        toc.push_back(t);
    }
    const Toc* metrics = find(toc, kMetrics);
    const Toc* bitmaps = find(toc, kBitmaps);
    const Toc* encodings = find(toc, kEncodings);
    if (!metrics || !bitmaps || !encodings) return "missing metrics, bitmaps or encodings";
    std::string err;
    if (const Toc* p = find(toc, kProperties)) err = read_properties(c, *p, out);
    std::vector<Metric> m;
    std::vector<PcfGlyph> g;
    if (err.empty()) err = read_metrics(c, *metrics, m);
    if (err.empty()) err = read_bitmaps(c, *bitmaps, m, g);
    if (err.empty()) err = read_encodings(c, *encodings, g, out);
    // When ascent and descent are both 0, from the properties or from no properties at all, they
    // become the largest glyph ascent and descent.
    if (err.empty() && out.ascent == 0 && out.descent == 0) {
        // No properties: take the extent of the glyphs.
        for (auto& x : m) {
            out.ascent = std::max(out.ascent, x.ascent);
            out.descent = std::max(out.descent, x.descent);
        }
    }
    return err;
}

// Reads a gzip-compressed or plain file whole, then parses it; every error is prefixed with the
// path.
std::string load_pcf(const std::string& path, PcfFont& out) {
    // gzread passes plain files through unchanged.
    std::unique_ptr<gzFile_s, int (*)(gzFile)> f(gzopen(path.c_str(), "rb"), gzclose);
    if (!f) return path + ": cannot open";
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    for (;;) {
        int r = gzread(f.get(), buf, sizeof buf);
        if (r < 0) return path + ": read error";
        if (r == 0) break;
        data.insert(data.end(), buf, buf + r);
        // Checked after each 64 KiB chunk, so the data can pass 64 MiB by less than one chunk
        // before the read stops.
        if (data.size() > (64u << 20)) return path + ": file too large";
    }
    std::string err = parse_pcf(data, out);
    return err.empty() ? err : path + ": " + err;
}

} // namespace ORBFONTCONV
