// Boot loader frames: building a request and judging the bytes of a response.
#include "firmware/firmprog.h"
#include "util/systime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ORB::IOrbBlProtocol;

// Every operation succeeds and writes are recorded, so only the frame code of IOrbBlProtocol is
// tested.
class RecordingLink : public IOrbBlProtocol {
  public:
    std::vector<uint8_t> written;
    void setup() override {}
    void begin() override {}
    void set_modctl_enabled(bool) override {}
    bool get_modctl_enabled() override { return false; }
    int serial_write(const char* p, int len) override {
        written.insert(written.end(), p, p + len);
        return len;
    }
    bool connect() override { return true; }
    bool change_baud(int) override { return true; }
    bool reset_module() override { return true; }
    bool hold_reset_pin() override { return true; }
    bool setpin(bool) override { return true; }

    void send(uint8_t type, std::vector<uint8_t> payload) {
        start_request();
        for (auto b : payload)
            tx.push_back(b);
        // The expected response type is the request type plus one.
        request_body(int8_t(type), uint8_t(type + 1));
    }
};

TEST(BlLink, RequestFrameCarriesLengthTypePayloadAndXor) {
    ORBSYS::ManualClock clock(5000);
    RecordingLink link;
    link.tx.push_back(0xAA); // left over from an earlier frame: must not survive
    link.tx.push_back(0xBB);
    link.tx.push_back(0xCC);
    link.send(0x1F, {0x70, 0x15, 0x00, 0x01, 0x08, 0x00});
    // Length 0x08 counts the type, the six payload bytes and the checksum. The checksum is the XOR
    // of every byte before it, length included, which gives 0x7B. The leftover tx bytes are gone,
    // the expected type is 0x20 and the request time is the clock's 5000 ms.
    EXPECT_EQ(link.written, (std::vector<uint8_t>{0x08, 0x1F, 0x70, 0x15, 0x00, 0x01, 0x08, 0x00, 0x7B}));
    EXPECT_EQ(link.rx_status, IOrbBlProtocol::RX_WAITING);
    EXPECT_EQ(link.expected_type, 0x20);
    EXPECT_EQ(link.sent_at_ms, 5000u);
}

TEST(BlLink, RequestWithoutExpectedTypeDoesNotArmTheReceiver) {
    RecordingLink link;
    link.start_request();
    link.request_body(0x25, 0);
    // Length 2 covers the type and the checksum, and 0x02 ^ 0x25 = 0x27. An expected type of 0
    // leaves the receiver idle.
    EXPECT_EQ(link.written, (std::vector<uint8_t>{0x02, 0x25, 0x27}));
    EXPECT_EQ(link.rx_status, IOrbBlProtocol::RX_IDLE);
}

struct RxCase {
    const char* name;
    std::vector<int> bytes; // fed after a request expecting type 0x26
    uint8_t status;         // final receive status
    size_t done_at;         // index of the byte that made receive() return true; -1: never
};

class BlReceive : public ::testing::TestWithParam<RxCase> {};

// done keeps the index of the first byte for which receive returned true.
TEST_P(BlReceive, JudgesTheResponse) {
    const auto& c = GetParam();
    ORBSYS::ManualClock clock;
    RecordingLink link;
    link.send(0x25, {});
    size_t done = size_t(-1);
    for (size_t i = 0; i < c.bytes.size(); ++i)
        if (link.receive(c.bytes[i]) && done == size_t(-1)) done = i;
    EXPECT_EQ(link.rx_status, c.status);
    EXPECT_EQ(done, c.done_at);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlReceive,
    ::testing::Values(
        RxCase{"good", {0x05, 0x26, 0x00, 0xCC, 0xEE, 0x05 ^ 0x26 ^ 0xCC ^ 0xEE}, IOrbBlProtocol::RX_DONE, 5},
        // -1 between bytes only checks the clock; the frame still completes
        RxCase{"split", {0x03, -1, 0x26, -1, 0x00, 0x03 ^ 0x26}, IOrbBlProtocol::RX_DONE, 5},
        RxCase{"length0", {0x00, 0x26}, IOrbBlProtocol::RX_ERROR, 0},
        RxCase{"length1", {0x01}, IOrbBlProtocol::RX_ERROR, 0},
        RxCase{"checksum", {0x03, 0x26, 0x00, 0x00}, IOrbBlProtocol::RX_CHECKSUM_ERROR, 3},
        RxCase{"type", {0x03, 0x28, 0x00, 0x03 ^ 0x28}, IOrbBlProtocol::RX_TYPE_MISMATCH, 3},
        // bytes after the final status are dropped until the next request
        RxCase{"after", {0x03, 0x26, 0x00, 0x25, 0x00}, IOrbBlProtocol::RX_DONE, 3},
        RxCase{"incomplete", {0x05, 0x26, 0x00}, IOrbBlProtocol::RX_WAITING, size_t(-1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlLink, BytesWhileIdleAreIgnoredAndDoNotDisturbTheNextResponse) {
    ORBSYS::ManualClock clock;
    RecordingLink link;
    // Bytes arriving while no request waits are dropped and leave no partial frame behind.
    for (int c : {0x00, 0x03, 0x26, 0x3A, 0x0D})
        EXPECT_FALSE(link.receive(c));
    EXPECT_EQ(link.rx_status, IOrbBlProtocol::RX_IDLE);
    link.send(0x25, {});
    for (int c : {0x03, 0x26, 0x00})
        EXPECT_FALSE(link.receive(c));
    EXPECT_TRUE(link.receive(0x03 ^ 0x26));
    EXPECT_EQ(link.rx_status, IOrbBlProtocol::RX_DONE);
}

TEST(BlLink, TimesOutOnlyAfterMoreThanOneSecondAndAcrossTickWrap) {
    // The tick starts 256 ms before wrapping, so the time-out must be computed with unsigned
    // differences.
    ORBSYS::ManualClock clock(0xFFFFFF00u); // the tick wraps during the wait
    RecordingLink link;
    link.send(0x25, {});
    clock.advance(1000);
    // Exactly 1000 ms is not yet a time-out; 1001 ms is, but only -1 checks the clock. The
    // time-out sets RX_ERROR and returns true once.
    EXPECT_FALSE(link.receive(-1));
    EXPECT_FALSE(link.receive(-2)); // not a time-out check
    clock.advance(1);
    EXPECT_FALSE(link.receive(-2));
    EXPECT_TRUE(link.receive(-1));
    EXPECT_EQ(link.rx_status, IOrbBlProtocol::RX_ERROR);
    EXPECT_FALSE(link.receive(-1)); // reported once
}

TEST(BlLink, LongestFrameFitsTheBuffer) {
    ORBSYS::ManualClock clock;
    RecordingLink link;
    link.send(0x25, {});
    // Length 0xFF with type 0x26 gives the largest frame, 256 bytes including its length byte, and
    // rx keeps all of them.
    std::vector<uint8_t> f = {0xFF, 0x26, 0x00};
    while (f.size() < 255)
        f.push_back(uint8_t(f.size()));
    uint8_t x = 0;
    for (auto b : f)
        x ^= b;
    f.push_back(x);
    for (size_t i = 0; i + 1 < f.size(); ++i)
        ASSERT_FALSE(link.receive(f[i]));
    EXPECT_TRUE(link.receive(f.back()));
    EXPECT_EQ(link.rx_status, IOrbBlProtocol::RX_DONE);
    EXPECT_EQ(link.rx.size(), 256u);
}

} // namespace
