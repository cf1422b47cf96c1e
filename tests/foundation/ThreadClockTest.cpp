/*
 * Checks that a thread clock counts CPU time of its own thread, not wall time or the work of other
 * threads, and that reset starts it again.
 */
#include "foundation/ThreadClock.h"

#include <thread>

#include <gtest/gtest.h>

namespace quarrytide {

namespace {
constexpr int64_t spinNanoseconds = 30'000'000;

void spinFor(const ThreadClock& clock, int64_t nanoseconds)
{
    // Volatile makes the compiler keep the additions, so the loop does real work between clock
    // readings.
    volatile uint64_t sink = 0;
    while (clock.getDuration() < nanoseconds)
        sink = sink + 1;
}
} // namespace

TEST(ThreadClock, CountsTheCallingThreadsCpuTimeOnly)
{
    ThreadClock mine;
    mine.reset();
    const int64_t atStart = mine.getDuration();
    EXPECT_GE(atStart, 0);

    // Another thread burns CPU while this one sleeps in join: only that thread's clock moves.
    int64_t otherDuration = 0;
    std::thread other([&otherDuration] {
        ThreadClock clock;
        clock.reset();
        spinFor(clock, spinNanoseconds);
        otherDuration = clock.getDuration();
    });
    other.join();
    EXPECT_GE(otherDuration, spinNanoseconds);
    // The join lasted at least as long as the other thread's spin, so a wall clock would fail
    // here.
    EXPECT_LT(mine.getDuration(), spinNanoseconds);

    spinFor(mine, spinNanoseconds);
    EXPECT_GE(mine.getDuration(), spinNanoseconds);
    mine.reset();
    EXPECT_LT(mine.getDuration(), spinNanoseconds);
}

} // namespace quarrytide
