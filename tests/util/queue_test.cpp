/*
 * Tests FixedQueue and InputQueue: pushes into a full queue, bulk pushes and pops, order across
 * wrap-around, and a one-producer, one-consumer run on two threads. FixedQueue's push refuses new
 * items when full, while push_force drops the oldest; InputQueue keeps the newest and pop_front
 * returns -1 when empty.
 */
#include "util/queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace ORBUTILS;

namespace {

// Empties the queue oldest first through front and pop_front.
template <typename Q> std::vector<int> drain(Q& q) {
    std::vector<int> v;
    while (q.size()) {
        v.push_back(q.front());
        q.pop_front();
    }
    return v;
}

TEST(Queue, FullQueuePolicies) {
    FixedQueue<int, false> keep(4), force(4);
    for (int i = 1; i <= 5; ++i) {
        keep.push(i);
        force.push_force(i);
    }
    EXPECT_EQ(drain(keep), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(drain(force), (std::vector<int>{2, 3, 4, 5}));

    // Wrap-around over many rounds keeps order.
    FixedQueue<int, true> ring(3);
    std::vector<int> got;
    // Each round leaves the queue empty with its indices one place further on, so over five rounds
    // items cross the end of the three slots.
    for (int i = 0; i < 10; i += 2) {
        ring.push(i);
        ring.push(i + 1);
        for (int v : drain(ring))
            got.push_back(v);
        ring.push(-1); // shifts the indices by one each round
        ring.pop_front();
    }
    std::vector<int> want;
    for (int i = 0; i < 10; ++i)
        want.push_back(i);
    EXPECT_EQ(got, want);
}

TEST(Queue, BulkFormsFollowTheSamePolicies) {
    const int in[] = {1, 2, 3, 4, 5, 6};
    FixedQueue<int, true> keep(4), force(4);
    keep.push(0);
    // Only three places are free after the 0, so 1, 2 and 3 go in and the count 3 comes back.
    EXPECT_EQ(keep.push_n(in, 6), 3u); // stops when full
    force.push(0);
    force.push_force_n(in, 6); // the oldest make room
    EXPECT_EQ(drain(keep), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(drain(force), (std::vector<int>{3, 4, 5, 6}));
    // pop_n takes the oldest first, across the wrap, and no more than there is.
    force.push_force_n(in, 3);
    force.pop_front();
    force.push_force_n(in + 3, 2);
    int out[8] = {};
    EXPECT_EQ(force.pop_n(out, 2), 2u);
    EXPECT_EQ(force.pop_n(out + 2, 8), 2u);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(force.pop_n(out, 8), 0u);
}

TEST(Queue, InputQueueKeepsNewest) {
    InputQueue<uint8_t, true> q(4);
    for (int i = 1; i <= 5; ++i)
        q.push(uint8_t(i));
    q.push(0xFF);
    std::vector<int> got;
    for (int v; (v = q.pop_front()) != -1;)
        got.push_back(v);
    EXPECT_EQ(got, (std::vector<int>{3, 4, 5, 255})); // a byte comes back as 0..255

    // A default-constructed queue has no room, so the pushed 1 is lost.
    InputQueue<int, true> none;
    none.push(1);
    EXPECT_EQ(none.pop_front(), -1);
}

TEST(Queue, ProducerConsumerDeliversInOrderOnce) {
    constexpr int kCount = 20000;
    InputQueue<int, true> q(512);
    FixedQueue<int, true> lossless(64);
    // The dropping queue q may lose items when full, while lossless makes the producer wait, so
    // only lossless must deliver all 20000 in order.
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) {
            q.push(i);
            while (lossless.full())
                std::this_thread::yield();
            lossless.push(i);
        }
    });
    int last = -1, received = 0;
    std::vector<int> all;
    all.reserve(kCount);
    while (received < kCount) {
        if (lossless.size()) {
            all.push_back(lossless.front());
            lossless.pop_front();
            ++received;
        }
        int v = q.pop_front();
        if (v != -1) {
            EXPECT_GT(v, last); // the dropping queue may skip but never repeats or reorders
            last = v;
        }
    }
    producer.join();
    for (int v; (v = q.pop_front()) != -1;) {
        EXPECT_GT(v, last);
        last = v;
    }
    // q keeps the newest items, so the final value seen must be 19999.
    EXPECT_EQ(last, kCount - 1);
    ASSERT_EQ(all.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i)
        if (all[size_t(i)] != i) FAIL() << "lossless queue out of order at " << i;
}

} // namespace
