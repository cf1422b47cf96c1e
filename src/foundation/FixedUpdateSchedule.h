#pragma once
// The catch-up rule of every loop that runs fixed 16 ms steps: the client's frame loop and the
// server's world loop. Pure arithmetic over a millisecond counter, so that it can be tested
// without a clock.

#include <cstdint>

namespace quarrytide {

// How many fixed 16 ms updates are due at a tick of SDL's millisecond counter. Updates fall due
// whenever the counter passes the next multiple of 16 after the last batch; a batch runs the whole
// 16 ms periods since the last batch and drops the remainder, and after a stall of 272 ms or more
// it runs only 16. Ticks are 64-bit, so the schedule keeps going past 2^32 milliseconds.
class FixedUpdateSchedule {
public:
    static constexpr uint64_t stepMilliseconds = 16;
    static constexpr uint64_t maxUpdatesPerBatch = 16;
    static constexpr uint64_t stallMilliseconds = 272;

    // The number of updates to run now. Logs a warning when updates are skipped.
    uint64_t takeDueUpdates(uint64_t now);

    uint64_t getNextUpdateTick() const { return nextUpdateTick; }
    uint64_t getLastUpdateTick() const { return lastUpdateTick; }

private:
    uint64_t nextUpdateTick = 0;
    uint64_t lastUpdateTick = 0;
};

}  // namespace quarrytide
