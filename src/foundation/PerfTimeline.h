#pragma once
// The timing record of one frame: nine events, each a list of the intervals in which it ran,
// measured both on the steady clock and on the drawing thread's CPU clock. Charts show the
// events as lanes 0 to 8 in member order.

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/ThreadClock.h"

namespace quarrytide {

class PerfTimeline {
public:
    // Nanoseconds: wall times on the steady clock from the timeline's start, CPU times from the
    // timeline's thread clock.
    struct Interval {
        int64_t wallStart = 0;
        int64_t wallEnd = 0;
        int64_t cpuStart = 0;
        int64_t cpuEnd = 0;
    };

    // One named piece of work within the frame; start() and end() bracket each interval.
    class Event {
    public:
        explicit Event(PerfTimeline& timeline);
        Event(const Event&) = delete;
        Event& operator=(const Event&) = delete;

        void start();
        void end();
        // Forgets the intervals but keeps their storage for the next frame.
        void reset();
        const std::vector<Interval>& intervals() const { return recordedIntervals; }

    private:
        PerfTimeline& timeline;
        std::vector<Interval> recordedIntervals;
        int64_t wallStart = 0;
        int64_t cpuStart = 0;
    };

    static constexpr int numEvents = 9;

    PerfTimeline() = default;
    PerfTimeline(const PerfTimeline&) = delete;
    PerfTimeline& operator=(const PerfTimeline&) = delete;

    // Makes this a fresh record starting now on the calling thread: start time, thread clock and
    // every event's intervals.
    void reset();
    // Nanoseconds on the steady clock since the timeline's start.
    int64_t getCurrentDuration() const;

private:
    int64_t startTime = 0;
    ThreadClock clock;

public:
    std::array<Event, numEvents> events { Event(*this), Event(*this), Event(*this), Event(*this), Event(*this),
        Event(*this), Event(*this), Event(*this), Event(*this) };
};

} // namespace quarrytide
