// The boot loader state machine against the simulated boot loader, on the test clock.
#include "bl_sim_link.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

using bltest::CallbackLog;
using bltest::SimLink;
using ORB::E_ST_ORBBLP;
using ORB::OrbProg;
using ORBSIM::BootFault;

struct ModelCase {
    uint32_t chip_id;
    int model;
};

class BlModuleInfo : public ::testing::TestWithParam<ModelCase> {};

TEST_P(BlModuleInfo, IdentifiesModelSerialAndMac) {
    ORBSYS::ManualClock clock;
    SimLink link(GetParam().chip_id);
    OrbProg prog(&link);
    prog.model = 3; // left from an earlier choice: must be replaced
    CallbackLog log;
    log.attach(prog);
    ASSERT_TRUE(prog.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO));
    EXPECT_TRUE(prog.busy);
    ASSERT_GE(bltest::pump(prog, link, clock), 0);
    EXPECT_EQ(prog.state, E_ST_ORBBLP::FINISH);
    EXPECT_FALSE(prog.busy);
    EXPECT_EQ(prog.chip_id, GetParam().chip_id);
    EXPECT_EQ(prog.model, GetParam().model);
    EXPECT_EQ(0, std::memcmp(prog.mac, bltest::kMac, 8));
    EXPECT_EQ(prog.serial_id, 0x8ABCDEF1u);
    // the link ends in the boot loader at 500000 baud; the caller resets the module
    EXPECT_EQ(link.baud, 500000);
    EXPECT_EQ(link.resets, 0);

    // every step reports its request, then its accepted response
    const E_ST_ORBBLP steps[] = {E_ST_ORBBLP::CONNECT, E_ST_ORBBLP::IDENTIFY_FLASH, E_ST_ORBBLP::SELECT_FLASH,
                                 E_ST_ORBBLP::READ_CHIPID, E_ST_ORBBLP::READ_MAC_CUSTOM};
    ASSERT_EQ(log.entries.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(log.entries[i].state, steps[i / 2]) << i;
        EXPECT_EQ(log.entries[i].phase, int(i % 2)) << i;
        EXPECT_EQ(log.entries[i].result, ORB_APIRET_SUCCESS) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, BlModuleInfo,
                         ::testing::Values(ModelCase{0x10008686, 1}, ModelCase{0x2000B686, 2},
                                           ModelCase{0x10008687, 0}, ModelCase{0x0000B685, 0}));

struct FaultCase {
    const char* name;
    BootFault::Kind kind;
    uint8_t on_type;
    E_ST_ORBBLP reported; // the step that reports the failure through the callback, or NONE
    int max_ms;           // the run must end within this (test clock)
};

class BlFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BlFaults, EndTheRunBackAtNormalSpeedWithTheModuleReset) {
    const auto& c = GetParam();
    ORBSYS::ManualClock clock;
    SimLink link;
    link.dev.fault.kind = c.kind;
    link.dev.fault.on_type = c.on_type;
    OrbProg prog(&link);
    CallbackLog log;
    log.attach(prog);
    ASSERT_TRUE(prog.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO));
    int ms = bltest::pump(prog, link, clock);
    ASSERT_GE(ms, 0);
    EXPECT_LE(ms, c.max_ms);
    EXPECT_EQ(prog.state, E_ST_ORBBLP::FINISH_ERROR);
    EXPECT_FALSE(prog.busy);
    EXPECT_EQ(link.baud, 115200);
    EXPECT_GE(link.resets, 1);
    bool reported =
        !log.entries.empty() && log.entries.back().phase == 1 && log.entries.back().result == ORB_APIRET_FAIL;
    EXPECT_EQ(reported, c.reported != E_ST_ORBBLP::NONE);
    if (reported) {
        EXPECT_EQ(log.entries.back().state, c.reported);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlFaults,
    ::testing::Values(
        // link-level failures end the run at once, without a callback
        FaultCase{"length0", BootFault::LENGTH0, 0x25, E_ST_ORBBLP::NONE, 200},
        FaultCase{"length1", BootFault::LENGTH1, 0x32, E_ST_ORBBLP::NONE, 200},
        FaultCase{"checksum", BootFault::BAD_CHECKSUM, 0x2C, E_ST_ORBBLP::NONE, 200},
        FaultCase{"type", BootFault::WRONG_TYPE, 0x1F, E_ST_ORBBLP::NONE, 200},
        // no answer: after the one-second time-out
        FaultCase{"noreply", BootFault::NO_REPLY, 0x25, E_ST_ORBBLP::NONE, 1250},
        // a response that fails its step's test is reported by that step
        FaultCase{"status_identify", BootFault::BAD_STATUS, 0x25, E_ST_ORBBLP::IDENTIFY_FLASH, 200},
        FaultCase{"status_select", BootFault::BAD_STATUS, 0x2C, E_ST_ORBBLP::SELECT_FLASH, 200},
        FaultCase{"status_mac", BootFault::BAD_STATUS, 0x1F, E_ST_ORBBLP::READ_MAC_CUSTOM, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlProg, NoReplyFailsAfterTheTimeOutNotBefore) {
    ORBSYS::ManualClock clock;
    SimLink link;
    link.dev.fault.kind = BootFault::NO_REPLY;
    link.dev.fault.on_type = 0x32;
    OrbProg prog(&link);
    ASSERT_TRUE(prog.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO));
    int ms = bltest::pump(prog, link, clock);
    // the CONNECT step pauses 100 ms; the chip id request then waits 1000 ms and one tick
    EXPECT_GE(ms, 1001);
    EXPECT_LE(ms, 1001 + 120);
    EXPECT_EQ(prog.state, E_ST_ORBBLP::FINISH_ERROR);
}

TEST(BlProg, ConnectAcceptsAnyStatusAndChipIdAnyStatus) {
    ORBSYS::ManualClock clock;
    SimLink link;
    link.dev.fault.kind = BootFault::BAD_STATUS;
    link.dev.fault.on_type = 0x27;
    OrbProg prog(&link);
    ASSERT_TRUE(prog.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO));
    ASSERT_GE(bltest::pump(prog, link, clock), 0);
    EXPECT_EQ(prog.state, E_ST_ORBBLP::FINISH);
    EXPECT_EQ(link.baud_changes.front(), 500000);
}

TEST(BlProg, WithoutALinkOrAListTheRunCannotStart) {
    OrbProg lonely;
    EXPECT_FALSE(lonely.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO));
    EXPECT_EQ(lonely.state, E_ST_ORBBLP::FINISH_ERROR);

    ORBSYS::ManualClock clock;
    SimLink link;
    OrbProg prog(&link);
    EXPECT_EQ(prog.next_state(), int(E_ST_ORBBLP::FINISH_ERROR)); // no list set
    EXPECT_FALSE(prog.begin(nullptr));
    EXPECT_EQ(link.connects, 0);

    const E_ST_ORBBLP empty[] = {E_ST_ORBBLP::NONE};
    EXPECT_TRUE(prog.begin(empty));
    EXPECT_EQ(prog.state, E_ST_ORBBLP::FINISH);
    EXPECT_FALSE(prog.busy); // the fast timer must not keep running for nothing
}

TEST(BlProg, WritingWithoutBlocksIsRefusedBeforeTheModuleIsTouched) {
    ORBSYS::ManualClock clock;
    SimLink link;
    OrbProg prog(&link);
    prog.block_count = 0; // a file of 1 to 4 bytes
    EXPECT_FALSE(prog.begin(OrbProg::BL_PROTOCOL_ERASE_AND_WRITE));
    EXPECT_EQ(prog.state, E_ST_ORBBLP::FINISH_ERROR);
    EXPECT_FALSE(prog.busy);
    EXPECT_EQ(link.connects, 0);
    EXPECT_EQ(link.dev.requests, 0u);
}

TEST(BlProg, ProgressReachesExactlyFullOnTheLastBlock) {
    OrbProg p;
    p.block_count = 1;
    EXPECT_EQ(p.progress(1), 1024u);
    p.block_count = 3;
    EXPECT_EQ(p.progress(1), (1024u + 512) / 3);
    EXPECT_EQ(p.progress(3), 1024u);
    p.block_count = 0;
    EXPECT_EQ(p.progress(0), 0u);
}

} // namespace

namespace {

TEST(BlAbort, AnAbandonedRunEndsResetAndNotBusy) {
    ORBSYS::ManualClock clock;
    SimLink link;
    OrbProg prog(&link);
    ASSERT_TRUE(prog.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO));
    ASSERT_TRUE(prog.busy);
    prog.abort();
    EXPECT_FALSE(prog.busy);
    EXPECT_EQ(prog.state, E_ST_ORBBLP::FINISH_ERROR);
    EXPECT_EQ(prog.state_list, nullptr);
    EXPECT_EQ(link.resets, 1);
    EXPECT_EQ(link.baud, 115200);
    // a late answer of the abandoned run changes nothing
    while (!link.wire.empty()) {
        int c = link.wire.front();
        link.wire.pop_front();
        prog.process_input(c);
    }
    EXPECT_FALSE(prog.busy);
    EXPECT_EQ(prog.state, E_ST_ORBBLP::FINISH_ERROR);
}

} // namespace
