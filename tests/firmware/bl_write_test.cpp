// Erase, write and verify through the state machine against the simulated boot loader.
#include "bl_image.h"
#include "bl_sim_link.h"

#include <gtest/gtest.h>

namespace {

using bltest::CallbackLog;
using bltest::SimLink;
using ORB::E_ST_ORBBLP;
using ORB::OrbProg;

// Each parameter is the whole image file size in bytes, the 4-byte header included.
class BlWriteSizes : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BlWriteSizes, FlashEqualsTheImageAndProgressEndsAtFull) {
    const uint32_t size = GetParam();
    orbtest::TempDir dir;
    auto bytes = bltest::image_bytes(size);
    auto file = bltest::open_image(dir, bytes);
    ASSERT_TRUE(file);

    ORBSYS::ManualClock clock;
    SimLink link;
    std::fill(link.dev.flash.begin(), link.dev.flash.end(), 0x00); // an old image: erase must run
    OrbProg prog(&link);
    ASSERT_TRUE(prog.set_file(file));
    // Worked sizes: 5 bytes gives (1 / 128) + 1 = 1 block, 4 + 129 gives 1 + 1 = 2, and 1000 gives
    // 996 / 128 = 7, plus 1, so 8 blocks.
    const uint16_t blocks = uint16_t((size - 4) / 128 + 1);
    EXPECT_EQ(prog.block_count, blocks);
    EXPECT_EQ(prog.firmware_size, size - 4);
    // file_header holds the first four file bytes, and firmware_size counts only the bytes after
    // them.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4, prog.file_header));

    CallbackLog log;
    log.attach(prog);
    ASSERT_TRUE(prog.begin(OrbProg::BL_PROTOCOL_ERASE_AND_WRITE));
    // A negative result from pump fails the run at once, before the state and flash checks.
    ASSERT_GE(bltest::pump(prog, link, clock, 60000), 0);
    EXPECT_EQ(prog.state, E_ST_ORBBLP::FINISH);
    EXPECT_TRUE(bltest::flash_holds(link.dev.flash, bytes));

    // one accepted response per block for both passes; progress rises to exactly 1024
    for (auto st : {E_ST_ORBBLP::WRITE_FLASH, E_ST_ORBBLP::VERIFY_FLASH}) {
        // Phase 0 entries count requests, and phase 1 entries carry progress packed in the result,
        // read with ORB_APIRET_VALUE.
        std::vector<uint32_t> progress;
        int requests = 0;
        for (auto& e : log.entries) {
            if (e.state != st) continue;
            if (e.phase == 0) ++requests;
            if (e.phase == 1) progress.push_back(ORB_APIRET_VALUE(e.result));
        }
        EXPECT_EQ(requests, 1); // only the first request of a pass is reported
        // Each block gives exactly one progress report per pass, and the values never fall.
        ASSERT_EQ(progress.size(), blocks);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        // Progress is scaled so that a finished pass reports 1024, whatever the block count.
        EXPECT_EQ(progress.back(), 1024u);
    }
}

// 4 + 128 k bytes give k + 1 blocks, the last without image bytes; then odd sizes.
INSTANTIATE_TEST_SUITE_P(Sizes, BlWriteSizes,
                         ::testing::Values(4 + 128, 4 + 128 * 3, 5, 4 + 127, 4 + 129, 4 + 128 * 5 + 77,
                                           1000));

// A file of 1 or 4 bytes holds at most the header and no image bytes, so set_file refuses it and
// block_count stays 0.
TEST(BlWrite, FilesWithoutAnImageAreRefused) {
    orbtest::TempDir dir;
    for (uint32_t size : {1u, 4u}) {
        auto file = bltest::open_image(dir, bltest::image_bytes(size));
        ASSERT_TRUE(file) << size;
        // Default-constructed with no link, because only set_file is exercised here.
        OrbProg prog;
        EXPECT_FALSE(prog.set_file(file)) << size;
        EXPECT_EQ(prog.block_count, 0);
    }
}

TEST(BlWrite, VerifyMismatchFailsWithoutACallback) {
    orbtest::TempDir dir;
    auto bytes = bltest::image_bytes(4 + 128 * 4);
    auto file = bltest::open_image(dir, bytes);
    ORBSYS::ManualClock clock;
    SimLink link;
    link.dev.fault = {ORBSIM::BootFault::CORRUPT_VERIFY, 0x0B, 2, false}; // the third block reads wrong
    OrbProg prog(&link);
    ASSERT_TRUE(prog.set_file(file));
    CallbackLog log;
    log.attach(prog);
    ASSERT_TRUE(prog.begin(OrbProg::BL_PROTOCOL_ERASE_AND_WRITE));
    ASSERT_GE(bltest::pump(prog, link, clock), 0);
    // The failure shows only in state; block_index stays on the block that failed, and the link is
    // back at 115200 baud.
    EXPECT_EQ(prog.state, E_ST_ORBBLP::FINISH_ERROR);
    EXPECT_EQ(prog.block_index, 2);
    EXPECT_EQ(link.baud, 115200);
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().state, E_ST_ORBBLP::VERIFY_FLASH);
    EXPECT_EQ(log.entries.back().result & ORB_APIRET_SUCCESS,
              ORB_APIRET_SUCCESS); // block 2's report, no failure report
}

// A bad status on a write ends in FINISH_ERROR, and the last callback still has the success bit
// set, so the failure itself is never reported.
TEST(BlWrite, WriteErrorStatusFailsWithoutACallback) {
    orbtest::TempDir dir;
    auto file = bltest::open_image(dir, bltest::image_bytes(4 + 128 * 4));
    ORBSYS::ManualClock clock;
    SimLink link;
    link.dev.fault = {ORBSIM::BootFault::BAD_STATUS, 0x09, 1, false};
    OrbProg prog(&link);
    ASSERT_TRUE(prog.set_file(file));
    CallbackLog log;
    log.attach(prog);
    ASSERT_TRUE(prog.begin(OrbProg::BL_PROTOCOL_ERASE_AND_WRITE));
    ASSERT_GE(bltest::pump(prog, link, clock), 0);
    EXPECT_EQ(prog.state, E_ST_ORBBLP::FINISH_ERROR);
    EXPECT_EQ(log.entries.back().result & ORB_APIRET_SUCCESS, ORB_APIRET_SUCCESS);
}

// Once the caller drops its handle after set_file, the run ends in FINISH_ERROR, so OrbProg is
// expected not to keep the file alive by itself; the link still returns to 115200.
TEST(BlWrite, FileReleasedByTheScreenEndsTheRun) {
    orbtest::TempDir dir;
    auto file = bltest::open_image(dir, bltest::image_bytes(4 + 128 * 2));
    ORBSYS::ManualClock clock;
    SimLink link;
    OrbProg prog(&link);
    ASSERT_TRUE(prog.set_file(file));
    file.reset(); // nobody keeps it alive
    ASSERT_TRUE(prog.begin(OrbProg::BL_PROTOCOL_ERASE_AND_WRITE));
    ASSERT_GE(bltest::pump(prog, link, clock), 0);
    EXPECT_EQ(prog.state, E_ST_ORBBLP::FINISH_ERROR);
    EXPECT_EQ(link.baud, 115200);
}

} // namespace
