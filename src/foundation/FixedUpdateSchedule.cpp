#include "foundation/FixedUpdateSchedule.h"

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

uint64_t FixedUpdateSchedule::takeDueUpdates(uint64_t now)
{
    if (now < nextUpdateTick)
        return 0;
    const uint64_t elapsed = now - lastUpdateTick;
    uint64_t count = elapsed / stepMilliseconds;
    if (elapsed >= stallMilliseconds) {
        Log::warn(formatString("Skipped $+ updates! Only 16 will be performed!", count));
        count = maxUpdatesPerBatch;
    }
    nextUpdateTick = (now & ~(stepMilliseconds - 1)) + stepMilliseconds;
    lastUpdateTick = now;
    return count;
}

}  // namespace quarrytide
