#pragma once
// A moving average of timing samples (frame, update and draw-stage times): the mean of the last
// 120 samples, so that it follows recent behaviour.

#include <cstddef>
#include <deque>

namespace quarrytide {

class AverageTimeTracker {
public:
    static constexpr size_t maxSamples = 120;

    void submitSample(double sample);
    // 0.01 when no sample has been submitted.
    double getAverage() const;
    // Forgets every sample, so that the average covers only what follows.
    void clear() { samples.clear(); }

private:
    std::deque<double> samples;
};

} // namespace quarrytide
