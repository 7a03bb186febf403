// iconpng OUT.png: writes the window's icon as a 128 x 128 RGBA PNG for the desktop menu.
// Stored (uncompressed) deflate blocks keep it free of zlib; the file is 66 kB.
#include "window/win_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Bitwise CRC-32 with the reflected polynomial 0xEDB88320, the check PNG chunks carry; 0u - (c &
// 1) is all ones when the low bit is set, so the polynomial is XORed in without a branch.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t c = 0) {
    c = ~c;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

// PNG chunk: big-endian length of the data alone, then type and data, then a CRC over type plus
// data but not the length, which is why body is built separately.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: iconpng OUT.png\n");
        return 1;
    }
    constexpr int W = 128, H = 128;
    const std::vector<uint16_t> src = ORBWIN::icon_rgb565();
    std::vector<uint8_t> raw;
    for (int y = 0; y < H; ++y) {
        // Each scanline begins with a filter-type byte, so a row is 1 + 128 × 4 = 513 bytes and
        // raw is 65664 bytes.
        raw.push_back(0); // filter: none
        for (int x = 0; x < W; ++x) {
            const uint32_t p = ORBWIN::icon_pixel(src[size_t(y * W + x)]); // RRGGBBAA
            for (int s = 24; s >= 0; s -= 8)
                raw.push_back(uint8_t(p >> s));
        }
    }
    // zlib header: deflate with a 32 KiB window; the two bytes pass the header's divisible-by-31
    // check.
    std::vector<uint8_t> z = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (size_t off = 0; off < raw.size();) {
        // A stored block holds at most 65535 bytes, so 65664 bytes become two blocks: 65535, then
        // 129.
        const size_t n = std::min<size_t>(65535, raw.size() - off);
        // BFINAL only on the last block, block type 00 (stored); LEN and its complement NLEN
        // follow, low byte first.
        z.push_back(off + n == raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        for (size_t i = 0; i < n; ++i) {
            z.push_back(raw[off + i]);
            // Adler-32 sums modulo 65521, appended big-endian as the zlib trailer.
            a = (a + raw[off + i]) % 65521;
            b = (b + a) % 65521;
        }
        off += n;
    }
    put32(z, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, W);
    put32(ihdr, H);
    // Bit depth 8, colour type 6, then default compression and filter methods and no interlace.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(png.data(), 1, png.size(), f) != png.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
