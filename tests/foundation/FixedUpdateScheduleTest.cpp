#include "foundation/FixedUpdateSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "support/CaptureStdout.h"
#include "support/LogLines.h"

namespace quarrytide {

namespace {
const std::string warning = "[WARN] Skipped 18 updates! Only 16 will be performed!\n";
} // namespace

TEST(FixedUpdateSchedule, FirstPassAfterAStallWarnsOnceAndRunsSixteen)
{
    FixedUpdateSchedule schedule;
    CaptureStdout capture;
    EXPECT_EQ(schedule.takeDueUpdates(300), 16u);
    const std::string output = capture.finish();
    EXPECT_EQ(countOccurrences(output, "[WARN] "), 1u) << output;
    EXPECT_NE(output.find(warning), std::string::npos) << output;
    // The two steps beyond the batch are dropped; the 12 ms past the last boundary carry.
    EXPECT_EQ(schedule.getLastUpdateTick(), 288u);
    EXPECT_EQ(schedule.getNextUpdateTick(), 304u);
}

// The last-update tick advances by whole steps, not to the pass's tick: the part of a step a pass
// wakes late carries into the next batch, so a pass that wakes a millisecond less late than the one
// before still runs its update and the day keeps 62.5 updates a second.
TEST(FixedUpdateSchedule, BatchesRunWholeStepsAndCarryTheRemainder)
{
    struct Pass {
        uint64_t now;
        uint64_t updates;
        uint64_t last;
    };
    const Pass passes[] = {
        { 31, 1, 16 },
        { 32, 1, 32 }, // 15 ms after the last pass, but a whole step after the last update
        { 47, 0, 32 },
        { 48, 1, 48 },
        { 319, 16, 304 }, // 271 ms: caught up without a warning
        { 960, 16, 960 }, // 656 ms: the warning's case, capped; the dropped steps do not carry
        { 1000, 2, 992 },
        { 1007, 0, 992 },
        { 1008, 1, 1008 },
    };
    FixedUpdateSchedule schedule;
    CaptureStdout capture;
    for (const Pass& pass : passes) {
        EXPECT_EQ(schedule.takeDueUpdates(pass.now), pass.updates) << "at " << pass.now;
        EXPECT_EQ(schedule.getLastUpdateTick(), pass.last) << "at " << pass.now;
        EXPECT_EQ(schedule.getNextUpdateTick(), pass.last + 16) << "at " << pass.now;
    }
    const std::string output = capture.finish();
    EXPECT_EQ(countOccurrences(output, "[WARN] "), 1u) << output;
    EXPECT_NE(output.find("Skipped 41 updates! Only 16 will be performed!"), std::string::npos) << output;
}

TEST(FixedUpdateSchedule, ElapsedOf271RunsSixteenWithoutWarningAnd272Warns)
{
    FixedUpdateSchedule schedule;
    CaptureStdout capture;
    EXPECT_EQ(schedule.takeDueUpdates(271), 16u);
    EXPECT_EQ(capture.finish().find("[WARN]"), std::string::npos);

    FixedUpdateSchedule stalled;
    CaptureStdout secondCapture;
    EXPECT_EQ(stalled.takeDueUpdates(272), 16u);
    EXPECT_NE(secondCapture.finish().find("Skipped 17 updates!"), std::string::npos);
}

// A loop that stalls on every pass (a client at three frames a second) warns once every five
// seconds, each time with the updates that fell due in the stalled batches since the last warning.
TEST(FixedUpdateSchedule, StallingOnEveryPassWarnsOnceEveryFiveSecondsWithTheSum)
{
    FixedUpdateSchedule schedule;
    CaptureStdout capture;
    for (uint64_t now = 320; now <= 12000; now += 320)
        EXPECT_EQ(schedule.takeDueUpdates(now), 16u) << "at " << now;
    const std::string output = capture.finish();
    EXPECT_EQ(countOccurrences(output, "[WARN] "), 3u) << output;
    // At 320 ms the first stall (20 due); at 5440 and 10560 the sixteen stalls of 20 since.
    EXPECT_EQ(countOccurrences(output, "Skipped 20 updates! Only 16 will be performed!"), 1u) << output;
    EXPECT_EQ(countOccurrences(output, "Skipped 320 updates! Only 16 will be performed!"), 2u) << output;
}

// Drives the schedule as the server's loop does, sleeping until the next update falls due and
// waking a varying few milliseconds late, over 20 s of a deterministic clock.
TEST(FixedUpdateSchedule, KeepsSixtyTwoAndAHalfUpdatesASecondWhateverTheWakeUpLatency)
{
    const uint64_t latencies[] = { 3, 2, 1, 0, 5, 4, 3, 2, 1, 1, 7, 0 };
    FixedUpdateSchedule schedule;
    uint64_t now = 1000;
    schedule.takeDueUpdates(now); // the start-up stall; the run is counted from here
    CaptureStdout capture;
    const uint64_t start = schedule.getLastUpdateTick();
    uint64_t updates = 0;
    for (size_t pass = 0; now < start + 20000; ++pass) {
        now = std::max(now, schedule.getNextUpdateTick()) + latencies[pass % std::size(latencies)];
        updates += schedule.takeDueUpdates(now);
    }
    EXPECT_EQ(capture.finish().find("[WARN]"), std::string::npos);
    const double perSecond = static_cast<double>(updates) * 1000.0 / static_cast<double>(now - start);
    EXPECT_NEAR(perSecond, 62.5, 62.5 * 0.02);
    // Not only within 2 %: no update is lost, the carried part of a step is all that is owed.
    EXPECT_EQ(updates, (now - start) / 16);
}

TEST(FixedUpdateSchedule, KeepsRunningPastTheThirtyTwoBitTickLimit)
{
    const uint64_t wrap = uint64_t { 1 } << 32;
    FixedUpdateSchedule schedule;
    CaptureStdout capture;
    schedule.takeDueUpdates(wrap - 20); // one stalled batch to reach the counter's old limit
    capture.finish();
    EXPECT_EQ(schedule.getLastUpdateTick(), wrap - 32);
    EXPECT_EQ(schedule.takeDueUpdates(wrap - 4), 1u);
    EXPECT_EQ(schedule.getNextUpdateTick(), wrap);
    EXPECT_EQ(schedule.takeDueUpdates(wrap + 12), 1u);
    EXPECT_EQ(schedule.takeDueUpdates(wrap + 28), 1u);
    EXPECT_EQ(schedule.getNextUpdateTick(), wrap + 32);
    EXPECT_EQ(schedule.getLastUpdateTick(), wrap + 16);
}

} // namespace quarrytide
