#include "net/FairSlots.h"

#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/TimedLatch.h"

namespace quarrytide {

TEST(FairSlots, WaitersAreAdmittedInTheOrderTheyCame)
{
    FairSlots slots(2);
    slots.acquire();
    slots.acquire();
    constexpr int waiters = 8;
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int index = 0; index < waiters; ++index) {
        threads.emplace_back([&, index] {
            slots.acquire();
            {
                std::lock_guard lock(orderMutex);
                order.push_back(index);
            }
            slots.release();
        });
        // The next waiter starts only once this one holds its place in the line.
        ASSERT_TRUE(waitUntil([&] { return slots.waiting() == index + 1; }));
    }
    // One slot stays held, so the waiters run one at a time and record the order they got in.
    slots.release();
    for (auto& thread : threads)
        thread.join();
    slots.release();
    std::vector<int> expected(waiters);
    for (int index = 0; index < waiters; ++index)
        expected[index] = index;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(slots.waiting(), 0);
}

} // namespace quarrytide
