#pragma once
// A fixed ring of frame timelines, reused rather than reallocated. The client's frames advance
// PerfHistory::frame once per drawn frame; the timing graphs read the frames behind the current one.
// A history is used on one thread (the frame history on the one that draws).

#include <cstdint>
#include <memory>

#include "foundation/PerfTimeline.h"

namespace quarrytide {

class PerfHistory {
public:
    static constexpr int32_t frameCount = 1024;
    // One timeline per frame, for the whole process.
    static PerfHistory frame;

    // count (at least 1) timelines; the current one is timeline 0.
    explicit PerfHistory(int32_t count);

    // Advances the ring and resets the timeline that becomes current.
    void beginTimeline();
    // The timeline offset frames from the current one: 0 is the current one, -1 the one before,
    // wrapping round the ring in both directions.
    PerfTimeline& getTimeline(int32_t offset);

private:
    PerfTimeline* getTimelines();

    std::unique_ptr<PerfTimeline[]> timelines;
    int32_t current = 0;
    int32_t count = 0;
};

} // namespace quarrytide
