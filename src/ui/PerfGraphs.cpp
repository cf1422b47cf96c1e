/*
 * Turns recorded wall and CPU intervals, held in nanoseconds, into pixel rectangles by integer
 * division. The history graph paints straight through the painter, one timeline per pixel column
 * with time growing upwards. The timeline chart fills a new image in which time runs to the right.
 * In both, later rectangles cover earlier ones, so the drawing order decides what stays visible.
 */
#include "ui/PerfGraphs.h"

#include <algorithm>

#include "foundation/Format.h"
#include "foundation/PerfHistory.h"
#include "render/Font.h"
#include "render/IGuiPainter.h"

namespace quarrytide {

void drawPerfHistoryGraph(IGuiPainter& painter, PerfHistory& history, int x, int y, int w, int h, float alpha)
{
    const glm::vec4 scale { 0.5f, 0.5f, 0.5f, alpha };
    // A line every 20 pixels is 5 ms at 250000 ns per pixel; a height of 100 gives five lines,
    // labelled 5 to 25 ms.
    for (int k = 1; y + h - 20 * k >= y; ++k) {
        painter.drawRect(x, y + h - 20 * k, w, 1, scale);
        painter.drawText(Font::generic, x + 20, y + h - 20 * k + 1, formatString("$+ms", 5 * k), false, scale);
    }
    constexpr int64_t nanosecondsPerPixel = 250000;
    const glm::vec4 wall { 0.05f, 0.5f, 0.7f, alpha };
    const glm::vec4 cpu { 0.19f, 0.8f, 0.19f, alpha };
    for (int i = 1; i <= w; ++i) {
        const int column = x + w - i;
        // Index -1 is the newest timeline and lands in the rightmost column, x + w - 1.
        const PerfTimeline& timeline = history.getTimeline(-i);
        for (const PerfTimeline::Interval& interval : timeline.events[1].intervals())
            painter.drawRect(column, y + h - static_cast<int>(interval.wallEnd / nanosecondsPerPixel), 1,
                static_cast<int>((interval.wallEnd - interval.wallStart) / nanosecondsPerPixel), wall);
        // CPU bars come second so that they cover the wall bars. An interval from 2 to 6 ms starts
        // 24 pixels above the bottom and is 16 high.
        for (const PerfTimeline::Interval& interval : timeline.events[1].intervals())
            painter.drawRect(column, y + h - static_cast<int>(interval.cpuEnd / nanosecondsPerPixel), 1,
                static_cast<int>((interval.cpuEnd - interval.cpuStart) / nanosecondsPerPixel), cpu);
    }
}

PixelMap makePerfTimelineChart(const PerfTimeline& timeline, int64_t markNanoseconds)
{
    return makePerfTimelineChart(timeline, timeline.getCurrentDuration(), markNanoseconds);
}

PixelMap makePerfTimelineChart(const PerfTimeline& timeline, int64_t durationNanoseconds, int64_t markNanoseconds)
{
    constexpr int64_t nanosecondsPerPixel = 10000;
    constexpr int laneHeight = 30;
    constexpr PixelMap::Pixel colours[PerfTimeline::numEvents] = { 0xffff00ff, 0xffb27f0c, 0xffff0c0c, 0xff0c0cb2,
        0xffb20cb2, 0xff0cff0c, 0xff0c7f0c, 0xff4c4c4c, 0xff0ccccc };
    // The extra pixel gives a duration under 10 µs a column too; 2 ms makes 201 columns.
    const int width = static_cast<int>(durationNanoseconds / nanosecondsPerPixel + 1);
    PixelMap chart(width, 555, 0xff000000);
    for (int event = 0; event < PerfTimeline::numEvents; ++event) {
        int64_t total = 0;
        for (const PerfTimeline::Interval& interval : timeline.events[static_cast<size_t>(event)].intervals()) {
            const int length = static_cast<int>((interval.wallEnd - interval.wallStart) / nanosecondsPerPixel);
            // At least one pixel wide, so an interval shorter than 10 µs still shows.
            chart.fillRect(static_cast<int>(interval.wallStart / nanosecondsPerPixel), event * laneHeight,
                std::max(length, 1), laneHeight, colours[event]);
            total += interval.wallEnd - interval.wallStart;
        }
        // The lower half holds one bar per event with its summed time, and ends at 285 + 9 * 30 =
        // 555, the image's height. The sum is divided only here, so short intervals add up: three
        // of 4 µs give one pixel.
        chart.fillRect(
            0, 285 + event * laneHeight, static_cast<int>(total / nanosecondsPerPixel), laneHeight, colours[event]);
    }
    chart.fillRect(0, 275, width, 5, 0xff7f7f7f);
    // Drawn over the lanes: a line each millisecond, brighter every fifth.
    for (int x = 100; x <= width - 1; x += 100)
        chart.fillRect(x, 0, 1, chart.getHeight(), (x / 100) % 5 == 0 ? 0xffaaaaaa : 0xff444444);
    chart.fillRect(static_cast<int>(markNanoseconds / nanosecondsPerPixel), 0, 1, chart.getHeight(), 0xff00ffff);
    return chart;
}

} // namespace quarrytide
