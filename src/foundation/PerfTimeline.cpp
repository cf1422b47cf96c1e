/*
 * Records when each event of a frame ran, on two clocks. PerfTimeline::reset sets the origin,
 * Event::start holds the opening times and Event::end appends the finished interval.
 */
#include "foundation/PerfTimeline.h"

#include <chrono>

namespace quarrytide {

namespace {
int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

PerfTimeline::Event::Event(PerfTimeline& timeline)
    : timeline(timeline)
{
}

void PerfTimeline::Event::start()
{
    wallStart = steadyNow() - timeline.startTime;
    cpuStart = timeline.clock.getDuration();
}

void PerfTimeline::Event::end()
{
    // Both ends subtract the same startTime, so the timeline must not be reset between start and
    // end.
    recordedIntervals.push_back(
        { wallStart, steadyNow() - timeline.startTime, cpuStart, timeline.clock.getDuration() });
}

void PerfTimeline::Event::reset() { recordedIntervals.clear(); }

void PerfTimeline::reset()
{
    startTime = steadyNow();
    clock.reset();
    for (Event& event : events)
        event.reset();
}

int64_t PerfTimeline::getCurrentDuration() const { return steadyNow() - startTime; }

} // namespace quarrytide
