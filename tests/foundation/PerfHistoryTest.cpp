/*
 * Checks event timing and the ring of timelines that holds it. Events record start and end pairs,
 * in wall and CPU time, relative to the reset of their timeline. In the ring, offset 0 is the
 * current timeline and negative offsets go back; beginTimeline moves one slot on and resets it, so
 * the oldest record is the one lost.
 */
#include "foundation/PerfHistory.h"

#include <climits>

#include <gtest/gtest.h>

namespace quarrytide {

TEST(PerfTimeline, EventsRecordIntervalsFromTheTimelinesStart)
{
    PerfTimeline timeline;
    timeline.reset();
    PerfTimeline::Event& event = timeline.events[1];
    event.start();
    event.end();
    event.start();
    event.end();
    const int64_t duration = timeline.getCurrentDuration();

    const auto& intervals = event.intervals();
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_GE(intervals[0].wallStart, 0);
    EXPECT_LE(intervals[0].wallStart, intervals[0].wallEnd);
    // Equality is allowed because two clock readings in a row may be the same.
    EXPECT_LE(intervals[0].wallEnd, intervals[1].wallStart);
    EXPECT_LE(intervals[1].wallEnd, duration);
    EXPECT_GE(intervals[0].cpuStart, 0);
    EXPECT_LE(intervals[0].cpuStart, intervals[0].cpuEnd);
    EXPECT_LE(intervals[0].cpuEnd, intervals[1].cpuStart);
    for (int i = 0; i < PerfTimeline::numEvents; ++i)
        EXPECT_EQ(timeline.events[size_t(i)].intervals().empty(), i != 1) << i;

    // Reset empties the intervals but keeps their storage, so a reused timeline can record as many
    // again without allocating.
    const size_t capacity = intervals.capacity();
    timeline.reset();
    EXPECT_TRUE(event.intervals().empty());
    EXPECT_EQ(event.intervals().capacity(), capacity);
}

TEST(PerfHistory, OffsetsWrapRoundTheRing)
{
    PerfHistory history(PerfHistory::frameCount);
    // Slots are told apart by address, counted from the first. Negative offsets must wrap upwards:
    // -2049 is -3 * 1024 + 1023, so it lands on slot 1023, where the plain % operator would give
    // -1.
    PerfTimeline* const first = &history.getTimeline(0);
    EXPECT_EQ(&history.getTimeline(-1), first + 1023);
    EXPECT_EQ(&history.getTimeline(-2049), first + 1023);
    EXPECT_EQ(&history.getTimeline(1024), first);
    EXPECT_EQ(&history.getTimeline(1025), first + 1);
    // 2^31 is a multiple of 1024.
    EXPECT_EQ(&history.getTimeline(INT32_MIN), first);
    EXPECT_EQ(&history.getTimeline(INT32_MAX), first + 1023);

    history.beginTimeline();
    EXPECT_EQ(&history.getTimeline(0), first + 1);
    EXPECT_EQ(&history.getTimeline(-1), first);
    // One step was taken above, so 1023 more complete the round of 1024.
    for (int i = 1; i < 1024; ++i)
        history.beginTimeline();
    EXPECT_EQ(&history.getTimeline(0), first);
}

TEST(PerfHistory, BeginTimelineResetsTheTimelineThatBecomesCurrent)
{
    // With two slots, offsets 1 and -1 name the same timeline. After the step, the former offset 1
    // is current and emptied, while the former current one is at -1 with its interval intact.
    PerfHistory history(2);
    history.getTimeline(1).events[0].start();
    history.getTimeline(1).events[0].end();
    history.getTimeline(0).events[0].start();
    history.getTimeline(0).events[0].end();

    history.beginTimeline();
    EXPECT_TRUE(history.getTimeline(0).events[0].intervals().empty());
    EXPECT_EQ(history.getTimeline(-1).events[0].intervals().size(), 1u);
    // The reset gave the current timeline a later start, so less time has passed on it.
    EXPECT_LT(history.getTimeline(0).getCurrentDuration(), history.getTimeline(-1).getCurrentDuration());
}

TEST(PerfHistory, TheFrameHistoryHolds1024Timelines)
{
    // The shared history is only addressed here, not advanced, so its state stays as it was.
    EXPECT_EQ(&PerfHistory::frame.getTimeline(-1024), &PerfHistory::frame.getTimeline(0));
    EXPECT_NE(&PerfHistory::frame.getTimeline(-1023), &PerfHistory::frame.getTimeline(0));
}

} // namespace quarrytide
