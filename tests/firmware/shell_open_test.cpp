/*
 * Checks how the shell-open helpers hand paths to outside programs. The fixture puts fake xdg-open
 * and code scripts first on PATH; each appends its own name, its argument count and then each
 * argument on its own line to argv.txt. The first test uses these to show that a path with quotes,
 * spaces, command substitutions or a leading dash arrives as exactly one argument and runs
 * nothing. The second test swaps in a recording runner through set_shell_runner and checks which
 * program and full path each helper and open_lib_dir produce. It then restores the runner and the
 * saved directories.
 */
#include "firmware/cwd.h"
#include "firmware/file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace ORB;

namespace {

// A stand-in opener first on PATH that records its arguments, one per line, after a count.
class ShellOpenTest : public ::testing::Test {
  protected:
    orbtest::TempDir tmp;
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::path old_cwd = fs::current_path();

    void SetUp() override {
        fs::create_directory(tmp.path() / "bin");
        for (const char* prog : {"xdg-open", "code"}) {
            fs::path s = tmp.path() / "bin" / prog;
            // Each fake writes its name and argument count on one line, then each argument on its
            // own line, appending to argv.txt.
            std::ofstream(s) << "#!/bin/sh\n"
                                "{ echo \"$(basename \"$0\") $#\"; for a in \"$@\"; do printf '%s\\n' "
                                "\"$a\"; done; } >> \""
                             << (tmp.path() / "argv.txt").string() << "\"\n";
            // owner_all lets the scripts be run.
            fs::permissions(s, fs::perms::owner_all);
        }
        // Puts the fakes first on PATH so they are found before the real programs; TearDown
        // restores PATH and the working directory.
        setenv("PATH", ((tmp.path() / "bin").string() + ":" + old_path).c_str(), 1);
        fs::current_path(tmp.path());
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        fs::current_path(old_cwd);
    }
    std::string recorded() {
        std::ifstream in(tmp.path() / "argv.txt");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

TEST_F(ShellOpenTest, PathReachesTheOpenerAsOneArgument) {
    // If any part of this were run by a shell, the touch commands would create the pwned files
    // that the loop at the end checks for.
    const std::string nasty = "my file 'q' \"d\" $(touch pwned); touch pwned2 `touch pwned3` -x";
    shell_open_default(nasty.c_str());
    WBuf w;
    w << "-leading dash.pdf";
    shell_open_default(w);
    shell_open_by_command(L"/a b/proj", L"code");
    EXPECT_EQ(recorded(), "xdg-open 1\n" + nasty + "\nxdg-open 1\n-leading dash.pdf\ncode 1\n/a b/proj\n");
    for (const char* f : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(fs::exists(tmp.path() / f)) << f;
}

TEST(ShellOpen, TargetsAndHelpLocations) {
    std::vector<std::string> calls;
    set_shell_runner(
        [&](const char* prog, const char* arg) { calls.push_back(std::string(prog) + "|" + arg); });
    WBuf saved_loc = the_cwd._dir_app_loc, saved_docs = the_cwd._dir_docs;
    the_cwd._dir_app_loc.redim(0);
    the_cwd._dir_app_loc << "/opt/bench/ORBWAVE_Bench"; // beside the program, as begin() sets it
    the_cwd._dir_docs.redim(0);
    the_cwd._dir_docs << "/opt/bench/docs";

    shell_open_help(L"HTTPS://example.org/a");
    shell_open_help(L"http:"); // too short for a web location
    shell_open_help(L"app_loc:MANUAL/en/index.html");
    shell_open_help(L"guide.pdf");
    shell_open_default(L"/d", L"f.txt");
    shell_open_default(L"/d", nullptr);
    // This call and the next two each have a null or empty part and add nothing to calls, as the
    // expected list shows.
    shell_open_default(static_cast<const wchar_t*>(nullptr), L"f");
    shell_open_by_command(WBuf(), L"code");
    shell_open_by_command("x", nullptr);
    WBuf saved_lib = the_cwd._dir_orbnet_lib;
    the_cwd._dir_orbnet_lib.redim(0);
    the_cwd._dir_orbnet_lib << "/sdk/ORBNET/v2";
    // open_lib_dir joins the library directory, src and the name; with a null command, xdg-open is
    // used.
    the_generic_ops.open_lib_dir(L"kdx", L"code");
    the_generic_ops.open_lib_dir(L"orbsettings", nullptr);
    the_cwd._dir_orbnet_lib = saved_lib;
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "xdg-open|HTTPS://example.org/a",
                         "xdg-open|/opt/bench/docs/http:",
                         "xdg-open|/opt/bench/ORBWAVE_Bench/MANUAL/en/index.html",
                         "xdg-open|/opt/bench/docs/guide.pdf",
                         "xdg-open|/d/f.txt",
                         "xdg-open|/d",
                         "code|/sdk/ORBNET/v2/src/kdx",
                         "xdg-open|/sdk/ORBNET/v2/src/orbsettings",
                     }));
    set_shell_runner(nullptr);
    the_cwd._dir_app_loc = saved_loc;
    the_cwd._dir_docs = saved_docs;
}

} // namespace
