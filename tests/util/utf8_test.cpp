// The one UTF-8 rule: what the lenient decoder makes of good and broken input, and that it
// reads back everything the encoder writes for the cells' range.
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ORBUTILS;

namespace {

std::vector<int32_t> decode(const std::string& s) {
    Utf8Decoder d;
    std::vector<int32_t> out;
    for (char c : s)
        if (int32_t v = d.feed(uint8_t(c)); v != Utf8Decoder::NONE) out.push_back(v);
    return out;
}

TEST(Utf8, DecoderCases) {
    struct {
        const char* in;
        std::vector<int32_t> want;
    } const cases[] = {
        {"a\xC3\xA9\xE3\x81\x82", {'a', 0xE9, 0x3042}},
        {"\x80\xBF", {}},                   // stray continuation bytes
        {"\xF8\xFFq", {'q'}},               // never a lead
        {"\xF0\x9F\x98\x80z", {0xF0, 'z'}}, // a four-byte lead stands for itself
        {"\xE3\x81x\x82", {'x'}},           // plain byte ends a cut sequence
        {"\xE3\xE3\x82", {0x38C2}},         // inside a sequence top bits are not checked
        {"\xC0\x80", {0}},                  // an overlong NUL is a NUL
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.in), c.want) << c.in;
}

TEST(Utf8, DecodesWhatTheEncoderWrites) {
    Utf8Decoder d;
    for (uint32_t c = 0; c < 0x10000; ++c) {
        char b[4];
        const int n = utf8_encode(c, b);
        ASSERT_EQ(n, utf8_length(uint8_t(b[0])));
        for (int i = 0; i + 1 < n; ++i)
            ASSERT_EQ(d.feed(uint8_t(b[i])), Utf8Decoder::NONE) << c;
        ASSERT_EQ(d.feed(uint8_t(b[n - 1])), int32_t(c));
    }
}

} // namespace
