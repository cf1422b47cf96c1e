#pragma once
// The CPU time used by the calling thread since the last reset. It measures whichever thread
// calls it, so it is reset and read on the same thread.

#include <cstdint>
#include <ctime>

namespace quarrytide {

class ThreadClock {
public:
    void reset();
    // Nanoseconds of the calling thread's CPU time since reset. Before the first reset the start
    // is zero, so the reading is the thread's whole CPU time.
    int64_t getDuration() const;

private:
    timespec start {};
};

// A limit on the calling thread's CPU time over a loop of small steps, counted from construction.
// Reading the clock is a system call that costs about as much as a small step, so it is read
// only every few steps: the loop may run that many steps past the limit.
class ThreadTimeLimit {
public:
    static constexpr uint32_t stepsPerReading = 4;
    // The maximum value is no limit: the clock is never read.
    static constexpr int64_t unlimited = INT64_MAX;

    explicit ThreadTimeLimit(int64_t nanoseconds);
    // Counts one step done; true once the time is used up.
    bool step();
    // Nanoseconds of the thread's CPU time since construction; 0 without a limit.
    int64_t getElapsed() const;

private:
    ThreadClock clock;
    const int64_t limit;
    uint32_t steps = 0;
};

} // namespace quarrytide
