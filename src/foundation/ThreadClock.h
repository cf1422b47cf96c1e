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

} // namespace quarrytide
