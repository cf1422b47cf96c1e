/*
 * Checks the average before any sample, over three samples, and once an old sample has left the
 * window.
 */
#include "foundation/AverageTimeTracker.h"

#include <gtest/gtest.h>

namespace quarrytide {

TEST(AverageTimeTracker, AveragesTheLast120Samples)
{
    AverageTimeTracker tracker;
    EXPECT_EQ(tracker.getAverage(), 0.01);

    tracker.submitSample(1);
    tracker.submitSample(2);
    tracker.submitSample(3);
    EXPECT_EQ(tracker.getAverage(), 2);

    AverageTimeTracker window;
    // (121 + 119 x 1) / 120 = 2. The next sample pushes out the 121.
    window.submitSample(121);
    for (int i = 0; i < 119; ++i)
        window.submitSample(1);
    EXPECT_EQ(window.getAverage(), 2);
    window.submitSample(1);
    EXPECT_EQ(window.getAverage(), 1);
}

} // namespace quarrytide
