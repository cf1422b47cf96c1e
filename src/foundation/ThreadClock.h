#pragma once
// The CPU time used by the calling thread since the last reset. It measures whichever thread
// calls it, so it is reset and read on the same thread.

#include <chrono>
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

// A limit on the time a loop of small steps takes on the calling thread, counted from
// construction: on its CPU time and on the time that passes, whichever reaches the limit first.
// The CPU time alone stretched without bound where the thread waits inside a step (pages read
// back from swap, memory given back to the system), and the loop held the thread for tens of
// seconds on a loaded host; the time that passes alone would cut the loop short only because the
// host gave the thread no core. Reading the clocks costs about as much as a small step, so they
// are read only every few steps: the loop may run that many steps past the limit.
class ThreadTimeLimit {
public:
    static constexpr uint32_t stepsPerReading = 4;
    // The maximum value is no limit: the clocks are never read.
    static constexpr int64_t unlimited = INT64_MAX;

    explicit ThreadTimeLimit(int64_t nanoseconds);
    // Counts one step done; true once the time is used up.
    bool step();
    // Nanoseconds of the thread's CPU time or of the time that passed since construction, the
    // larger; 0 without a limit.
    int64_t getElapsed() const;

private:
    ThreadClock clock;
    std::chrono::steady_clock::time_point started;
    const int64_t limit;
    uint32_t steps = 0;
};

} // namespace quarrytide
