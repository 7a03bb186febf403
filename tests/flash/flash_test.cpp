// The flasher's command line and its refusal of a speed the adapter cannot run.
#include "tests/serial/fake_ftdi.h"
#include "tools/flash/flash.h"

#include <gtest/gtest.h>

namespace {

using ORBFLASH::Options;
using ORBFLASH::parse_options;

TEST(FlashOptions, AcceptsAndRefuses) {
    // Each case pairs an argument list with whether parse_options accepts it.
    struct Case {
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {{"--info"}, true},
        {{"-d", "ttyUSB0", "--write", "A.BIN", "--baud", "1000000", "--force", "--json"}, true},
        {{"--list"}, true},
        {{"--help"}, true},
        {{"--version"}, true},
        {{}, false},                   // nothing to do
        {{"--info", "--list"}, false}, // two things to do
        {{"--write"}, false},          // no file
        {{"--info", "--baud", "115200"}, false},
        {{"--info", "--lines", "maybe"}, false},
        {{"--info", "--bogus"}, false},
    };
    for (auto& c : cases) {
        Options o;
        std::string err;
        // On a mismatch the first argument and the error text identify the failing case.
        EXPECT_EQ(parse_options(c.args, o, err), c.ok) << (c.args.empty() ? "" : c.args[0]) << " " << err;
        // The error text is empty exactly when parsing succeeds.
        EXPECT_EQ(err.empty(), c.ok);
    }
    Options o;
    std::string err;
    ASSERT_TRUE(parse_options({"-d", "/dev/pts/3", "--write", "X.BIN", "--baud", "1000000"}, o, err));
    EXPECT_EQ(o.device, "/dev/pts/3");
    EXPECT_EQ(o.file, "X.BIN");
    EXPECT_EQ(o.baud, 1000000);
    // --lines was not given, so it takes its default "auto".
    EXPECT_EQ(o.lines, "auto");
}

TEST(FlashSpeed, AdapterRefusalEndsTheRunBeforeTheModuleIsTouched) {
    FakeFtdi ftdi;
    ftdi.devices = {{"FT0001", "ORB-Wave-R"}};
    // The adapter's limit is below the 1000000 baud the run asks for.
    ftdi.max_baud = 500000;
    Options o;
    std::string err;
    ASSERT_TRUE(
        parse_options({"-d", "ftdi:FT0001", "--info", "--baud", "1000000", "--lines", "off"}, o, err));
    char* out = nullptr;
    char* errs = nullptr;
    size_t on = 0, en = 0;
    ORBFLASH::Io io;
    // open_memstream collects the tool's output in memory; out and on are valid only after fclose,
    // which is why both streams are closed before the strings are built and the buffers freed.
    io.out = open_memstream(&out, &on);
    io.err = open_memstream(&errs, &en);
    int code = ORBFLASH::run(o, io);
    fclose(io.out);
    fclose(io.err);
    std::string so(out, on), se(errs, en);
    free(out);
    free(errs);
    // The refusal exits with EXIT_PORT and prints one line naming the device and the speed.
    EXPECT_EQ(code, ORBFLASH::EXIT_PORT);
    EXPECT_EQ(se, "orbbench-flash: ftdi:FT0001 refuses 1000000 baud\n");
    EXPECT_EQ(ftdi.tx, ""); // no byte went to the module
    // Every handle the run opened was closed again.
    EXPECT_EQ(ftdi.opened, ftdi.closed);
}

} // namespace
