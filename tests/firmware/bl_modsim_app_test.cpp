// The simulated module's application traffic decodes with the workbench's own parser and
// packet decoders, and its boot loader frame scanner finds requests among other bytes.
#include "protocol/fmt.h"
#include "protocol/fmt_pod.h"
#include "protocol/sercmd_ascii.h"
#include "tools/modsim/appsim.h"
#include "tools/modsim/bootsim.h"
#include "util/systime.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using ORBSIM::AppSim;

// Runs `kind` for ten messages and returns the decoded packets.
std::vector<std::shared_ptr<ORBFMT::OrbPacket>> messages_of(const std::string& kind) {
    ORBSYS::ManualClock clock(1000); // a decoded packet carries a non-zero tick
    ORBSIM::AppConfig cfg;
    cfg.kinds = {kind};
    cfg.interval_ms = 10;
    AppSim app(cfg);
    ORBSERCMD::AsciiParser parser(256);
    std::vector<std::shared_ptr<ORBFMT::OrbPacket>> out;
    auto t = AppSim::Clock::now();
    for (int i = 0; i < 10; ++i) {
        t += std::chrono::milliseconds(10);
        for (auto& line : app.due(t)) {
            int complete = 0;
            for (char ch : line)
                if (parser._u8Parse(uint8_t(ch)) == 0x80) {
                    ++complete;
                    auto& pl = parser.get_buf();
                    out.push_back(ORBFMT::newOrbPacket(pl.data(), uint16_t(pl.size())));
                }
            EXPECT_EQ(complete, 1) << line;
        }
    }
    return out;
}

struct KindCase {
    const char* kind;
    ORBFMT::E_PKT pkt;
    int pcb; // sensor board kind, 0 for the application packets
};

class BlSimMessages : public ::testing::TestWithParam<KindCase> {};

TEST_P(BlSimMessages, DecodeAsTheirKindWithGoodChecksums) {
    auto pkts = messages_of(GetParam().kind);
    ASSERT_EQ(pkts.size(), 10u);
    for (auto& p : pkts) {
        ASSERT_TRUE(p);
        EXPECT_EQ(p->get_type(), GetParam().pkt);
        EXPECT_NE(p->get_tick(), 0u) << "rejected by its decoder";
        if (GetParam().pcb) {
            auto& pod = static_cast<ORBFMT::OrbPacketPod&>(*p);
            EXPECT_EQ(pod.u8pcb, GetParam().pcb);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BlSimMessages,
    ::testing::Values(KindCase{"std", ORBFMT::PKT_ORBWAVE, 0}, KindCase{"dio", ORBFMT::PKT_APPPORTS, 0},
                      KindCase{"bridge", ORBFMT::PKT_APPWIRE, 0}, KindCase{"mag", ORBFMT::PKT_POD, 1},
                      KindCase{"amb", ORBFMT::PKT_POD, 2}, KindCase{"mot", ORBFMT::PKT_POD, 3},
                      KindCase{"kip", ORBFMT::PKT_POD, 5}, KindCase{"lumo", ORBFMT::PKT_POD, 6}),
    [](const auto& info) { return std::string(info.param.kind); });

TEST(BlSimMessages, SensorValuesAreCompleteAndPlausible) {
    for (auto& p : messages_of("amb")) {
        ORBFMT::PodAmb amb;
        static_cast<ORBFMT::OrbPacketPod&>(*p) >> amb;
        EXPECT_TRUE(amb.complete());
        EXPECT_GT(amb.i16temp, 1000); // 10 to 30 degrees
        EXPECT_LT(amb.i16temp, 3000);
    }
    int events = 0;
    for (auto& p : messages_of("kip")) {
        auto& pod = static_cast<ORBFMT::OrbPacketPod&>(*p);
        ORBFMT::OrbKIP kip;
        pod >> kip;
        EXPECT_EQ(kip.u8samples, 10);
        EXPECT_NEAR(kip.z[0], 1000, 25); // 1 g
        events += pod.b_has_event ? 1 : 0;
    }
    EXPECT_GT(events, 0);
    for (auto& p : messages_of("mot")) {
        ORBFMT::PodMot mot;
        static_cast<ORBFMT::OrbPacketPod&>(*p) >> mot;
        EXPECT_EQ(mot.u8samples, 16);
    }
}

TEST(BlSimMessages, EachKindKeepsItsOwnRate) {
    ORBSIM::AppConfig cfg;
    cfg.kinds = {"std@100", "kip@25"};
    cfg.interval_ms = 1000;
    AppSim app(cfg);
    int std_n = 0, kip_n = 0;
    auto t = AppSim::Clock::now();
    for (int ms = 0; ms < 1000; ++ms) {
        t += std::chrono::milliseconds(1);
        for (auto& line : app.due(t))
            (line.size() > 80 ? kip_n : std_n)++;
    }
    EXPECT_NEAR(std_n, 10, 1);
    EXPECT_NEAR(kip_n, 40, 1);
    EXPECT_TRUE(AppSim::valid_kind("kip@100"));
    EXPECT_FALSE(AppSim::valid_kind("kip@"));
    EXPECT_FALSE(AppSim::valid_kind("kip@-5"));
    EXPECT_FALSE(AppSim::valid_kind("radio"));
}

TEST(BlSimMessages, OutputCommandIsAnsweredWithTheNewPortState) {
    ORBSYS::ManualClock clock(1000);
    ORBSIM::AppConfig cfg;
    cfg.kinds.clear();
    AppSim app(cfg);
    // 0x80 command: outputs 1 and 3 on, all four selected
    std::string reply;
    const uint8_t cmd[] = {0x78, 0x80, 0x01, 0x05, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (char ch : ORBSERCMD::ascii_frame(cmd, sizeof cmd))
        reply += app.feed(uint8_t(ch));
    ORBSERCMD::AsciiParser parser(256);
    std::shared_ptr<ORBFMT::OrbPacket> p;
    for (char ch : reply)
        if (parser._u8Parse(uint8_t(ch)) == 0x80)
            p = ORBFMT::newOrbPacket(parser.get_buf().data(), uint16_t(parser.get_buf().size()));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->get_type(), ORBFMT::PKT_ORBWAVE);
    auto& st = static_cast<ORBFMT::OrbPacketOrbwave&>(*p);
    EXPECT_EQ(st.u8DI_state, 0x05);
    EXPECT_EQ(st.u8DI_changed, 0x05);
}

TEST(BlSimScanner, FindsARequestBehindOtherTraffic) {
    ORBSIM::FrameScanner sc;
    // ASCII traffic, a lone length byte, then CONNECT (0x27, payload 0x02)
    std::vector<uint8_t> bytes = {':', '7', '8', '\r', '\n', 0x05, 0x03, 0x27, 0x02, 0x03 ^ 0x27 ^ 0x02};
    size_t found_at = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (sc.push(bytes[i], false)) found_at = i;
    EXPECT_EQ(found_at, bytes.size() - 1);
    EXPECT_EQ(sc.frame(), (std::vector<uint8_t>{0x03, 0x27, 0x02, 0x03 ^ 0x27 ^ 0x02}));
    // a frame with a bad checksum or an unknown type is not a request
    for (uint8_t b : {0x03, 0x27, 0x02, 0x00, 0x03, 0x55, 0x02, 0x03 ^ 0x55 ^ 0x02})
        EXPECT_FALSE(sc.push(b, false));
}

TEST(BlSimScanner, RunningBootLoaderTakesFramesOneAfterTheOther) {
    // A write request whose data holds a well-formed smaller frame (length 3, type 0x27):
    // only the whole request may come out.
    std::vector<uint8_t> req = {0x0C, 0x09, 0x00, 0x00, 0x00, 0x00, 0x03, 0x27, 0x02, 0x03 ^ 0x27 ^ 0x02,
                                0x11, 0x22};
    uint8_t x = 0;
    for (auto b : req)
        x ^= b;
    req.push_back(x);
    ORBSIM::FrameScanner sc;
    for (size_t i = 0; i + 1 < req.size(); ++i)
        ASSERT_FALSE(sc.push(req[i], true)) << i;
    ASSERT_TRUE(sc.push(req.back(), true));
    EXPECT_EQ(sc.frame(), req);
    // a frame with a bad checksum is dropped whole; the next one is found
    for (uint8_t b : {0x02, 0x25, 0x00})
        EXPECT_FALSE(sc.push(b, true));
    for (uint8_t b : {0x02, 0x25})
        EXPECT_FALSE(sc.push(b, true));
    EXPECT_TRUE(sc.push(0x02 ^ 0x25, true));
}

} // namespace
