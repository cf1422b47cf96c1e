#include "foundation/FixedUpdateSchedule.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(schedule.getNextUpdateTick(), 304u);
    EXPECT_EQ(schedule.getLastUpdateTick(), 300u);
}

TEST(FixedUpdateSchedule, BatchesRunWholePeriodsAndAlignToSixteen)
{
    struct Pass {
        uint64_t now;
        uint64_t updates;
        uint64_t next;
        uint64_t last;
    };
    // From ticks 31/32: tick 32 runs nothing but moves on, 48 runs one; a stall just under 272 ms
    // catches up without a warning; a pass before the next boundary changes nothing.
    const Pass passes[] = {
        { 31, 1, 32, 31 },
        { 32, 0, 48, 32 },
        { 47, 0, 48, 32 },
        { 48, 1, 64, 48 },
        { 319, 16, 320, 319 },
        { 960, 40, 976, 960 }, // 641 ms: the warning's case, capped
        { 1000, 2, 1008, 1000 },
        { 1007, 0, 1008, 1000 },
    };
    FixedUpdateSchedule schedule;
    CaptureStdout capture;
    for (const Pass& pass : passes) {
        const uint64_t updates = schedule.takeDueUpdates(pass.now);
        EXPECT_EQ(updates, std::min<uint64_t>(pass.updates, 16)) << "at " << pass.now;
        EXPECT_EQ(schedule.getNextUpdateTick(), pass.next) << "at " << pass.now;
        EXPECT_EQ(schedule.getLastUpdateTick(), pass.last) << "at " << pass.now;
    }
    const std::string output = capture.finish();
    EXPECT_EQ(countOccurrences(output, "[WARN] "), 1u) << output;
    EXPECT_NE(output.find("Skipped 40 updates! Only 16 will be performed!"), std::string::npos) << output;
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

TEST(FixedUpdateSchedule, KeepsRunningPastTheThirtyTwoBitTickLimit)
{
    const uint64_t wrap = uint64_t { 1 } << 32;
    FixedUpdateSchedule schedule;
    CaptureStdout capture;
    schedule.takeDueUpdates(wrap - 20); // one stalled batch to reach the counter's old limit
    capture.finish();
    EXPECT_EQ(schedule.takeDueUpdates(wrap - 4), 1u);
    EXPECT_EQ(schedule.getNextUpdateTick(), wrap);
    EXPECT_EQ(schedule.takeDueUpdates(wrap + 12), 1u);
    EXPECT_EQ(schedule.takeDueUpdates(wrap + 28), 1u);
    EXPECT_EQ(schedule.getNextUpdateTick(), wrap + 32);
    EXPECT_EQ(schedule.getLastUpdateTick(), wrap + 28);
}

}  // namespace quarrytide
