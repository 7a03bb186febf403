/*
 * Drives the serial command parsers one byte at a time through feed, which keeps only the result
 * of the last byte. The result codes checked are 0x80 for a complete message, 0x81 for a framing
 * error, 0x82 for a checksum mismatch, 0x00 when idle and 0x02 in the middle of a message. The
 * ASCII tables cover terminators, stray digits, overflow, split input and time-outs. The binary
 * table covers headers, one- and two-byte lengths and XOR checksums. Writer tests parse
 * ascii_frame, s_vOutput and binary_frame output back, and Plus3 checks the timed three-'+'
 * sequence against a ManualClock.
 */
#include "protocol/sercmd_ascii.h"
#include "protocol/sercmd_binary.h"
#include "util/systime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ORBSERCMD;

namespace {
// Feeds every byte; returns the result after the last one.
uint8_t feed(IParser& p, const std::string& s) {
    uint8_t r = 0;
    for (unsigned char c : s)
        r = p._u8Parse(c);
    return r;
}

std::vector<uint8_t> payload_of(const IParser& p) {
    return std::vector<uint8_t>(p.get_buf().begin(), p.get_buf().end());
}

std::string bytes(std::initializer_list<int> l) {
    std::string s;
    for (int b : l)
        s.push_back(char(b));
    return s;
}
} // namespace

struct AsciiCase {
    const char* input;
    uint8_t result;
    std::vector<uint8_t> payload; // checked when the result is 0x80
};

TEST(AsciiParser, Framing) {
    // In the first case 0x01 + 0x02 + 0xFD wraps to 0x00, so payload plus checksum must sum to
    // zero; FE misses by one and gives 0x82. An X right after a full byte pair ends the message
    // without a checksum.
    const AsciiCase cases[] = {
        {":0102FD\r", 0x80, {0x01, 0x02}},
        {":0102FD\n", 0x80, {0x01, 0x02}},
        {":0102FE\r", 0x82, {}},
        {":01X", 0x80, {0x01}},
        {":0X", 0x02, {}}, // X at an odd position is ignored
        {":0X1FFX", 0x80, {0x01, 0xFF}},
        {":01\r", 0x81, {}},    // only one byte: no room for a checksum
        {":0102F\r", 0x81, {}}, // odd digit count
        {":\r", 0x81, {}},
        {":0a", 0x00, {}},          // lower case is not a digit
        {":01:0102FD\r", 0x00, {}}, // a ":" inside a message only returns to idle
        {":01::0102FD\r", 0x80, {0x01, 0x02}},
        {"noise:00\r", 0x81, {}}, // a lone zero byte is one byte, too short
        {":0000\r", 0x80, {0x00}},
    };
    for (const auto& c : cases) {
        // A fresh parser per case keeps state from carrying over between inputs.
        AsciiParser p(256);
        EXPECT_EQ(feed(p, c.input), c.result) << c.input;
        if (c.result == 0x80) {
            EXPECT_EQ(payload_of(p), c.payload) << c.input;
        }
    }
}

TEST(AsciiParser, ChecksumErrorReportsTheRightChecksum) {
    AsciiParser p;
    ASSERT_EQ(feed(p, ":0102FE\r"), 0x82);
    // get_checksum reports the value that would have matched (0xFD), not the received FE.
    EXPECT_EQ(p.get_checksum(), 0xFD);
}

TEST(AsciiParser, RestartsOnStartRightAfterAResult) {
    AsciiParser p;
    // A ':' right after a result starts a new message with no reset in between.
    EXPECT_EQ(feed(p, ":01\r"), 0x81);
    EXPECT_EQ(feed(p, ":0102FD\r"), 0x80);
    EXPECT_EQ(feed(p, "\n"), 0x00); // LF after the CR ends nothing
    EXPECT_EQ(feed(p, ":0304F9\r"), 0x80);
    EXPECT_EQ(payload_of(p), (std::vector<uint8_t>{0x03, 0x04}));
}

TEST(AsciiParser, PayloadOverflowAtByte257) {
    AsciiParser p(256);
    // 512 'A' digits fill exactly 256 bytes and the parser still waits for more; the first digit
    // of byte 257 gives 0x81.
    std::string msg = ":" + std::string(256 * 2, 'A');
    EXPECT_EQ(feed(p, msg), 0x02);
    EXPECT_EQ(p.get_buf().size(), 256u);
    EXPECT_EQ(p._u8Parse('A'), 0x81);
}

TEST(AsciiParser, SplitAnywhereGivesTheSameResult) {
    // The message carries 48 hex digits, which are 23 payload bytes plus the checksum pair. The LF
    // is left out of the second feed so the parser ends complete; when cut equals the size, the
    // first feed has already consumed the LF, so completion is not checked.
    const std::string msg = ":7881150175810000380026C9000C04220000FFFFFFFFFFA7\r\n";
    for (size_t cut = 0; cut <= msg.size(); ++cut) {
        AsciiParser p;
        feed(p, msg.substr(0, cut));
        feed(p, msg.substr(cut, msg.size() - cut - 1));
        if (cut < msg.size()) {
            ASSERT_TRUE(p.is_complete()) << cut;
            ASSERT_EQ(p.get_buf().size(), 23u);
        }
    }
}

TEST(AsciiParser, TimeOutDropsAStalledMessage) {
    // While clock lives, advancing it moves the time the parser sees. With a 100 ms limit, a gap
    // of exactly 100 ms keeps the message and 101 ms drops it.
    ORBSYS::ManualClock clock(5000);
    AsciiParser p(256, 100);
    feed(p, ":0102");
    clock.advance(100);
    EXPECT_EQ(feed(p, "FD\r"), 0x80); // exactly the time-out still counts
    feed(p, ":0102");
    clock.advance(101);
    EXPECT_EQ(feed(p, "FD"), 0x00); // expired: the digits fall on an idle parser
    EXPECT_EQ(feed(p, ":0102FD\r"), 0x80);
}

TEST(AsciiParser, AttachedBufferBoundsThePayload) {
    // The attached store also holds the checksum byte, so ":010203" fills it and the next digit
    // gives 0x81.
    uint8_t store[3]; // two payload bytes and the checksum byte
    PayloadBuf buf(store, 3);
    AsciiParser p(buf);
    EXPECT_EQ(feed(p, ":0102FD\r"), 0x80);
    EXPECT_EQ(feed(p, ":010203"), 0x02);
    EXPECT_EQ(feed(p, "0"), 0x81);
}

TEST(AsciiWriter, Frames) {
    const uint8_t one_two[] = {0x01, 0x02};
    // AB + CD + EF + 99 is 0x300, which wraps to zero as the checksum rule requires; an empty
    // frame carries only the 00 checksum.
    EXPECT_EQ(ascii_frame(one_two, 2), ":0102FD\r\n");
    EXPECT_EQ(ascii_frame(nullptr, 0), ":00\r\n");
    const uint8_t high[] = {0xAB, 0xCD, 0xEF};
    EXPECT_EQ(ascii_frame(high, 3), ":ABCDEF99\r\n");

    PayloadBuf in;
    // All 255 bytes must survive s_vOutput and parsing; the final 0x00 is the parser's reply to
    // the trailing LF.
    for (int i = 0; i < 255; ++i)
        in.push_back(uint8_t(i * 7));
    PayloadBuf out;
    AsciiParser::s_vOutput(in, out);
    AsciiParser p;
    uint8_t r = 0;
    for (uint8_t c : out)
        r = p._u8Parse(c);
    EXPECT_EQ(r, 0x00); // the LF after completion
    EXPECT_EQ(p.get_buf().size(), 255u);
}

struct BinaryCase {
    std::string input;
    uint8_t result;
    std::vector<uint8_t> payload;
};

TEST(BinaryParser, Framing) {
    // The checksum is the XOR of the payload, e.g. 0x11 ^ 0x22 ^ 0x33 = 0x00. A length byte with
    // 0x80 set starts a two-byte length, so 0x80 0x02 means 2. A zero length or a second header
    // byte other than 0x5A gives 0x81, and bytes before 0xA5 are skipped.
    const BinaryCase cases[] = {
        {bytes({0xA5, 0x5A, 0x03, 0x11, 0x22, 0x33, 0x00}), 0x80, {0x11, 0x22, 0x33}},
        {bytes({0xA5, 0x5A, 0x80, 0x02, 0x11, 0x22, 0x33}), 0x80, {0x11, 0x22}},
        {bytes({0xA5, 0x5A, 0x03, 0x11, 0x22, 0x33, 0x01}), 0x82, {}},
        {bytes({0xA5, 0x5A, 0x80, 0x00}), 0x81, {}},
        {bytes({0xA5, 0x5A, 0x00}), 0x81, {}},
        {bytes({0xA5, 0x00}), 0x81, {}},
        {bytes({0xA5, 0x5A, 0x81, 0x01}), 0x81, {}}, // 257 > capacity
        {bytes({0x04, 0x11, 0xA5, 0x5A, 0x01, 0x7F, 0x7F}), 0x80, {0x7F}},
        {bytes({0xA5, 0x5A, 0x00, 0xA5, 0x5A, 0x01, 0x42, 0x42}), 0x80, {0x42}}, // restart after error
    };
    for (const auto& c : cases) {
        BinaryParser p(256);
        EXPECT_EQ(feed(p, c.input), c.result);
        if (c.result == 0x80) {
            EXPECT_EQ(payload_of(p), c.payload);
        }
    }
}

TEST(BinaryParser, LongestLengthFitsTheCapacity) {
    // A 300-byte capacity must accept a 300-byte payload.
    BinaryParser p(300);
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    EXPECT_EQ(feed(p, binary_frame(data.data(), data.size())), 0x00); // end byte after 0x80 is ignored
    EXPECT_EQ(payload_of(p), data);
}

TEST(BinaryWriter, Frames) {
    // The writer always uses the two-byte length form, then the XOR checksum, then the end byte
    // 0x04.
    const uint8_t x[] = {0x11, 0x22, 0x33};
    EXPECT_EQ(binary_frame(x, 3), bytes({0xA5, 0x5A, 0x80, 0x03, 0x11, 0x22, 0x33, 0x00, 0x04}));
}

// Each step advances the clock, then feeds one byte. Gaps of 201 and 999 ms are accepted, while
// 100 and 1000 ms give 0x81. The first full sequence gives 0x91 and the next 0x90, and an 'a'
// while idle gives 0.
TEST(Plus3, Timing) {
    ORBSYS::ManualClock clock(10000);
    ORBSERCMD_Plus3_Context ctx;
    struct Step {
        uint32_t wait_ms;
        uint8_t byte;
        uint8_t result;
    };
    const Step steps[] = {
        {0, '+', 1},    {500, '+', 2},     {500, '+', 0x91}, // on
        {2000, '+', 1}, {500, '+', 2},     {500, '+', 0x90}, // off
        {2000, '+', 1}, {100, '+', 0x81},                    // too quick
        {0, '+', 1},    {1000, '+', 0x81},                   // too slow
        {0, '+', 1},    {201, 'a', 0x81},                    // other byte
        {0, 'a', 0},    {0, '+', 1},       {201, '+', 2},    {999, '+', 0x91},
    };
    for (const auto& s : steps) {
        clock.advance(s.wait_ms);
        EXPECT_EQ(ORBSERCMD_Plus3_u8Parse(ctx, s.byte), s.result);
    }
}
