/*
 * Tests OrbCwd, which on begin() takes the executable path from exe_path_source and the launch
 * folder from the current directory. From these two it derives the SDK root, the ORBNET library
 * folder, the workspace, log, docs, config and app_loc folders and the save-file path. It also
 * exports KDSDK_* and LANG and prints the folders it found to stdout. The fixture builds each
 * layout in a temporary tree, changes into it, and restores the current directory, five
 * environment variables and two globals after every test. Most expectations go through rel, so
 * they can be written relative to that tree.
 */
#include "core/app_entry.h"
#include "firmware/cwd.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace ORB;

namespace {

// Converts a WBuf to UTF-8 so it can be compared with std::string values.
std::string u8(const WBuf& b) { return to_utf8(b); }

class CwdTest : public ::testing::Test {
  protected:
    orbtest::TempDir tmp;
    // Resolved with canonical so that rel's prefix comparison meets the real folder names even if
    // the temporary path runs through a link.
    fs::path root = fs::canonical(tmp.path());
    fs::path old_cwd = fs::current_path();
    // Saved values of names[], restored in TearDown; an empty optional means the variable was
    // unset and is unset again.
    std::optional<std::string> old_env[5];
    const char* names[5] = {"KDSDK_ROOT", "KDSDK_MAKE_JOBS", "KDSDK_MAKE_DISABLE_LTO", "KDSDK_ORBNET_LIBSRC",
                            "LANG"};
    OrbCwd cwd;
    std::string printed;

    // KDSDK_ROOT is cleared so that no SDK from the developer's environment can win a lookup.
    void SetUp() override {
        for (int i = 0; i < 5; ++i)
            if (const char* v = std::getenv(names[i])) old_env[i] = v;
        unsetenv("KDSDK_ROOT");
    }
    // Restores the directory first, because tests leave it inside the tree. It also clears the
    // save path begin() wrote to the global and resets the CPU count that MakeJobs forces.
    void TearDown() override {
        fs::current_path(old_cwd);
        for (int i = 0; i < 5; ++i) {
            if (old_env[i])
                setenv(names[i], old_env[i]->c_str(), 1);
            else
                unsetenv(names[i]);
        }
        orbsettings_save_filepath = nullptr;
        ORBSYS::Set_Physical_CPU_COUNT(0);
    }
    void mk(const std::string& rel) { fs::create_directories(root / rel); }
    void file(const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    }
    // Creates the launch folder and changes into it, injects the executable path in place of the
    // real one, and keeps whatever begin() prints in printed. An empty launch_rel launches from
    // root itself.
    void begin(const std::string& exe_rel, const std::string& launch_rel) {
        mk(launch_rel);
        fs::current_path(root / launch_rel);
        std::string exe = (root / exe_rel).string();
        cwd.exe_path_source = [exe] { return exe; };
        testing::internal::CaptureStdout();
        cwd.begin();
        printed = testing::internal::GetCapturedStdout();
    }
    // Strips root and the following separator, so "/tmp/x/run" becomes "run" and root itself
    // becomes "". Any path outside the tree comes back prefixed with "!", so a wrong answer shows
    // in full.
    std::string rel(const WBuf& b) {
        std::string s = u8(b), r = root.string();
        return s.compare(0, r.size(), r) == 0 ? s.substr(std::min(s.size(), r.size() + 1)) : "!" + s;
    }
};

// An SDK candidate in the working folder or beside the exe needs both ORBNET and ChipLib. The
// exe's own folder, or its parent, qualifies with ChipLib alone. KDSDK_ROOT is taken only when it
// has ORBNET, and when nothing fits _dir_sdk stays empty.
TEST_F(CwdTest, SdkCandidateOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> dirs;
        const char* exe;
        const char* launch;
        const char* env; // KDSDK_ROOT relative to the tree, or null
        const char* want;
    } cases[] = {
        {"working dir first",
         {"run/KDSDK/ORBNET", "run/KDSDK/ChipLib", "app/KDSDK/ORBNET", "app/KDSDK/ChipLib"},
         "app/bench",
         "run",
         nullptr,
         "run/KDSDK"},
        {"beside the exe",
         {"run/KDSDK/ChipLib", "app/KDSDK/ORBNET", "app/KDSDK/ChipLib"},
         "app/bench",
         "run",
         nullptr,
         "app/KDSDK"},
        {"exe inside the SDK", {"sdk/ChipLib"}, "sdk/bench", "run", nullptr, "sdk"},
        {"one level below", {"sdk/ChipLib", "sdk/Tools"}, "sdk/Tools/bench", "run", nullptr, "sdk"},
        {"environment, trailing slash",
         {"ext/ORBNET", "ext/ChipLib", "app"},
         "app/bench",
         "run",
         "ext/",
         "ext"},
        {"environment without ORBNET", {"ext/ChipLib", "app"}, "app/bench", "run", "ext", ""},
        {"nothing", {"app"}, "app/bench", "run", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves the tree before deleting it, since the previous case left the current directory
        // inside it.
        fs::current_path(old_cwd);
        for (auto& e : fs::directory_iterator(root))
            fs::remove_all(e.path());
        for (const auto& d : c.dirs)
            mk(d);
        if (c.env)
            setenv("KDSDK_ROOT", (root / c.env).string().c_str(), 1);
        else
            unsetenv("KDSDK_ROOT");
        begin(c.exe, c.launch);
        // An expected "" is compared raw, because rel would turn an empty result into "!".
        EXPECT_EQ(c.want[0] ? rel(cwd._dir_sdk) : u8(cwd._dir_sdk), c.want);
    }
}

// bench.ini is found beside the exe, and its key is read with the spaces around '=' and the
// trailing "# comment" removed. Of the two ORBNET_DIR lines, the result is v2, the later one. The
// exported paths gain a trailing slash, and LANG ends as "C" although the ini says en.
TEST_F(CwdTest, SdkNameFromIniAndEnvironment) {
    mk("app/MySDK/ORBNET/v2");
    mk("app/MySDK/ChipLib");
    file("app/bench.ini", "LANG=en\nKDSDK = MySDK # comment\n");
    file("app/MySDK/ORBNET/usever.mk", "# version\nORBNET_DIR := old\nORBNET_DIR = v2\n");
    begin("app/bench", "app");
    EXPECT_EQ(rel(cwd._dir_sdk), "app/MySDK");
    EXPECT_EQ(rel(cwd._dir_orbnet_lib), "app/MySDK/ORBNET/v2");
    EXPECT_EQ(std::string(std::getenv("KDSDK_ROOT")), (root / "app/MySDK/").string());
    EXPECT_EQ(std::string(std::getenv("KDSDK_ORBNET_LIBSRC")), (root / "app/MySDK/ORBNET/v2/").string());
    EXPECT_EQ(std::string(std::getenv("LANG")), "C");
    EXPECT_NE(printed.find("_dir_sdk: " + (root / "app/MySDK").string() + "\n"), std::string::npos);
}

// Tabs and CRLF around the value are accepted. v2 is used only when that folder exists, and a
// missing file, a missing folder or another key all fall back to "current".
TEST_F(CwdTest, UseverSelectsLibraryFolder) {
    struct {
        const char* usever; // null: no file
        bool make_v2;
        const char* want;
    } cases[] = {{"ORBNET_DIR\t=\tv2\r\n", true, "v2"},
                 {"ORBNET_DIR = v2\n", false, "current"},
                 {nullptr, true, "current"},
                 {"X = v2\n", true, "current"}};
    for (const auto& c : cases) {
        fs::current_path(old_cwd);
        for (auto& e : fs::directory_iterator(root))
            fs::remove_all(e.path());
        mk("KDSDK/ORBNET/current");
        mk("KDSDK/ChipLib");
        if (c.make_v2) mk("KDSDK/ORBNET/v2");
        if (c.usever) file("KDSDK/ORBNET/usever.mk", c.usever);
        begin("bench", "");
        EXPECT_EQ(rel(cwd._dir_orbnet_lib), std::string("KDSDK/ORBNET/") + c.want)
            << (c.usever ? c.usever : "none");
    }
}

// A final ".run" in any letter case is replaced by ".sav". A name that is only ".run", or one that
// merely contains ".run", keeps its text and gains ".sav". The same path is published in
// orbsettings_save_filepath.
TEST_F(CwdTest, SaveFileNameDropsRunEnding) {
    struct {
        const char* exe;
        const char* save;
    } cases[] = {{"orbbench.run", "orbbench.sav"},
                 {"ORBBENCH.RuN", "ORBBENCH.sav"},
                 {"x.run", "x.sav"},
                 {".run", ".run.sav"},
                 {"orbbench", "orbbench.sav"},
                 {"a.running", "a.running.sav"}};
    for (const auto& c : cases) {
        begin(std::string("app/") + c.exe, "app");
        std::string want = (root / "app" / c.save).string();
        // The profile name is stored as unsigned bytes, so it is reinterpreted as char for the
        // comparison.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cwd._save_profile_name.c_str())), want) << c.exe;
        EXPECT_EQ(std::string(orbsettings_save_filepath), want);
    }
}

TEST_F(CwdTest, WorkspaceLookups) {
    // Candidates are placed beside the exe, in the SDK, in the SDK's parent and in the launch
    // folder, so each lookup shows which base it tries first.
    mk("inst/KDSDK/ORBNET");
    mk("inst/KDSDK/ChipLib");
    mk("inst/KDSDK/docs");
    mk("inst/app/BIN");
    mk("inst/Opus_samples");
    mk("inst/KDSDK/Wks_Opuss");
    mk("inst/Wks_OrbApps");
    mk("inst/app/docs");
    mk("run/log");
    // The SDK is found through the environment; its parent is a base too.
    setenv("KDSDK_ROOT", (root / "inst/KDSDK").string().c_str(), 1);
    begin("inst/app/bench", "run");
    EXPECT_EQ(rel(cwd._dir_sdk), "inst/KDSDK");
    EXPECT_EQ(rel(cwd._dir_orbapps), "inst/app/BIN");           // exe before the SDK's parent
    EXPECT_EQ(rel(cwd._dir_log), "run/log");                    // launch dir first
    EXPECT_EQ(rel(cwd._dir_docs), "inst/KDSDK/docs");           // SDK first for docs
    EXPECT_EQ(rel(cwd._dir_wks_opuss), "inst/KDSDK/Wks_Opuss"); // the first name wins over Opus_samples
    EXPECT_EQ(rel(cwd._dir_wks_orbapps), "inst/Wks_OrbApps");   // SDK's parent
    EXPECT_EQ(rel(cwd._dir_wks_opus_extras), "inst/KDSDK/Opus_extras"); // none: the last candidate
    EXPECT_EQ(rel(cwd._dir_launch), "run");
    EXPECT_EQ(rel(cwd._dir_exe), "inst/app");
    EXPECT_EQ(u8(cwd._filename_exe), "bench");
}

// True only when dir is exactly prefix plus "/bin", or that same tail under a staging folder. A
// trailing slash on prefix is ignored, but "xusr" does not match "usr", and /usr/local/bin and a
// folder below bin are rejected.
TEST_F(CwdTest, InstalledDirIsThePrefixBinAlsoStaged) {
    struct {
        const char* dir;
        const char* prefix;
        bool want;
    } cases[] = {{"/usr/bin", "/usr", true},
                 {"/tmp/stage/usr/bin", "/usr", true},
                 {"/usr/bin", "/usr/", true},
                 {"/opt/orb/bin", "/opt/orb", true},
                 {"/usr/local/bin", "/usr", false},
                 {"/tmp/xusr/bin", "/usr", false},
                 {"/work/orbbench/build", "/usr", false},
                 {"/usr/bin/x", "/usr", false}};
    for (const auto& c : cases)
        EXPECT_EQ(OrbCwd::is_installed_dir(c.dir, c.prefix), c.want) << c.dir << " " << c.prefix;
}

// Installed (staged below stage/): writable files in the user's folders, the .ini from the
// user's folder else /etc, app_loc: below the prefix's doc folder; nothing beside the program.
TEST_F(CwdTest, InstalledUsesTheUsersFolders) {
    // HOME and the XDG variables are saved here because the fixture restores only its own five
    // names.
    const char* vars[3] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i)
        if (const char* v = std::getenv(vars[i])) saved[i] = v;
    mk("stage/opt/orb/bin");
    // With this prefix, the staged stage/opt/orb/bin path counts as installed.
    cwd.install_prefix = "/opt/orb";
    for (bool xdg : {false, true}) {
        setenv("HOME", (root / "home").c_str(), 1);
        if (xdg) {
            setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
            setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
            // A relative XDG_DATA_HOME is ignored and the log falls back to HOME/.local/share,
            // while XDG_CONFIG_HOME is unset and config falls back to HOME/.config.
            setenv("XDG_DATA_HOME", "relative/ignored", 1);
        }
        const std::string cfg = xdg ? "cfg/orbbench" : "home/.config/orbbench";
        const std::string log = xdg ? "data/orbbench/log" : "home/.local/share/orbbench/log";
        begin("stage/opt/orb/bin/orbbench", "run");
        EXPECT_TRUE(cwd._installed);
        EXPECT_EQ(rel(cwd._dir_config), cfg);
        EXPECT_EQ(std::string(orbsettings_save_filepath), (root / cfg / "orbbench.sav").string());
        EXPECT_EQ(rel(cwd._dir_log), log);
        EXPECT_TRUE(fs::is_directory(root / cfg));
        EXPECT_TRUE(fs::is_directory(root / log));
        // app_loc sits below the same staging root as the exe, in the prefix's share/doc/orbbench.
        EXPECT_EQ(rel(cwd._dir_app_loc), "stage/opt/orb/share/doc/orbbench");
        // Until the user's config folder holds orbbench.ini, the ini path is /etc's. Once the file
        // exists, the user's copy is preferred.
        EXPECT_EQ(cwd.ini_path(), "/etc/orbbench.ini");
        file(cfg + "/orbbench.ini", "LANG=en\n");
        EXPECT_EQ(cwd.ini_path(), (root / cfg / "orbbench.ini").string());
        EXPECT_NE(printed.find("_dir_log: " + (root / log).string()), std::string::npos) << printed;
    }
    // Nothing may be created in the installed bin folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "stage/opt/orb/bin"), fs::directory_iterator()), 0);
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(vars[i], saved[i]->c_str(), 1);
        else
            unsetenv(vars[i]);
    }
}

// A non-installed exe keeps app_loc as an ORBWAVE_Bench folder and the ini beside itself.
TEST_F(CwdTest, BuildFolderKeepsFilesBesideTheProgram) {
    begin("app/orbbench", "app");
    EXPECT_FALSE(cwd._installed);
    EXPECT_EQ(rel(cwd._dir_app_loc), "app/ORBWAVE_Bench");
    EXPECT_EQ(cwd.ini_path(), (root / "app/orbbench.ini").string());
}

// With no log folder anywhere, _dir_log names exe/log without creating it, and only ensure_log_dir
// creates it.
TEST_F(CwdTest, LogFolderIsMadeBesideTheExecutableWhenNoneExists) {
    mk("inst/app");
    begin("inst/app/bench", "run");
    EXPECT_EQ(rel(cwd._dir_log), "inst/app/log");
    EXPECT_FALSE(std::filesystem::exists(root / "inst/app/log"));
    std::string why;
    EXPECT_TRUE(cwd.ensure_log_dir(&why)) << why;
    EXPECT_TRUE(std::filesystem::is_directory(root / "inst/app/log"));

    // A file where the folder should be: a real failure, with the path and the reason.
    std::ofstream(root / "inst/blocked").put('x');
    // Cleared before appending, because << adds to the existing text.
    cwd._dir_log.clear();
    cwd._dir_log << (root / "inst/blocked/log").string().c_str();
    EXPECT_FALSE(cwd.ensure_log_dir(&why));
    EXPECT_NE(why.find("inst/blocked/log: "), std::string::npos) << why;
}

// With jobs 0 the count comes from the cores: 4 gives -j3, 16 gives -j15, but 2 gives -j2 and 1
// gives -j1. A nonzero jobs value such as 6 is used as given.
TEST_F(CwdTest, MakeJobs) {
    struct {
        int cores;
        uint8_t jobs;
        const char* want;
    } cases[] = {{4, 0, "-j3"}, {2, 0, "-j2"}, {16, 0, "-j15"}, {1, 0, "-j1"}, {4, 6, "-j6"}};
    for (const auto& c : cases) {
        ORBSYS::Set_Physical_CPU_COUNT(c.cores);
        cwd.set_kdsdk_env(c.jobs, false);
        EXPECT_STREQ(std::getenv("KDSDK_MAKE_JOBS"), c.want) << c.cores << "/" << int(c.jobs);
    }
    unsetenv("KDSDK_MAKE_DISABLE_LTO");
    cwd.set_kdsdk_env(1, false);
    EXPECT_EQ(std::getenv("KDSDK_MAKE_DISABLE_LTO"), nullptr);
    cwd.set_kdsdk_env(1, true);
    EXPECT_STREQ(std::getenv("KDSDK_MAKE_DISABLE_LTO"), "DISABLE_LTO=1");
    cwd.set_kdsdk_env(1, false); // not cleared
    EXPECT_STREQ(std::getenv("KDSDK_MAKE_DISABLE_LTO"), "DISABLE_LTO=1");
}

// A path with '-', '.' and '_' passes silently. One with a space raises exactly one warning whose
// text carries the path after a CRLF.
TEST_F(CwdTest, InstallPathWarning) {
    int shown = 0;
    std::string text;
    cwd.warning_box = [&](const char*, const char* t) {
        ++shown;
        text = t;
    };
    cwd._dir_sdk << "/opt/orb_bench-1.2/KDSDK";
    cwd.check_kdsdk_rootdir();
    EXPECT_EQ(shown, 0);
    // redim(0) empties the buffer before the new path is appended.
    cwd._dir_sdk.redim(0);
    cwd._dir_sdk << "/home/pi/my bench/KDSDK";
    cwd.check_kdsdk_rootdir();
    EXPECT_EQ(shown, 1);
    EXPECT_NE(text.find("\r\n/home/pi/my bench/KDSDK"), std::string::npos);
}

} // namespace
