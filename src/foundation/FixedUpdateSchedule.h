#pragma once
// The catch-up rule of every loop that runs fixed 16 ms steps: the client's frame loop and the
// server's world loop. Pure arithmetic over a millisecond counter, so that it can be tested
// without a clock.

#include <cstdint>

namespace quarrytide {

// How many fixed 16 ms updates are due at a tick of SDL's millisecond counter. The last-update
// tick stays on a multiple of 16 and advances by the whole steps a batch runs, so the remainder
// of a late pass carries into the next one and the world keeps 62.5 updates a second however late
// each pass wakes. After a stall of 272 ms or more (17 steps or more due) a batch runs only 16 and
// the rest are dropped; the warning about it is logged at most once every five seconds, with the
// sum of the updates that fell due in the stalled batches since the last one. Ticks are 64-bit, so
// the schedule keeps going past 2^32 milliseconds.
class FixedUpdateSchedule {
public:
    static constexpr uint64_t stepMilliseconds = 16;
    static constexpr uint64_t maxUpdatesPerBatch = 16;
    static constexpr uint64_t stallMilliseconds = 272;
    static constexpr uint64_t warningIntervalMilliseconds = 5000;

    // The number of updates to run now. Logs a warning when updates are skipped.
    uint64_t takeDueUpdates(uint64_t now);
    // Hands back the last `count` updates of the batch just taken, unrun: they fall due again at
    // the next takeDueUpdates (and count towards a stall there).
    void deferUpdates(uint64_t count) { lastUpdateTick -= count * stepMilliseconds; }

    uint64_t getNextUpdateTick() const { return lastUpdateTick + stepMilliseconds; }
    uint64_t getLastUpdateTick() const { return lastUpdateTick; }

private:
    void noteStall(uint64_t now, uint64_t due);

    uint64_t lastUpdateTick = 0;
    // Due updates of stalled batches not yet reported, and when the last warning went out.
    uint64_t unreportedDue = 0;
    uint64_t lastWarningTick = 0;
    bool warned = false;
};

} // namespace quarrytide
