/*
 * These tests check command-line option parsing into StartPref and the handling of ini text,
 * including which source wins for the window position.
 */
#include "core/options.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ORB;

namespace {
OptResult parse(std::vector<const char*> args, StartPref& p) {
    // The program name is put first as argv[0], so the case lists hold only the real arguments.
    args.insert(args.begin(), "orbbench");
    return parse_options(int(args.size()), const_cast<char* const*>(args.data()), p);
}
} // namespace

TEST(Options, Forms) {
    StartPref p;
    // Values are accepted both attached (-E0, -dttyUSB0) and separate (-R 3), and -d repeats.
    // Giving only -x still counts as a given position, while pos_y stays undefined.
    ASSERT_EQ(parse({"-E0", "-R", "3", "-x", "100", "-d", "pts/7", "-dttyUSB0"}, p), OptResult::ok);
    EXPECT_EQ(p.fade, 0);
    EXPECT_EQ(p.render_driver, 3);
    EXPECT_EQ(p.pos_x, 100);
    EXPECT_EQ(p.pos_y, POS_UNDEFINED);
    EXPECT_EQ(p.pos_given, 1);
    EXPECT_EQ(p.extra_devs, (std::vector<std::string>{"pts/7", "ttyUSB0"}));
}

// Parsing stops at -- or at the first non-option, so a later -q or --help is not examined. A long
// option must match exactly.
TEST(Options, ErrorsAndEnd) {
    struct {
        std::vector<const char*> args;
        OptResult want;
    } cases[] = {
        {{"-q"}, OptResult::usage_error},
        {{"-x"}, OptResult::usage_error},
        {{"--", "-q"}, OptResult::ok},
        {{"file", "-q"}, OptResult::ok},
        {{}, OptResult::ok},
        {{"--help"}, OptResult::help},
        {{"-E0", "--version"}, OptResult::version},
        {{"--", "--help"}, OptResult::ok},
        {{"--helpx"}, OptResult::usage_error},
        {{"--verbose"}, OptResult::usage_error},
    };
    for (auto& c : cases) {
        StartPref p;
        EXPECT_EQ(parse(c.args, p), c.want) << (c.args.empty() ? "" : c.args[0]);
    }
}

TEST(Ini, KeysAndValues) {
    struct {
        const char* text;
        int lang;
        int x;
    } cases[] = {
        {"LANG = EN\n", 1, POS_UNDEFINED},
        {"LANG=en\r\n", 1, POS_UNDEFINED},
        {"LANG = english\n", 0, POS_UNDEFINED},
        {"# LANG=en\nGEOM_X = -20\n", 0, -20},
        {"GEOM_X = 1 0\n", 0, 1},
        {"GEOM_X=5\nGEOM_X=7\n", 0, 5},
        {" GEOM_X=5\n", 0, POS_UNDEFINED},
    };
    for (auto& c : cases) {
        StartPref p;
        int lang = -1;
        apply_ini(c.text, p, lang);
        EXPECT_EQ(lang, c.lang) << c.text;
        EXPECT_EQ(p.pos_x, c.x) << c.text;
    }
}

// A position given on the command line makes apply_ini ignore GEOM_X and also GEOM_Y.
TEST(Ini, PositionOptionWins) {
    StartPref p;
    p.pos_x = 100;
    p.pos_given = 1;
    int lang = 0;
    apply_ini("GEOM_X=5\nGEOM_Y=6\n", p, lang);
    EXPECT_EQ(p.pos_x, 100);
    EXPECT_EQ(p.pos_y, POS_UNDEFINED);
}
