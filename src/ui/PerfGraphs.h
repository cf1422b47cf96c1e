#pragma once
// Two views of the per-frame timing records. drawPerfHistoryGraph charts the second event of
// the last frames as columns (newest at the right, 4 pixels per millisecond, a scale line every
// 5 ms); makePerfTimelineChart renders all nine events of one frame as lanes of an image, one
// pixel per 10 microseconds, with millisecond ticks and a mark column. Main thread only.

#include <cstdint>

#include "foundation/PixelMap.h"

namespace quarrytide {

class IGuiPainter;
class PerfHistory;
class PerfTimeline;

// Into the rectangle (x, y, w, h) in GUI pixels; no columns for a width below 1, no scale lines
// for a height below 20.
void drawPerfHistoryGraph(IGuiPainter& painter, PerfHistory& history, int x, int y, int w, int h, float alpha);
// A chart as wide as the timeline's current duration / 10 µs + 1 and 555 high, with the mark
// column at markNanoseconds.
PixelMap makePerfTimelineChart(const PerfTimeline& timeline, int64_t markNanoseconds);
// The same for a timeline durationNanoseconds long.
PixelMap makePerfTimelineChart(const PerfTimeline& timeline, int64_t durationNanoseconds, int64_t markNanoseconds);

} // namespace quarrytide
