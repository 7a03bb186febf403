// Writing into a terminal must never allocate: a counting global allocator watches it.
#include "term/linux_term.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocs{0};
} // namespace

void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

class SinkIo final : public ORBTERM::IConsoleIo {
  public:
    bool is_raw() const override { return true; }
    void enter_raw() override {}
    void leave_raw() override {}
    int read_byte() override { return -1; }
    void write(const char*, size_t n) override { bytes += n; }
    void flush() override {}
    size_t bytes = 0;
};

TEST(TermNoAlloc, WritingAndRedrawingDoNotAllocate) {
    // Every kind of input the model knows: text, wrapping, wide and half-width characters,
    // every command, scrolling, broken sequences and UTF-8.
    std::string chunk;
    for (int i = 0; i < 20; ++i)
        chunk += "line \x1b[1;31mred\x1b[0m 漢字かなｶﾀｶﾅ text\r\n";
    chunk += std::string(300, 'w') + "\x1b[5;10H\x1b[K\x1b[1K\x1b[2K\x1b[3A\x1b[2B\x1b[4C\x1b[2D\x1b[7G";
    chunk += "\x1b[2J\x1b[=1h\x1b[300;300H\x1b[9;9;9;9;9;9;9;9;9;9m\x1bX\xe3\x81\xff\x82\xf0\b\t";

    SinkIo io;
    ORBTERM::ORBTerm_LinuxConsole con(120, 40, io);
    g_counting = true;
    ::operator delete(::operator new(16)); // the counter itself must see allocations
    ASSERT_EQ(g_allocs.exchange(0), 1);
    for (int round = 0; round < 50; ++round) {
        for (char b : chunk)
            con(b);
        con.refresh();
        con.move_cursor(3, 3);
        con.clear();
    }
    g_counting = false;
    EXPECT_EQ(g_allocs.load(), 0);
    EXPECT_GT(io.bytes, 0u);
}

} // namespace
