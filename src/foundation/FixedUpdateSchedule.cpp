#include "foundation/FixedUpdateSchedule.h"

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

uint64_t FixedUpdateSchedule::takeDueUpdates(uint64_t now)
{
    if (now < getNextUpdateTick())
        return 0;
    const uint64_t elapsed = now - lastUpdateTick;
    const uint64_t count = elapsed / stepMilliseconds;
    if (elapsed < stallMilliseconds) {
        lastUpdateTick += count * stepMilliseconds;
        return count;
    }
    // A stall: the steps beyond the batch are dropped, and only the part of a step carries.
    noteStall(now, count);
    lastUpdateTick = now - elapsed % stepMilliseconds;
    return maxUpdatesPerBatch;
}

void FixedUpdateSchedule::noteStall(uint64_t now, uint64_t due)
{
    unreportedDue += due;
    // A client drawing a few frames a second stalls on every pass; one line every few seconds
    // says as much without burying the log.
    if (warned && now - lastWarningTick < warningIntervalMilliseconds)
        return;
    Log::warn(formatString("Skipped $+ updates! Only 16 will be performed!", unreportedDue));
    unreportedDue = 0;
    lastWarningTick = now;
    warned = true;
}

} // namespace quarrytide
