#pragma once
// A count-down latch whose wait has a time limit, for thread tests: a test that goes wrong fails
// instead of hanging the run.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/HangGuard.h"

namespace quarrytide {

class TimedLatch {
public:
    // Only a hang reaches it: a wait ends as soon as the count does.
    static constexpr std::chrono::seconds defaultLimit { hangGuard };

    explicit TimedLatch(int count = 1);
    TimedLatch(const TimedLatch&) = delete;
    TimedLatch& operator=(const TimedLatch&) = delete;

    void countDown();
    // True once the count has reached 0; false when the limit passed first.
    bool wait(std::chrono::milliseconds limit = defaultLimit);
    bool isDone();

private:
    std::mutex mutex;
    std::condition_variable reachedZero;
    int remaining;
};

// Waits, yielding, until condition() holds: for states that no thread signals, such as a counter
// lowered after a task returns. False when the limit passed first.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = TimedLatch::defaultLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace quarrytide
