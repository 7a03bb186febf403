// The port reader thread: it keeps reading while the consumer stalls, bounds what waits, and
// reports the device going away and coming back.
#include "tools/record/port_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace ORBREC;

namespace {

// A pipe as the device: closing its writing end is the adapter pulled out.
struct PipeSource : ByteSource {
    int rd = -1;
    std::atomic<int> wr{-1};
    std::atomic<bool> present{true};
    PipeSource() { make(); }
    ~PipeSource() override {
        close();
        if (wr >= 0) ::close(wr);
    }
    void make() {
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        fcntl(p[0], F_SETFL, O_NONBLOCK);
        rd = p[0];
        wr = p[1];
    }
    int fd() const override { return rd; }
    int read(uint8_t* buf, size_t cap) override {
        const ssize_t n = ::read(rd, buf, cap);
        if (n > 0) return int(n);
        return n < 0 && errno == EAGAIN ? 0 : -1;
    }
    void close() override {
        if (rd >= 0) ::close(rd);
        rd = -1;
    }
    bool reopen() override {
        if (!present) return false;
        if (wr >= 0) ::close(wr.exchange(-1));
        make();
        return true;
    }
};

std::string pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i)
        s[i] = char('a' + (i * 7 + i / 251) % 26);
    return s;
}

std::string bytes_of(std::deque<Chunk>& q) {
    std::string s;
    for (auto& c : q)
        s.append(c.bytes.begin(), c.bytes.end());
    return s;
}

// Takes chunks until `want` bytes or `note` arrived (at most 5 s).
void collect(PortReader& r, std::deque<Chunk>& q, size_t want, const std::string& note = {}) {
    for (int i = 0; i < 500; ++i) {
        r.take(q);
        if (note.empty() ? bytes_of(q).size() >= want
                         : !q.empty() && q.back().note.find(note) != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

TEST(PortReader, KeepsReadingWhileTheConsumerStalls) {
    PipeSource src;
    PortReader r(src, "pipe");
    r.start();
    // Four times what a pipe holds: the writer finishes only if the thread reads meanwhile.
    const std::string sent = pattern(256 * 1024);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (size_t off = 0; off < sent.size(); off += 1000)
            ASSERT_GT(::write(src.wr, sent.data() + off, std::min<size_t>(1000, sent.size() - off)), 0);
        written = true;
    });
    for (int i = 0; i < 300 && !written; ++i) // the consumer busy elsewhere (a commit, a slow broker)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(written);
    writer.join();
    std::deque<Chunk> q;
    collect(r, q, sent.size());
    EXPECT_EQ(bytes_of(q), sent);
    EXPECT_EQ(r.overrun(), 0u);
}

TEST(PortReader, KeepsTheOldestBytesUpToItsBoundAndCountsTheRest) {
    PipeSource src;
    const std::string sent = pattern(20000);
    ASSERT_EQ(::write(src.wr, sent.data(), sent.size()), ssize_t(sent.size())); // waiting in the pipe
    PortReader r(src, "pipe", 3000);
    r.start();
    for (int i = 0; i < 500 && r.overrun() < 17000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(r.overrun(), 17000u);
    std::deque<Chunk> q;
    r.take(q);
    EXPECT_EQ(bytes_of(q), sent.substr(0, 3000));
    // Taken, the room is there again.
    ASSERT_EQ(::write(src.wr, "xyz", 3), 3);
    q.clear();
    collect(r, q, 3);
    EXPECT_EQ(bytes_of(q), "xyz");
}

TEST(PortReader, ReportsTheDeviceLostAndBack) {
    PipeSource src;
    src.present = false;
    PortReader r(src, "ttyUSB0");
    r.start();
    ASSERT_EQ(::write(src.wr, "ab", 2), 2);
    ::close(src.wr.exchange(-1)); // pulled out
    std::deque<Chunk> q;
    collect(r, q, 0, "lost");
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(bytes_of(q), "ab");
    EXPECT_EQ(q.back().note, "/dev/ttyUSB0 lost, waiting for it to come back");
    q.clear();
    src.present = true;
    collect(r, q, 0, "back");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q.back().note, "/dev/ttyUSB0 is back");
    ASSERT_EQ(::write(src.wr, "cd", 2), 2);
    q.clear();
    collect(r, q, 2);
    EXPECT_EQ(bytes_of(q), "cd");
}

TEST(PortReader, HandsOverWhatArrivedBeforeItWasStopped) {
    PipeSource src;
    PortReader r(src, "pipe", 1u << 20, 2000); // a long pause after each read
    r.start();
    ASSERT_EQ(::write(src.wr, "ab", 2), 2);
    std::deque<Chunk> q;
    collect(r, q, 2); // read; the thread now pauses
    ASSERT_EQ(::write(src.wr, "cd", 2), 2);
    r.stop();
    r.take(q);
    EXPECT_EQ(bytes_of(q), "abcd");
}
