// fontconv: converts X11 PCF bitmap fonts into the bench's glyph tables (a C++ source).
//
//   fontconv --out FILE --family NAME --title TEXT --cell WxH [--bmp WxROWS]
//            --latin PCF [--kana PCF] [--wide PCF --std LIST --mini LIST]
//   fontconv --info PCF     prints metrics and the glyph count of one font
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "tools/fontconv/tables.h"

using namespace ORBFONTCONV;

namespace {

// Prints the message with the tool's prefix; 1 is the only failure exit code.
int fail(const std::string& msg) {
    std::fprintf(stderr, "fontconv: %s\n", msg.c_str());
    return 1;
}

// "8x16" gives 8 and 16; a zero, negative or missing part is refused, while anything after the
// second number is ignored.
bool parse_size(const std::string& s, int& a, int& b) {
    return std::sscanf(s.c_str(), "%dx%d", &a, &b) == 2 && a > 0 && b > 0;
}

int info(const std::string& path) {
    PcfFont f;
    if (auto err = load_pcf(path, f); !err.empty()) return fail(err);
    std::printf("%s: registry %s ascent %d descent %d glyphs %zu\n", path.c_str(), f.registry.c_str(),
                f.ascent, f.descent, f.glyphs.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> opt;
    // Every argument must be a "--key value" pair; a word without "--" or a key with no value
    // fails, and a repeated key keeps its last value.
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        if (k.rfind("--", 0) != 0 || i + 1 >= argc) return fail("bad argument " + k);
        opt[k.substr(2)] = argv[++i];
    }
    // --info alone is enough; any other options given with it are ignored.
    if (opt.count("info")) return info(opt["info"]);
    for (const char* k : {"out", "family", "title", "cell", "latin"})
        if (!opt.count(k)) return fail(std::string("missing --") + k);

    FamilyOut out;
    out.family = opt["family"];
    out.title = opt["title"];
    if (!parse_size(opt["cell"], out.cell.width, out.cell.height)) return fail("bad --cell");
    // Without --bmp the bitmap has the cell's size.
    out.cell.bmp_width = out.cell.width;
    out.cell.bmp_rows = out.cell.height;
    if (opt.count("bmp") && !parse_size(opt["bmp"], out.cell.bmp_width, out.cell.bmp_rows))
        return fail("bad --bmp");
    // --cell 8x16 passes (2*8 = 16); 9x18 fails on both checks.
    if (out.cell.bmp_width > 8 || 2 * out.cell.width > 16) return fail("cell too wide for the table format");

    PcfFont latin, kana, wide;
    if (auto err = load_pcf(opt["latin"], latin); !err.empty()) return fail(err);
    // Only base names are listed, such as "a.pcf.gz, b.pcf".
    out.source = opt["latin"].substr(opt["latin"].rfind('/') + 1);
    if (opt.count("kana")) {
        if (auto err = load_pcf(opt["kana"], kana); !err.empty()) return fail(err);
        out.source += ", " + opt["kana"].substr(opt["kana"].rfind('/') + 1);
    }
    out.half = build_half(out.cell, latin, opt.count("kana") ? &kana : nullptr);
    out.missing = missing_box(out.cell);

    if (opt.count("wide")) {
        if (auto err = load_pcf(opt["wide"], wide); !err.empty()) return fail(err);
        out.source += ", " + opt["wide"].substr(opt["wide"].rfind('/') + 1);
        JisMap map;
        if (!map.ok()) return fail("the C library has no EUC-JP converter");
        std::set<uint32_t> std_set, mini_set;
        // --std and --mini are required only together with --wide.
        for (auto& [key, set] : {std::pair{"std", &std_set}, std::pair{"mini", &mini_set}}) {
            if (!opt.count(key)) return fail(std::string("missing --") + key);
            if (auto err = read_kanji_list(opt[key], *set); !err.empty()) return fail(err);
        }
        // The mini and std variants are subsets of the full set of wide glyphs.
        const auto all = build_wide(out.cell, wide, map);
        out.variants.push_back({"_mini", select(all, mini_set, false)});
        out.variants.push_back({"_std", select(all, std_set, false)});
        out.variants.push_back({"_full", all});
    } else {
        // Without a wide font there is a single variant with no suffix and no full-width glyphs.
        out.variants.push_back({"", {}});
    }

    const std::string src = emit_source(out);
    // Writing to a .tmp file and renaming it replaces the output whole; a failed write leaves the
    // old file as it was.
    const std::string tmp = opt["out"] + ".tmp";
    {
        std::ofstream os(tmp, std::ios::binary);
        os << src;
        if (!os.flush()) return fail(tmp + ": cannot write");
    }
    if (std::rename(tmp.c_str(), opt["out"].c_str()) != 0) return fail(opt["out"] + ": cannot write");
    for (auto& v : out.variants)
        std::printf("%s%s: %zu full-width glyphs\n", out.family.c_str(), v.suffix.c_str(), v.glyphs.size());
    return 0;
}
