// The firmware writer's window-free pieces: image checks, model names, make command lines,
// the make output and error log summaries, parent folders.
#include "firmware/firm_tools.h"
#include "tests/support/test_support.h"

#include <fstream>

#include <gtest/gtest.h>

namespace {

using ORB::ErrorLine;
using ORB::ImageCheck;

// Writes n filler bytes.
void write_bytes(const std::filesystem::path& p, size_t n) {
    std::ofstream f(p, std::ios::binary);
    std::string s(n, '\x5A');
    f.write(s.data(), std::streamsize(s.size()));
}

// 0 and 4 bytes are too small, 5 is the least accepted, and 524288 is the largest. A folder is
// NOT_REGULAR, an absent file or an empty path is MISSING, and names with spaces, quotes, "$()"
// and non-ASCII text are checked like any other.
TEST(ImageCheck, SizesKindsAndOddNames) {
    orbtest::TempDir d;
    struct Case {
        const char* name;
        long size; // -1: a folder, -2: absent
        ImageCheck want;
    } cases[] = {
        {"zero.bin", 0, ImageCheck::TOO_SMALL},
        {"four.bin", 4, ImageCheck::TOO_SMALL},
        {"five.bin", 5, ImageCheck::OK},
        {"max.bin", 524288, ImageCheck::OK},
        {"over.bin", 524289, ImageCheck::TOO_LARGE},
        {"X_MAPLE.BIN", -1, ImageCheck::NOT_REGULAR},
        {"gone.bin", -2, ImageCheck::MISSING},
        {"a b '$(x)' \"q\" 日本_MAPLE.BIN", 300, ImageCheck::OK},
    };
    for (auto& c : cases) {
        auto p = d.path() / c.name;
        if (c.size >= 0) write_bytes(p, size_t(c.size));
        if (c.size == -1) std::filesystem::create_directory(p);
        EXPECT_EQ(ORB::image_check(p.string()), c.want) << c.name;
    }
    EXPECT_EQ(ORB::image_check(""), ImageCheck::MISSING);
}

TEST(ModelNames, LabelsAndKeywords) {
    // Indices 1 and 3 give MAPLE on a blue ANSI background, 2 and 4 give CEDAR on red, and 0 and 5
    // give NONE and UNDEF.
    const char* label[] = {"NONE",
                           "\033[44mMAPLE\033[0m",
                           "\033[41mCEDAR\033[0m",
                           "\033[44mMAPLE\033[0m",
                           "\033[41mCEDAR\033[0m",
                           "NONE"};
    const char* key[] = {"UNDEF", "MAPLE", "CEDAR", "MAPLE", "CEDAR", "UNDEF"};
    for (int m = 0; m < 6; ++m) {
        EXPECT_STREQ(ORB::model_label(m), label[m]) << m;
        EXPECT_STREQ(ORB::model_keyword(m), key[m]) << m;
    }
}

// With jobs 0 the count comes from cpus: 4 gives -j3, 2 gives -j2, and 1 gives no -j at all. jobs
// 1 also drops -j, while 3 or 6 is used as given even above cpus. Models 1 and 3 add MAPLE, 2 and
// 4 add CEDAR, and 0 and 7 add nothing. DISABLE_LTO=1 and the stderr redirect appear only in the
// build line.
TEST(MakeCommands, JobsModelAndLto) {
    struct Case {
        int jobs, cpus, model;
        bool lto_off;
        const char *clean, *build;
    } cases[] = {
        {0, 4, 1, false, "make -j3 USE_APPDEPS=0 ORBWAVE=MAPLE USE_APPDEPS=0 clean",
         "make -j3 USE_APPDEPS=0 ORBWAVE=MAPLE 2>builderr.log"},
        {0, 2, 0, false, "make -j2 USE_APPDEPS=0 USE_APPDEPS=0 clean",
         "make -j2 USE_APPDEPS=0 2>builderr.log"},
        {0, 1, 4, false, "make USE_APPDEPS=0 ORBWAVE=CEDAR USE_APPDEPS=0 clean",
         "make USE_APPDEPS=0 ORBWAVE=CEDAR 2>builderr.log"},
        {1, 8, 3, false, "make USE_APPDEPS=0 ORBWAVE=MAPLE USE_APPDEPS=0 clean",
         "make USE_APPDEPS=0 ORBWAVE=MAPLE 2>builderr.log"},
        {3, 8, 2, true, "make -j3 USE_APPDEPS=0 ORBWAVE=CEDAR USE_APPDEPS=0 clean",
         "make -j3 USE_APPDEPS=0 ORBWAVE=CEDAR DISABLE_LTO=1 2>builderr.log"},
        {6, 2, 7, false, "make -j6 USE_APPDEPS=0 USE_APPDEPS=0 clean",
         "make -j6 USE_APPDEPS=0 2>builderr.log"},
    };
    for (auto& c : cases) {
        auto m = ORB::build_make_commands(c.jobs, c.cpus, c.model, c.lto_off);
        EXPECT_EQ(m.clean, c.clean) << c.jobs << "/" << c.cpus;
        EXPECT_EQ(m.build, c.build) << c.jobs << "/" << c.cpus;
    }
}

// The compile flag needs the "Compiling" word, so the same linker line without it is neither
// compile nor linking. A target name runs to the first space, so "a b.bin" is rejected.
TEST(MakeLines, CompileLinkAndTarget) {
    auto a = ORB::classify_make_line("Compiling ../src/foo_bar.cpp ...");
    EXPECT_TRUE(a.compile && a.source && !a.linking);
    EXPECT_EQ(a.base, "foo_bar");
    EXPECT_EQ(a.ext, "cpp");
    auto l = ORB::classify_make_line("Compiling ba-elf-gcc -Wl,--gc-sections -o x.elf");
    EXPECT_TRUE(l.compile && !l.source && l.linking);
    auto n = ORB::classify_make_line("ba-elf-gcc -Wl,--gc-sections -o x.elf"); // no "Compiling"
    EXPECT_FALSE(n.compile || n.linking);
    auto t = ORB::classify_make_line("  !!!TARGET=ProjA_MAPLE_V1-00.BiN done");
    EXPECT_TRUE(t.target);
    EXPECT_EQ(t.target_name, "ProjA_MAPLE_V1-00.BiN");
    EXPECT_FALSE(ORB::classify_make_line("!!!TARGET=a b.bin").target);
}

// The base is the text after the last '/' up to the first '.', and the extension must be c or cpp
// in any case, followed by " ...". A target must end in .bin in any case, and only that much of
// the word is kept.
TEST(MakeLines, SourceAndTargetEdges) {
    struct Case {
        const char* line;
        const char* base; // "" = no source
        const char* ext;
        const char* target; // "" = none
    } cases[] = {
        {"Compiling ../a/b-1.CPP ...", "b-1", "CPP", ""},
        {"Compiling ../x.c", "", "", ""},                      // no " ..."
        {"Compiling ../x.cxx ... /y.c ...", "y", "c", ""},     // the first that fits
        {"Compiling ../.c ... ../a.b.c ...", "", "", ""},      // empty name; '.' ends a name
        {"Compiling ../x.cp ...", "", "", ""},                 // neither c nor cpp
        {"!!!!TARGET=x.bin !!!TARGET=y.bin", "", "", "x.bin"}, // first; any '!' before
        {"!!!TARGET=.bin !!!TARGET=a.b.bin !!!TARGET=z.BINx", "", "", "z.BIN"},
        {"!!!TARGET=x.bi", "", "", ""},
    };
    for (auto& c : cases) {
        auto m = ORB::classify_make_line(c.line);
        EXPECT_EQ(m.source, *c.base != 0) << c.line;
        EXPECT_EQ(m.base, c.base) << c.line;
        EXPECT_EQ(m.ext, c.ext) << c.line;
        EXPECT_EQ(m.target, *c.target != 0) << c.line;
        EXPECT_EQ(m.target_name, c.target) << c.line;
    }
    // Only the first 1023 bytes are looked at.
    EXPECT_FALSE(ORB::classify_make_line(std::string(1020, 'x') + "!!!TARGET=a.bin").target);
    EXPECT_TRUE(ORB::classify_make_line(std::string(1008, 'x') + "!!!TARGET=a.bin").target);
}

// Compiler lines keep the file's base name, extension, line number and the text after "error: " or
// "fatal error: ". A collect2 error is plain ERROR, and undefined or multiple definitions keep the
// backquoted symbol. The cut example is 62 'm' plus a 3-byte character, 65 bytes, so the whole
// character goes and 62 remain.
TEST(ErrorSummary, KindsGroupsAndCuts) {
    auto e = ORB::summarise_error_line("../src/main.cpp:12:5: error: expected ';' before 'x'");
    EXPECT_EQ(e.kind, ErrorLine::COMPILER_ERROR);
    EXPECT_EQ(e.file, "main");
    EXPECT_EQ(e.ext, "cpp");
    EXPECT_EQ(e.line, "12");
    EXPECT_EQ(e.message, "expected ';' before 'x'");
    auto f = ORB::summarise_error_line("inc/app.h:3:1: fatal error: other.h: No such file");
    EXPECT_EQ(f.kind, ErrorLine::COMPILER_ERROR);
    EXPECT_EQ(f.ext, "h");
    EXPECT_EQ(f.message, "other.h: No such file");
    EXPECT_EQ(ORB::summarise_error_line("collect2: error: ld returned 1 exit status").kind, ErrorLine::ERROR);
    auto u =
        ORB::summarise_error_line("main.o: in function `f': main.c:(.text+0x8): undefined reference to `g'");
    EXPECT_EQ(u.kind, ErrorLine::UNDEFINED);
    EXPECT_EQ(u.symbol, "`g'");
    auto m = ORB::summarise_error_line("b.o: multiple definition of `h'; a.o: first defined here");
    EXPECT_EQ(m.kind, ErrorLine::MULTIPLE);
    EXPECT_EQ(ORB::summarise_error_line("a.c:1:2: warning: unused").kind, ErrorLine::WARNING);
    EXPECT_EQ(ORB::summarise_error_line("make: leaving").kind, ErrorLine::PLAIN);

    // a long message is cut to 64 bytes, never inside a character
    std::string msg(62, 'm');
    msg += "日本語";
    auto c = ORB::summarise_error_line("x.c:1:1: error: " + msg);
    EXPECT_EQ(c.message, std::string(62, 'm'));
    auto s = ORB::summarise_error_line("a.o: undefined reference to `" + std::string(100, 's'));
    EXPECT_EQ(s.symbol.size(), 64u);
}

// Even 40000-byte lines are classified and cut to 64 bytes, but an "error:" mark after 5000 spaces
// lies beyond what is read.
TEST(ErrorSummary, HugeLinesAreSafe) {
    std::string big = "x.c:1:1: error: " + std::string(40000, 'z');
    auto e = ORB::summarise_error_line(big);
    EXPECT_EQ(e.kind, ErrorLine::COMPILER_ERROR);
    EXPECT_EQ(e.message.size(), 64u);
    auto u = ORB::summarise_error_line("o: undefined reference to " + std::string(40000, 'q'));
    EXPECT_EQ(u.kind, ErrorLine::UNDEFINED);
    // the error mark beyond the examined part is not seen
    EXPECT_EQ(ORB::summarise_error_line(std::string(5000, ' ') + "error: late").kind, ErrorLine::PLAIN);
}

// Keeps at most n bytes, dropping a character that would not fit whole: 日 takes 3 bytes, so "ab"
// plus 日 needs n of at least 5.
TEST(Utf8Cut, EndsOnABoundary) {
    EXPECT_EQ(ORB::utf8_cut("abc", 64), "abc");
    EXPECT_EQ(ORB::utf8_cut("ab日", 3), "ab");
    EXPECT_EQ(ORB::utf8_cut("ab日", 4), "ab");
    EXPECT_EQ(ORB::utf8_cut("ab日x", 5), "ab日");
}

// A trailing slash is ignored, the parent of a top folder or of "/" is "/", and a bare name has no
// parent.
TEST(ParentFolder, Cases) {
    struct Case {
        const wchar_t *in, *out;
    } cases[] = {{L"/x", L"/"}, {L"/a/b", L"/a"}, {L"/a/b/", L"/a"}, {L"name", L""},
                 {L"/", L"/"},  {L"a/b", L"a"},   {L"/x/", L"/"}};
    for (auto& c : cases)
        EXPECT_EQ(ORB::parent_folder(c.in), c.out) << std::string(c.in, c.in + wcslen(c.in));
}

} // namespace
