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
}

PerfTimeline* PerfHistory::getTimelines()
{
    // Made on first use: the frame history of every process would otherwise cost half a megabyte
    // cleared at start, a sixth of the start of a program that draws no frame.
    if (!timelines)
        timelines = std::make_unique<PerfTimeline[]>(size_t(count));
    return timelines.get();
}

void PerfHistory::beginTimeline()
{
    current = (current + 1) % count;
    getTimelines()[size_t(current)].reset();
}

PerfTimeline& PerfHistory::getTimeline(int32_t offset)
{
    // Same index as adding count until non-negative, in one step and without overflow.
    int64_t index = (int64_t(current) + offset) % count;
    if (index < 0)
        index += count;
    return getTimelines()[size_t(index)];
}

} // namespace quarrytide
