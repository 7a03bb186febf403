#include "tools/fontconv/tables.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace ORBFONTCONV {

int baseline_row(const PcfFont& font, int rows) {
    const int extra = rows - (font.ascent + font.descent);
    if (extra >= 0) return font.ascent + extra / 2; // centre the line box
    // A font taller than the bitmap: the baseline that cuts off the fewest pixels of ASCII
    // (descenders matter more than accents on capitals), then of all glyphs.
    int best = font.ascent;
    std::pair<int, int> best_lost{-1, -1};
    for (int b = font.ascent + extra; b <= font.ascent; ++b) {
        std::pair<int, int> lost{0, 0};
        for (auto& [code, g] : font.glyphs)
            for (int y = 0; y < g.h; ++y) {
                const int cy = b - g.ascent + y;
                if (cy >= 0 && cy < rows) continue;
                for (int x = 0; x < g.w; ++x) {
                    const int px = g.pixel(x, y);
                    lost.second += px;
                    if (code < 0x80) lost.first += px;
                }
            }
        if (best_lost.first < 0 || lost < best_lost) {
            best = b;
            best_lost = lost;
        }
    }
    return best;
}

std::vector<uint8_t> render_glyph(const PcfGlyph& g, int baseline, int w, int rows) {
    const int stride = (w + 7) / 8;
    std::vector<uint8_t> out(size_t(stride * rows), 0);
    for (int y = 0; y < g.h; ++y) {
        const int cy = baseline - g.ascent + y;
        if (cy < 0 || cy >= rows) continue;
        for (int x = 0; x < g.w; ++x) {
            const int cx = g.lsb + x;
            if (cx < 0 || cx >= w || !g.pixel(x, y)) continue;
            out[size_t(cy * stride + cx / 8)] |= uint8_t(0x80 >> (cx % 8));
        }
    }
    return out;
}

namespace {

void fill_range(std::vector<uint8_t>& table, const PcfFont& font, uint32_t first, uint32_t count,
                const CellSize& cell, uint32_t (*source_code)(uint32_t),
                const std::vector<uint8_t>& fallback) {
    const size_t rows = size_t(cell.bmp_rows);
    const int base = baseline_row(font, cell.bmp_rows);
    table.assign(count * rows, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t src = source_code(first + i);
        auto it = font.glyphs.find(src);
        const std::vector<uint8_t> bits = it != font.glyphs.end()
                                              ? render_glyph(it->second, base, cell.bmp_width, cell.bmp_rows)
                                              : fallback;
        std::copy(bits.begin(), bits.end(), table.begin() + std::ptrdiff_t(i * rows));
    }
}

uint32_t same(uint32_t c) { return c; }
uint32_t kana_source(uint32_t c) { return c - 0xFF60 + 0xA0; } // U+FF61 is JIS X 0201 0xA1

bool is_kanji(uint32_t u) { return u >= 0x3400; }

} // namespace

HalfTables build_half(const CellSize& cell, const PcfFont& latin, const PcfFont* kana) {
    HalfTables t;
    std::vector<uint8_t> blank(size_t(cell.bmp_rows), 0);
    auto zero = latin.glyphs.find(0);
    const std::vector<uint8_t> fallback =
        zero != latin.glyphs.end()
            ? render_glyph(zero->second, baseline_row(latin, cell.bmp_rows), cell.bmp_width, cell.bmp_rows)
            : blank;
    fill_range(t.ascii, latin, 0x00, 0x80, cell, same, fallback);
    bool any_latin1 = false;
    for (uint32_t c = 0xA0; c <= 0xFF; ++c)
        any_latin1 |= latin.glyphs.count(c) != 0;
    if (any_latin1) fill_range(t.latin1, latin, 0xA0, 0x60, cell, same, fallback);
    if (kana) fill_range(t.kana, *kana, 0xFF60, 0x40, cell, kana_source, fallback);
    return t;
}

std::vector<WideGlyph> build_wide(const CellSize& cell, const PcfFont& font, const JisMap& map) {
    std::vector<WideGlyph> out;
    const int base = baseline_row(font, cell.bmp_rows);
    for (auto& [enc, g] : font.glyphs) {
        const uint16_t jis = uint16_t(enc);
        if (enc > 0xFFFF || jis_row(jis) < 1 || jis_row(jis) > 84) continue;
        const auto bits = render_glyph(g, base, 16, cell.bmp_rows);
        for (uint32_t u : map.to_unicode(jis)) {
            if (u < 0x100 || u > 0xFFFF) continue;
            out.push_back({uint16_t(u), jis, bits});
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const WideGlyph& a, const WideGlyph& b) { return a.code < b.code; });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const WideGlyph& a, const WideGlyph& b) { return a.code == b.code; }),
              out.end());
    return out;
}

std::vector<uint8_t> missing_box(const CellSize& cell) {
    const int w = 2 * cell.width, h = cell.bmp_rows;
    std::vector<uint8_t> out(size_t(2 * h), 0);
    auto set = [&](int x, int y) { out[size_t(y * 2 + x / 8)] |= uint8_t(0x80 >> (x % 8)); };
    const int x0 = 1, x1 = w - 2, y0 = 1, y1 = h - 2;
    for (int x = x0; x <= x1; ++x) {
        set(x, y0);
        set(x, y1);
    }
    for (int y = y0; y <= y1; ++y) {
        set(x0, y);
        set(x1, y);
    }
    return out;
}

std::vector<WideGlyph> select(const std::vector<WideGlyph>& all, const std::set<uint32_t>& kanji,
                              bool all_kanji) {
    std::vector<WideGlyph> out;
    for (auto& g : all)
        if (!jis_is_kanji(g.jis) || all_kanji || (is_kanji(g.code) && kanji.count(g.code))) out.push_back(g);
    return out;
}

std::string read_kanji_list(const std::string& path, std::set<uint32_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return path + ": cannot open";
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        for (size_t i = 0; i < line.size();) {
            const uint8_t b = uint8_t(line[i]);
            int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
            if (n == 0 || i + size_t(n) > line.size()) return path + ": bad UTF-8";
            uint32_t u = n == 1 ? b : b & (0x7F >> n);
            for (int k = 1; k < n; ++k)
                u = u << 6 | (uint8_t(line[i + size_t(k)]) & 0x3F);
            if (u >= 0x3400) out.insert(u);
            i += size_t(n);
        }
    }
    return {};
}

namespace {

// Bytes as a string literal: printable characters as they are, the rest as three-digit
// octal escapes, which (unlike \x) never swallow a following digit. Far quicker to
// compile than a list of numbers.
void emit_bytes(std::ostream& os, const std::string& name, const std::vector<uint8_t>& data) {
    os << "const unsigned char " << name << "[" << data.size() + 1 << "] =";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 64 == 0) os << "\n    \"";
        const uint8_t b = data[i];
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
            os << char(b);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", b);
            os << esc;
        }
        if (i % 64 == 63 || i + 1 == data.size()) os << '"';
    }
    if (data.empty()) os << " \"\"";
    os << ";\n";
}

void emit_codes(std::ostream& os, const std::string& name, const std::vector<WideGlyph>& g) {
    os << "const uint16_t " << name << "[" << std::max<size_t>(g.size(), 1) << "] = {";
    for (size_t i = 0; i < g.size(); ++i) {
        if (i % 16 == 0) os << "\n   ";
        char num[16];
        std::snprintf(num, sizeof num, " 0x%04X,", g[i].code);
        os << num;
    }
    os << "\n};\n";
}

} // namespace

std::string emit_source(const FamilyOut& f) {
    std::ostringstream os;
    os << "// Generated by tools/fontconv from " << f.source << ". Do not edit.\n"
       << "#include <cstdint>\n\n#include \"fonts/fontdef.h\"\n\nnamespace {\n\n";
    emit_bytes(os, "kAscii", f.half.ascii);
    if (!f.half.latin1.empty()) emit_bytes(os, "kLatin1", f.half.latin1);
    if (!f.half.kana.empty()) emit_bytes(os, "kKana", f.half.kana);
    emit_bytes(os, "kMissing", f.missing);
    for (auto& v : f.variants) {
        if (v.glyphs.empty()) continue;
        std::vector<uint8_t> bits;
        for (auto& g : v.glyphs)
            bits.insert(bits.end(), g.bits.begin(), g.bits.end());
        emit_bytes(os, "kWide" + v.suffix, bits);
        emit_codes(os, "kCodes" + v.suffix, v.glyphs);
    }
    os << "\n} // namespace\n\nnamespace ORBFONT {\n";
    for (auto& v : f.variants) {
        const std::string set = f.family + v.suffix;
        std::string name = f.title + " (" + set;
        if (!v.suffix.empty()) name += ", " + std::to_string(v.glyphs.size());
        name += ")";
        const bool has_wide = !v.glyphs.empty();
        os << "\nFontDef& createFont" << set
           << "(uint8_t id, uint8_t line_gap, uint8_t char_gap, uint32_t options) {\n"
           << "    FontDef f{};\n"
           << "    f.width = " << f.cell.width << ";\n"
           << "    f.height = " << f.cell.height << ";\n"
           << "    f.bmp_width = " << f.cell.bmp_width << ";\n"
           << "    f.bmp_rows = " << f.cell.bmp_rows << ";\n"
           << "    f.name = \"" << name << "\";\n"
           << "    f.ascii = kAscii;\n"
           << "    f.latin1 = " << (f.half.latin1.empty() ? "nullptr" : "kLatin1") << ";\n"
           << "    f.kana = " << (f.half.kana.empty() ? "nullptr" : "kKana") << ";\n"
           << "    f.wide = " << (has_wide ? "kWide" + v.suffix : std::string("kMissing")) << ";\n"
           << "    f.wide_missing = kMissing;\n"
           << "    f.wide_codes = " << (has_wide ? "kCodes" + v.suffix : std::string("nullptr")) << ";\n"
           << "    f.wide_count = " << v.glyphs.size() << ";\n"
           << "    return register_font(id, line_gap, char_gap, options, f);\n}\n";
    }
    os << "\n} // namespace ORBFONT\n";
    return os.str();
}

} // namespace ORBFONTCONV
