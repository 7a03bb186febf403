/*
 * Exercises SimpleBuffer and its helpers: heap growth and the fixed limit of SimpleBufferL, redim
 * and remove_endl, stream output that turns wide characters into UTF-8 and UTF-8 into wide
 * characters, comparison, stable sorting and prefix tests, and copy and move rules. The elems and
 * bytes helpers turn buffers into vectors so that whole contents compare in one expectation.
 */
#include "util/buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ORBUTILS;

namespace {

// Widens each element to uint32_t so results compare the same whatever the size of wchar_t.
std::vector<uint32_t> elems(const SimpleBuffer<wchar_t>& b) {
    std::vector<uint32_t> v;
    for (wchar_t c : b)
        v.push_back(uint32_t(c));
    return v;
}
template <typename B> std::vector<int> bytes(const B& b) {
    std::vector<int> v;
    for (auto c : b)
        v.push_back(int(c));
    return v;
}

// Heap storage starts at 64 on the first push and doubles to 128 on the 65th; the 16-element fixed
// form silently drops the 17th push.
TEST(Buffer, GrowthAndAttachedLimit) {
    SimpleBuffer<uint8_t> g;
    EXPECT_EQ(g.capacity(), 0u);
    g.push_back(1);
    EXPECT_EQ(g.capacity(), 64u);
    for (int i = 0; i < 64; ++i)
        g.push_back(uint8_t(i));
    EXPECT_EQ(g.capacity(), 128u);
    EXPECT_EQ(g.size(), 65u);
    EXPECT_EQ(g[64], 63); // content survives the regrowth

    SimpleBufferL<uint8_t, 16> f;
    for (int i = 0; i < 17; ++i)
        f.push_back(uint8_t(i));
    EXPECT_EQ(f.size(), 16u);
    EXPECT_EQ(f.capacity(), 16u);
    EXPECT_EQ(f[15], 15);
    f.reserve(100); // attached storage never grows
    EXPECT_EQ(f.capacity(), 16u);
}

TEST(Buffer, RedimAndRemoveEndl) {
    SimpleBuffer<uint8_t> b(8);
    b = reinterpret_cast<const uint8_t*>("abc");
    // For a buffer built with 8, redim(9) fails and keeps the size at 3; redim(5) then extends it
    // with zero bytes.
    EXPECT_FALSE(b.redim(9));
    EXPECT_EQ(b.size(), 3u);
    EXPECT_TRUE(b.redim(5));
    EXPECT_EQ(bytes(b), (std::vector<int>{'a', 'b', 'c', 0, 0}));
    EXPECT_TRUE(b.redim(0));
    EXPECT_EQ(b.size(), 0u);

    // At most two trailing CR or LF characters are removed, in either order, so x\n\n\n keeps one
    // line feed.
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"x\r\n", "x"}, {"x\n\n\n", "x\n"}, {"x\n\r", "x"}, {"x", "x"}, {"\r", ""}, {"", ""}};
    for (const auto& c : cases) {
        SimpleBuffer<uint8_t> t;
        t = reinterpret_cast<const uint8_t*>(c.in);
        remove_endl(t);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.c_str())), c.out);
        std::string s = c.in;
        remove_endl(s);
        EXPECT_EQ(s, c.out);
    }
}

TEST(Buffer, WriteWideAsUtf8) {
    SimpleBuffer<uint8_t> b;
    ORB::IStreamOut& s = b;
    // U+3042 becomes E3 81 82 and U+00E9 becomes C3 A9, while the plain char 0xFF is stored as it
    // is.
    s << L'\u3042' << L'\u00E9' << L'A' << '\xFF';
    EXPECT_EQ(bytes(b), (std::vector<int>{0xE3, 0x81, 0x82, 0xC3, 0xA9, 0x41, 0xFF}));

    SimpleBuffer<wchar_t> w;
    ORB::IStreamOut& ws = w;
    ws << L'\u3042' << '\xE9'; // a byte becomes its own value, undecoded
    EXPECT_EQ(elems(w), (std::vector<uint32_t>{0x3042, 0xE9}));
}

// A four-byte lead stays as its own value 0xF0 and its continuations are dropped; F8 and FF are
// dropped outright.
TEST(Buffer, Utf8IntoWide) {
    struct {
        const char* in;
        std::vector<uint32_t> want;
    } cases[] = {
        {"a\xC3\xA9\xE3\x81\x82", {0x61, 0xE9, 0x3042}},
        {"\x80", {}},
        {"\xF0\x9F\x98\x80z", {0xF0, 'z'}},
        {"\xF8\xFFq", {'q'}},
        {"\xC0\x80", {}},     // decodes to 0, which is not appended
        {"\xE3\x81x", {'x'}}, // a cut sequence is dropped at the next plain byte
    };
    for (const auto& c : cases) {
        SimpleBuffer<wchar_t> w;
        w << c.in;
        EXPECT_EQ(elems(w), c.want) << c.in;
    }
}

TEST(Buffer, CompareSortBeginsWith) {
    using W = SimpleBuffer<wchar_t>;
    auto id = [](wchar_t c) { return c; };
    auto up = [](wchar_t c) { return wchar_t(towupper(wint_t(c))); };
    // The result is -1, 0 or 1 after mapping each character; a proper prefix sorts first.
    EXPECT_EQ(_SmplBuf_SCompare(W(L"ab"), W(L"abc"), id), -1);
    EXPECT_EQ(_SmplBuf_SCompare(W(L"abc"), W(L"ab"), id), 1);
    EXPECT_EQ(_SmplBuf_SCompare(W(L"abd"), W(L"abc"), id), 1);
    EXPECT_EQ(_SmplBuf_SCompare(W(L"Ab"), W(L"aB"), up), 0);
    EXPECT_EQ(_SmplBuf_SCompare(W(), W(), id), 0);

    // Records holding buffers are sorted stably.
    struct Rec {
        int key;
        W name;
    };
    SimpleBuffer<Rec, _SimpleBuffer_DummyStreamOut, 0> recs;
    const wchar_t* names[] = {L"c1", L"a", L"c2", L"b"};
    const int keys[] = {3, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        W n;
        n = names[i];
        recs.push_back(Rec{keys[i], n});
    }
    // c1 and c2 share key 3 and must keep their input order.
    SmplBuf_Sort(recs, [](const Rec& a, const Rec& b) { return a.key < b.key; });
    std::wstring order;
    for (auto& r : recs)
        order += std::wstring(r.name.c_str()) + L" ";
    EXPECT_EQ(order, L"a b c1 c2 ");

    W line(L"Title=x");
    EXPECT_TRUE(beginsWith_NoCase(line, L"TITLE=", 6));
    W bare(L"title=");
    EXPECT_FALSE(beginsWith_NoCase(bare, L"TITLE=", 6)); // must be longer than the prefix
}

TEST(Buffer, CopyAndMove) {
    SimpleBuffer<wchar_t> a(L"hello");
    SimpleBuffer<wchar_t> b = a;
    // The copy owns its own elements, and the moved-from buffer is left empty.
    b[0] = L'j';
    EXPECT_EQ(std::wstring(a.c_str()), L"hello");
    SimpleBuffer<wchar_t> c = std::move(b);
    EXPECT_EQ(std::wstring(c.c_str()), L"jello");
    EXPECT_EQ(b.size(), 0u);

    SimpleBuffer<wchar_t> kept;
    {
        SimpleBufferL<wchar_t, 63> fixed;
        fixed = L"fixed";
        // The fixed storage dies with the block, so the moved-to buffer must hold its own
        // elements.
        kept = std::move(static_cast<SimpleBuffer<wchar_t>&>(fixed));
    }
    EXPECT_EQ(std::wstring(kept.c_str()), L"fixed"); // no alias of the dead array

    SimpleBufferL<uint8_t, 4> small;
    SimpleBuffer<uint8_t> big;
    big = reinterpret_cast<const uint8_t*>("abcdefgh");
    small = big; // copy into fixed storage is cut at its capacity
    EXPECT_EQ(small.size(), 4u);
}

} // namespace
