/*
 * Samples enter a deque at the back and leave from the front, and each query sums them afresh.
 */
#include "foundation/AverageTimeTracker.h"

#include <numeric>

namespace quarrytide {

void AverageTimeTracker::submitSample(double sample)
{
    samples.push_back(sample);
    if (samples.size() > maxSamples)
        samples.pop_front();
}

double AverageTimeTracker::getAverage() const
{
    // Without this, an empty deque would give 0.0 / 0.0, not a number.
    if (samples.empty())
        return 0.01;
    return std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
}

} // namespace quarrytide
