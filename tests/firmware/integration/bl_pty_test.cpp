// orb_prog over Serial2 and a real pseudo-terminal against the simulated module, which
// paces its replies to the speed set on the line.
#include "bl_pty.h"
#include "tests/firmware/bl_image.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using bltest::SimOnPty;
using ORB::E_ST_ORBBLP;
using ORB::orb_prog;
using ORB::OrbProg;

class BlPty : public ::testing::Test {
  protected:
    void SetUp() override {
        orb_prog.protocol->set_modctl_enabled(false); // a pseudo-terminal has no module lines
        orb_prog.cb_func = nullptr;
    }
    void TearDown() override {
        orb_prog.protocol->reset_module();
        Serial2.close();
    }
    std::unique_ptr<SimOnPty> start(ORBSIM::SimConfig cfg) {
        auto s = std::make_unique<SimOnPty>(cfg);
        EXPECT_EQ(s->error, "");
        EXPECT_TRUE(bltest::open_serial2(s->path()));
        return s;
    }
    static ORBSIM::SimConfig boot_cfg(uint32_t chip_id = 0x10008686) {
        ORBSIM::SimConfig c;
        c.start = ORBSIM::SimConfig::Start::BOOT;
        c.chip_id = chip_id;
        c.app.kinds.clear();
        return c;
    }
};

struct ModelCase {
    uint32_t chip_id;
    int model;
};

class BlPtyModels : public BlPty, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(BlPtyModels, ModuleInformation) {
    auto sim = start(boot_cfg(GetParam().chip_id));
    ASSERT_TRUE(orb_prog.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO));
    ASSERT_GE(bltest::drive(orb_prog, 3000), 0);
    EXPECT_EQ(orb_prog.state, E_ST_ORBBLP::FINISH);
    EXPECT_EQ(orb_prog.model, GetParam().model);
    EXPECT_EQ(orb_prog.chip_id, GetParam().chip_id);
    ORBSIM::SimConfig def;
    EXPECT_EQ(0, std::memcmp(orb_prog.mac, def.mac, 8));
    EXPECT_EQ(orb_prog.serial_id, 0x81234567u);
    // the module was really spoken to at 500000 baud after CONNECT
    EXPECT_EQ(sim->sim().boot().baud, 500000);
}

INSTANTIATE_TEST_SUITE_P(Models, BlPtyModels,
                         ::testing::Values(ModelCase{0x10008686, 1}, ModelCase{0x1000B686, 2},
                                           ModelCase{0x10001234, 0}));

struct FaultCase {
    const char* name;
    const char* fault;
    int min_ms, max_ms;
};

class BlPtyFaults : public BlPty, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(BlPtyFaults, FailTheRunAndReturnTheLineToNormalSpeed) {
    auto cfg = boot_cfg();
    ASSERT_TRUE(ORBSIM::BootFault::parse(GetParam().fault, cfg.fault));
    auto sim = start(cfg);
    ASSERT_TRUE(orb_prog.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO));
    int ms = bltest::drive(orb_prog, 3000);
    EXPECT_GE(ms, GetParam().min_ms);
    EXPECT_LE(ms, GetParam().max_ms);
    EXPECT_EQ(orb_prog.state, E_ST_ORBBLP::FINISH_ERROR);
    EXPECT_FALSE(orb_prog.busy);
    // error_state() has set the port back to 115200, which the module side sees
    sim->halt();
    EXPECT_EQ(sim->sim().mode(), ORBSIM::ModuleSim::Mode::APP);
}

// The failing reply comes after CONNECT (100 ms of pauses); the time-out adds a second.
INSTANTIATE_TEST_SUITE_P(Cases, BlPtyFaults,
                         ::testing::Values(FaultCase{"noreply", "no-reply:32", 1080, 1500},
                                           FaultCase{"length0", "length0:25", 0, 400},
                                           FaultCase{"length1", "length1:2c", 0, 400},
                                           FaultCase{"checksum", "bad-checksum:32", 0, 400},
                                           FaultCase{"type", "wrong-type:1f", 0, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlPty, BeginWithAClosedPortStartsAndFailsAfterTheTimeOut) {
    Serial2.close();
    ASSERT_TRUE(orb_prog.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO));
    EXPECT_TRUE(orb_prog.busy);
    int ms = bltest::drive(orb_prog, 3000);
    EXPECT_GE(ms, 950);
    EXPECT_LE(ms, 1500);
    EXPECT_EQ(orb_prog.state, E_ST_ORBBLP::FINISH_ERROR);
}

TEST_F(BlPty, ApplicationTrafficBeforeTheRunIsIgnored) {
    ORBSIM::SimConfig cfg; // starts in its application, sending every 5 ms
    cfg.app.interval_ms = 5;
    auto sim = start(cfg);
    // The screen feeds whatever arrives while no run is set up.
    for (int i = 0; i < 50; ++i) {
        ORB::serial_poll_into(Serial2, the_uart_queue);
        EXPECT_FALSE(orb_prog.process_queue(the_uart_queue));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(orb_prog.begin(OrbProg::BL_PROTOCOL_GET_MODULE_INFO));
    ASSERT_GE(bltest::drive(orb_prog, 3000), 0);
    EXPECT_EQ(orb_prog.state, E_ST_ORBBLP::FINISH);
    EXPECT_EQ(orb_prog.model, 1);
    // the workbench's reset returns the module to its application (once the simulator's
    // thread has had its turn, which a busy machine may hold up)
    orb_prog.protocol->reset_module();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (sim->sim().mode() != ORBSIM::ModuleSim::Mode::APP && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(sim->sim().mode(), ORBSIM::ModuleSim::Mode::APP);
}

class BlPtyWrite : public BlPty, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(BlPtyWrite, EraseWriteVerifyLeavesTheImageInFlash) {
    orbtest::TempDir dir;
    auto bytes = bltest::image_bytes(GetParam());
    auto file = bltest::open_image(dir, bytes);
    ASSERT_TRUE(file);
    auto sim = start(boot_cfg());
    ASSERT_TRUE(orb_prog.set_file(file));
    ASSERT_TRUE(orb_prog.begin(OrbProg::BL_PROTOCOL_ERASE_AND_WRITE));
    ASSERT_GE(bltest::drive(orb_prog, 10000), 0);
    EXPECT_EQ(orb_prog.state, E_ST_ORBBLP::FINISH);
    sim->halt();
    EXPECT_TRUE(bltest::flash_holds(sim->sim().boot().flash, bytes));
}

// 4 + 128 k bytes (k + 1 blocks, the last one empty) and an odd size
INSTANTIATE_TEST_SUITE_P(Sizes, BlPtyWrite, ::testing::Values(4 + 128 * 8, 4 + 128 * 3 + 50));

TEST_F(BlPty, PacedRunTakesAtLeastItsWireTime) {
    orbtest::TempDir dir;
    auto file = bltest::open_image(dir, bltest::image_bytes(4 + 128 * 40 - 1)); // 40 blocks
    auto sim = start(boot_cfg());
    ASSERT_TRUE(orb_prog.set_file(file));
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(orb_prog.begin(OrbProg::BL_PROTOCOL_ERASE_AND_WRITE));
    ASSERT_GE(bltest::drive(orb_prog, 5000), 0);
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(orb_prog.state, E_ST_ORBBLP::FINISH);
    // 40 x (135 + 4 + 8 + 132) bytes at 500000 baud, 8 bytes at 38400, the two 50 ms pauses
    double wire = 40 * 279 * 10 * 1000.0 / 500000 + 8 * 10 * 1000.0 / 38400 + 100;
    EXPECT_GE(ms, wire);
}

TEST_F(BlPty, RequestAtTheWrongLineSpeedIsNotAnswered) {
    auto sim = start(boot_cfg());
    const uint8_t connect[] = {0x03, 0x27, 0x02, 0x03 ^ 0x27 ^ 0x02};
    // Bytes that came within `ms` (the answer is 4 bytes; a busy machine may delay it).
    auto answer = [](int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int n = 0;
        while (n < 4 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ORB::serial_poll_into(Serial2, the_uart_queue);
            n += the_uart_queue.size();
            the_uart_queue.clear();
        }
        return n;
    };
    Serial2.write(connect, 4); // still at 115200: a real boot loader sees garbage
    EXPECT_EQ(answer(100), 0);
    Serial2.set_baudrate(38400);
    Serial2.write(connect, 4);
    EXPECT_EQ(answer(3000), 4);
}

TEST_F(BlPty, VerifyMismatchFailsTheRun) {
    orbtest::TempDir dir;
    auto file = bltest::open_image(dir, bltest::image_bytes(4 + 128 * 6));
    auto cfg = boot_cfg();
    ASSERT_TRUE(ORBSIM::BootFault::parse("corrupt-verify:0b:4", cfg.fault));
    auto sim = start(cfg);
    ASSERT_TRUE(orb_prog.set_file(file));
    ASSERT_TRUE(orb_prog.begin(OrbProg::BL_PROTOCOL_ERASE_AND_WRITE));
    ASSERT_GE(bltest::drive(orb_prog, 3000), 0);
    EXPECT_EQ(orb_prog.state, E_ST_ORBBLP::FINISH_ERROR);
    EXPECT_EQ(orb_prog.block_index, 4);
    sim->halt();
    EXPECT_EQ(sim->sim().mode(), ORBSIM::ModuleSim::Mode::APP); // line back at 115200
}

} // namespace
