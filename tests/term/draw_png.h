// Minimal PNG writing and reading (8-bit RGBA only) for the golden-picture test.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orbtest {

// Pixels are stored row by row from the top, four bytes each in R, G, B, A order, matching PNG
// colour type 6. write_png assumes rgba holds at least w * h * 4 bytes.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba; // w * h * 4
};

namespace png_detail {

// Appends v most significant byte first, as PNG stores all integers. For example, 13 becomes 00 00
// 00 0D.
inline void be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}
// The inverse of be32. The caller must make sure four bytes are readable at p.
inline uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Writes one chunk: the data length, then the type and data, then a zlib CRC-32 over the type and
// data only. That is why start is taken after the length is written.
inline void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    be32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// The PNG Paeth predictor picks whichever of left (a), above (b) or upper-left (c) lies closest to
// a + b - c, with ties going to a, then b. For a=10, b=20, c=15: p=15, pa=5, pb=5, pc=0, so it
// returns c.
inline int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

} // namespace png_detail

// Prefixes every row with filter byte 0 and deflates all rows into a single IDAT chunk. It then
// wraps that in the signature, IHDR and IEND. It returns false if compressing, opening, writing or
// closing fails.
inline bool write_png(const std::string& path, const Picture& pic) {
    using namespace png_detail;
    std::vector<uint8_t> raw;
    for (int y = 0; y < pic.h; ++y) {
        raw.push_back(0); // no filter
        raw.insert(raw.end(), pic.rgba.begin() + y * pic.w * 4, pic.rgba.begin() + (y + 1) * pic.w * 4);
    }
    // compressBound gives the worst-case size, so compress2 never runs out of room. zlen then
    // receives the real length, which z is trimmed to.
    uLongf zlen = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(zlen);
    if (compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), 9) != Z_OK) return false;
    z.resize(zlen);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    be32(ihdr, uint32_t(pic.w));
    be32(ihdr, uint32_t(pic.h));
    // Bit depth 8 and colour type 6, then compression, filter and interlace methods 0. This makes
    // IHDR 13 bytes.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // The close result is checked too, because buffered bytes may only reach the file when it is
    // closed.
    return std::fclose(f) == 0 && ok;
}

// Reads an 8-bit RGBA, non-interlaced PNG; false for anything else.
inline bool read_png(const std::string& path, Picture& pic) {
    using namespace png_detail;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> d;
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        d.insert(d.end(), buf, buf + n);
    std::fclose(f);
    // Rejects data shorter than the signature or without the PNG letters at bytes 1 to 3.
    if (d.size() < 8 || d[1] != 'P' || d[2] != 'N' || d[3] != 'G') return false;
    std::vector<uint8_t> z;
    // Each chunk takes 12 framing bytes (length, type, CRC) plus len data bytes. A tail shorter
    // than 12 bytes ends the walk.
    for (size_t p = 8; p + 12 <= d.size();) {
        const uint32_t len = rd32(&d[p]);
        if (p + 12 + len > d.size()) return false;
        const std::string type(reinterpret_cast<const char*>(&d[p + 4]), 4);
        const uint8_t* data = &d[p + 8];
        if (type == "IHDR") {
            pic.w = int(rd32(data));
            pic.h = int(rd32(data + 4));
            // Requires bit depth 8, colour type 6 and interlace method 0.
            if (len < 13 || data[8] != 8 || data[9] != 6 || data[12] != 0) return false;
        } else if (type == "IDAT") {
            // The zlib stream may be split across several IDAT chunks, so they are joined before
            // inflating.
            z.insert(z.end(), data, data + len);
        }
        p += 12 + len;
    }
    // Checks the size limits before the buffers below are allocated from w and h.
    if (pic.w <= 0 || pic.h <= 0 || pic.w > 4096 || pic.h > 4096) return false;
    const size_t stride = size_t(pic.w) * 4;
    // Each stored row is one filter byte plus stride bytes. For w=3: stride is 12 and a stored row
    // is 13 bytes.
    std::vector<uint8_t> raw((stride + 1) * size_t(pic.h));
    uLongf rlen = uLongf(raw.size());
    // The inflated data must fill the buffer exactly; fewer bytes fail.
    if (uncompress(raw.data(), &rlen, z.data(), uLong(z.size())) != Z_OK || rlen != raw.size()) return false;
    pic.rgba.assign(stride * size_t(pic.h), 0);
    for (int y = 0; y < pic.h; ++y) {
        const uint8_t filter = raw[size_t(y) * (stride + 1)];
        const uint8_t* src = &raw[size_t(y) * (stride + 1) + 1];
        uint8_t* row = &pic.rgba[size_t(y) * stride];
        // Points at the previous row that has already been unfiltered, because PNG filters predict
        // from reconstructed bytes.
        const uint8_t* up = y > 0 ? row - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            // a is the same channel one pixel to the left, b is the byte above and c is the byte
            // above-left. Any neighbour outside the image counts as 0.
            const int a = i >= 4 ? row[i - 4] : 0, b = up ? up[i] : 0, c = (up && i >= 4) ? up[i - 4] : 0;
            int pred = 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                pred = a;
                break;
            case 2:
                pred = b;
                break;
            case 3:
                pred = (a + b) / 2;
                break;
            case 4:
                pred = paeth(a, b, c);
                break;
            default:
                // An unknown filter type fails the whole read, after earlier rows have already
                // been written to pic.rgba.
                return false;
            }
            // The uint8_t cast wraps the sum mod 256. For example, src 250 plus pred 10 gives 4.
            row[i] = uint8_t(src[i] + pred);
        }
    }
    return true;
}

} // namespace orbtest
