#include "foundation/PerfHistory.h"

#include "foundation/Format.h"
#include "foundation/Log.h"

namespace quarrytide {

PerfHistory PerfHistory::frame(PerfHistory::frameCount);

PerfHistory::PerfHistory(int32_t count)
    : count(count)
{
    if (count < 1)
        crash(formatString("Sanity check failed: a performance history of $+ timelines", count));
    timelines = std::make_unique<PerfTimeline[]>(size_t(count));
}

void PerfHistory::beginTimeline()
{
    current = (current + 1) % count;
    timelines[size_t(current)].reset();
}

PerfTimeline& PerfHistory::getTimeline(int32_t offset)
{
    // Same index as adding count until non-negative, in one step and without overflow.
    int64_t index = (int64_t(current) + offset) % count;
    if (index < 0)
        index += count;
    return timelines[size_t(index)];
}

} // namespace quarrytide
