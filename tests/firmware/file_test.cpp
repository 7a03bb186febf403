/*
 * Tests the file helpers: make_full_path joining and normalising, chunked OrbFile reads with size
 * limits, OrbDir listing and find_files, OrbDesc parsing of its two description layouts,
 * OrbFileDropped splitting dropped paths, OrbLogFile naming inside the_cwd._dir_log, and
 * OrbCmdPipe reading command output in bounded lines before its exit status. Each fixture test
 * works in its own temporary folder.
 */
#include "firmware/cwd.h"
#include "firmware/file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace ORB;

namespace {

// Copies element by element, so raw and decoded names can both be compared as wide strings.
std::wstring ws(const WBuf& b) { return std::wstring(b.begin(), b.end()); }
WBuf wb(const wchar_t* s) {
    WBuf b;
    b = s;
    return b;
}
void write_file(const fs::path& p, const std::string& content) {
    std::ofstream f(p, std::ios::binary);
    f << content;
}

// ".." drops the previous part, "." and repeated slashes vanish, and a trailing slash survives on
// the last part. ".." can consume a relative start ("rel" then "z" gives "z"), and a backslash
// also separates parts, so "c:\\w\\x" then ".." keeps "c:\\w". Narrow parts are decoded as UTF-8.
TEST(Paths, MakeFullPath) {
    EXPECT_EQ(ws(make_full_path(wb(L"/home/pi/"), L"a", L"..", L"b.txt")), L"/home/pi/b.txt");
    EXPECT_EQ(ws(make_full_path(wb(L"/opt"), L".", L"x/", L"y//")), L"/opt/x/y/");
    EXPECT_EQ(ws(make_full_path(wb(L"/opt/sdk/"), L"..")), L"/opt");
    EXPECT_EQ(ws(make_full_path(wb(L"rel"), L"..", L"z")), L"z");
    EXPECT_EQ(ws(make_full_path(wb(L""), L"a", "b\xC3\xA9")), L"a/b\u00E9"); // empty first: relative
    EXPECT_EQ(ws(make_full_path(wb(L"c:\\w\\x"), L"..", L"y")), L"c:\\w/y");
    EXPECT_EQ(ws(make_full_path(wb(L"/"))), L"");
    EXPECT_EQ(ws(make_full_path(L"/a", std::string("b"), wb(L"c"))), L"/a/b/c");

    // Returns the index of the last '/' or '\\', or the string length when there is none.
    EXPECT_EQ(find_last_pathsep(wb(L"a/b\\c")), 3u);
    EXPECT_EQ(find_last_pathsep(wb(L"abc")), 3u);
}

class FileTest : public ::testing::Test {
  protected:
    orbtest::TempDir tmp;
    fs::path p(const char* name) { return tmp.path() / name; }
    WBuf wp(const char* name) {
        WBuf b;
        b << p(name).string().c_str();
        return b;
    }
};

// Exactly MAX_SIZE bytes opens. After each refused open, even one following a success, the file
// reports closed and reads return 0.
TEST_F(FileTest, OrbFileSizeLimits) {
    write_file(p("max.bin"), std::string(OrbFile::MAX_SIZE, '\x5A'));
    write_file(p("over.bin"), std::string(OrbFile::MAX_SIZE + 1, '\x5A'));
    write_file(p("empty.bin"), "");
    fs::create_directory(p("dir.bin"));
    // The argument is the chunk size, so read_chunk(2) starts at 2 × 4096 = 8192.
    OrbFile f(4096);
    EXPECT_TRUE(f.open(wp("max.bin")));
    EXPECT_EQ(f.size(), OrbFile::MAX_SIZE);
    for (const char* bad : {"over.bin", "empty.bin", "dir.bin", "missing.bin"}) {
        EXPECT_FALSE(f.open(wp(bad))) << bad;
        EXPECT_FALSE(f.is_opened());
        uint8_t b;
        EXPECT_EQ(f.read(&b, 1), 0u);
    }
}

TEST_F(FileTest, OrbFileReadsAcrossChunksAndStopsAtTheEnd) {
    std::string content;
    // The byte value drifts with the offset, so data read from a wrong position shows up.
    for (int i = 0; i < 10000; ++i)
        content += char(i * 7 + i / 256);
    write_file(p("fw.bin"), content);
    OrbFile f(4096);
    ASSERT_TRUE(f.open(wp("fw.bin")));
    // The reads cross the 4096 boundary (4050 + 128), span several chunks, straddle 8192 (8190 +
    // 4), are cut at the end (9900 + 128 gives 100), and return 0 at the end itself.
    struct {
        uint32_t pos, len, want;
    } reads[] = {{0, 128, 128}, {4050, 128, 128}, {100, 9000, 9000},
                 {8190, 4, 4},  {9900, 128, 100}, {10000, 8, 0}};
    for (const auto& r : reads) {
        // Four extra 0xEE bytes after len show any write past the returned count.
        std::vector<uint8_t> dst(r.len + 4, 0xEE);
        f.set_pos(r.pos);
        ASSERT_EQ(f.read(dst.data(), r.len), r.want) << r.pos;
        EXPECT_EQ(std::string(dst.begin(), dst.begin() + r.want), content.substr(r.pos, r.want)) << r.pos;
        for (size_t i = r.want; i < dst.size(); ++i)
            ASSERT_EQ(dst[i], 0xEE) << "written past the data at " << i;
        EXPECT_EQ(f.get_pos(), r.pos + r.want);
    }
    EXPECT_TRUE(f.read_chunk(2));
    EXPECT_EQ(f.chunk_start, 8192);
    // Chunk 3 would start at 12288, beyond the 10000-byte file.
    EXPECT_FALSE(f.read_chunk(3)); // starts beyond the file
    EXPECT_TRUE(f.read_chunk(OrbFile::RELOAD));
    EXPECT_EQ(f.chunk_start, 0);
}

// The suffix match ignores case, and a name no longer than the suffix (".bin") is left out.
TEST_F(FileTest, DirListingAndFindFiles) {
    fs::create_directory(p("sub"));
    write_file(p("App_MAPLE.BIN"), "x");
    write_file(p("app_cedar.bin"), "x");
    write_file(p(".bin"), "x"); // no longer than the suffix
    write_file(p("readme.txt"), "x");
    write_file(p("\xC3\xA9.BIN"), "x");
    WBuf dir = wp("");

    std::vector<std::wstring> names;
    auto list = OrbDir::find_files(dir.c_str(), L".bin");
    for (auto& e : list)
        names.push_back(ws(e.second));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"App_MAPLE.BIN", L"app_cedar.bin", L"\u00E9.BIN"}));
    for (auto& e : list) {
        if (ws(e.second) == L"\u00E9.BIN") {
            // The raw name keeps each byte as one wide character, while the second element is the
            // UTF-8 decoded form.
            EXPECT_EQ(ws(e.first), (std::wstring{0xC3, 0xA9, L'.', L'B', L'I', L'N'}));
            EXPECT_TRUE(OrbFile(64).open(make_full_path(dir, e.first))); // raw names open as they are
        }
    }
    EXPECT_EQ(OrbDir::find_files(dir.c_str(), nullptr).size(), 5u);
    EXPECT_EQ(OrbDir::find_files(wp("nope").c_str(), nullptr).size(), 0u);

    OrbDir d;
    ASSERT_TRUE(d.open(dir.c_str()));
    WBuf raw, name;
    ASSERT_TRUE(d.get_next(raw, name, OrbDir::DIRS_ONLY));
    EXPECT_EQ(ws(name), L"sub");
    EXPECT_FALSE(d.get_next(raw, name, OrbDir::DIRS_ONLY));
    // Opening a regular file as a folder fails, and get_next then returns false.
    EXPECT_FALSE(d.open(wp("readme.txt").c_str()));
    EXPECT_FALSE(d.get_next(raw, name, 0));
    EXPECT_FALSE(OrbDir::is_dir(L""));
    EXPECT_FALSE(OrbDir::is_dir(static_cast<const wchar_t*>(nullptr)));
}

// lang 0 reads [JAPANESE] and lang 1 reads [ENGLISH], and keys ignore case. DESC runs over the
// following lines, joined with CRLF and skipping blank and ';' lines, until the next key; text
// after URL and other sections is ignored. Without sections, a BOM is skipped, the first line is
// the title, a line starting "http" longer than 4 is the URL, and the rest is the description,
// where only l1 to l4 appear in this case.
TEST_F(FileTest, DescriptionLayouts) {
    struct {
        const char* content;
        uint8_t lang;
        bool loaded;
        const wchar_t* title;
        const wchar_t* desc;
        const wchar_t* url;
    } cases[] = {
        {"; note\n[ENGLISH]\nTITLE=Eng\n[JAPANESE]\nTitle=\xE3\x81\x82\r\nDESC=one\nmore\n\n; "
         "c\nagain\nURL=http://x\nstray\n[X]\nTITLE=no\n",
         0, true, L"\u3042", L"one\r\nmore\r\nagain", L"http://x"},
        {"[ENGLISH]\nTITLE=Eng\nDESC=d\nTITLE=\n", 1, true, L"Eng", L"d", L""}, // "TITLE=" alone ignored
        {"[ENGLISH]\nTITLE=Eng\n", 0, false, L"", L"", L""},                    // no Japanese section
        {"\xEF\xBB\xBFPlain title\r\nl1\r\nhttps://u\r\nl2\r\n\r\nl4\r\nl5\r\n", 0, true, L"Plain title",
         L"l1\r\nl2\r\n\r\nl4", L"https://u"},
        {"\xEF\xBB\xBF[ENGLISH]\nTITLE=bom\n", 1, true, L"bom", L"", L""},
        {"; only\n;comments\n", 0, false, L"", L"", L""},
        {"T\nhttp\n", 1, true, L"T", L"http", L""}, // "http" alone is not longer than 4
    };
    for (const auto& c : cases) {
        write_file(p("000desc.txt"), c.content);
        OrbDesc d;
        EXPECT_EQ(d.load(wp("000desc.txt").c_str(), c.lang), c.loaded) << c.content;
        EXPECT_EQ(ws(d.title()), c.title) << c.content;
        EXPECT_EQ(ws(d.desc()), c.desc) << c.content;
        EXPECT_EQ(ws(d.url()), c.url) << c.content;
    }
    OrbDesc d;
    EXPECT_FALSE(d.load(wp("").c_str(), 0));
}

// An existing folder, with or without a trailing slash, gives only dir without the slash. Other
// paths split at the last slash even when nothing exists, and a bare name gives only file.
TEST_F(FileTest, DroppedPaths) {
    fs::create_directory(p("fw"));
    struct {
        std::string path;
        std::wstring dir, file;
    } cases[] = {
        {p("fw").string() + "/", L"", L""},    {p("fw").string(), L"", L""},
        {"/x/y/App.BIN", L"/x/y", L"App.BIN"}, {"/not/a/dir/", L"/not/a/dir", L""},
        {"App.BIN", L"", L"App.BIN"},
    };
    // Filled in after the table because wp needs the fixture's folder.
    cases[0].dir = cases[1].dir = ws(wp("fw"));
    for (const auto& c : cases) {
        OrbFileDropped d;
        EXPECT_FALSE(d.available());
        d.new_drop(c.path.c_str());
        EXPECT_TRUE(d.available());
        EXPECT_EQ(ws(d.dir()), c.dir) << c.path;
        EXPECT_EQ(ws(d.file()), c.file) << c.path;
        d.clear();
        EXPECT_FALSE(d.available());
    }
}

// Files are created in the_cwd._dir_log, a global, so it is saved and restored. A stamped name is
// prefix, YYYYMMDD-HHMMSS from time(), a dot and the extension. open(true) appends and open(false)
// truncates.
TEST_F(FileTest, LogFileNames) {
    WBuf saved = the_cwd._dir_log;
    the_cwd._dir_log = wp("");

    OrbLogFile stamped("acc_snap_", "csv", true);
    ASSERT_TRUE(stamped.open(false));
    stamped.os() << "a,b\n";
    stamped.close();
    std::string name = stamped.file_name();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(acc_snap_\d{8}-\d{6}\.csv)"))) << name;
    const auto& t = stamped.time();
    char want[64];
    std::snprintf(want, sizeof want, "acc_snap_%04d%02d%02d-%02d%02d%02d.csv", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    EXPECT_EQ(name, want);
    EXPECT_EQ(std::string(stamped.full_path()), p(want).string());
    EXPECT_TRUE(fs::exists(p(want)));

    OrbLogFile plain("WSns_8201ABCD_2024-01-31", "csv", false);
    ASSERT_TRUE(plain.open(false));
    plain.os() << "1\n";
    plain.close();
    ASSERT_TRUE(plain.open(true));
    plain.os() << "2\n";
    plain.close();
    EXPECT_EQ(std::string(plain.file_name()), "WSns_8201ABCD_2024-01-31.csv");
    std::ifstream in(p("WSns_8201ABCD_2024-01-31.csv"));
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "1\n2\n");
    ASSERT_TRUE(plain.open(false)); // truncates
    plain.close();
    EXPECT_EQ(fs::file_size(p("WSns_8201ABCD_2024-01-31.csv")), 0u);

    the_cwd._dir_log = wp("no/such/folder");
    OrbLogFile lost("x", "log", false);
    EXPECT_FALSE(lost.open(false));
    lost.os() << "dropped"; // harmless while closed
    EXPECT_FALSE(lost.is_opened());
    the_cwd._dir_log = saved;
}

// The limit 6 lets each readline return at most 5 bytes, so "longer line\n" arrives as "longe", "r
// lin", "e\n". The last line is returned without a newline, and after it the pipe closes with the
// shell's exit code 3.
TEST(CmdPipe, LinesAndExitStatus) {
    OrbCmdPipe pipe("printf 'one\\nlonger line\\n\\nlast'; exit 3", 6);
    std::vector<std::string> lines;
    ORBUTILS::SimpleBuffer<uint8_t> line;
    while (pipe.available()) {
        ASSERT_TRUE(pipe.readline(line));
        lines.emplace_back(line.begin(), line.end());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "longe", "r lin", "e\n", "\n", "last"}));
    EXPECT_FALSE(pipe.is_open());
    EXPECT_EQ(pipe.exit_status(), 3);
    EXPECT_FALSE(pipe.readline(line));

    // A default pipe has nothing available and reports -1 as its exit status.
    OrbCmdPipe none;
    EXPECT_FALSE(none.available());
    EXPECT_EQ(none.exit_status(), -1);
}

} // namespace
