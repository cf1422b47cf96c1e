// The UI toolkit without a window: a 1,000-widget tree laid out to a 400 x 200 screen and drawn
// through the recording painter, once per frame as the widget display does it (every layout asks
// each child for its minimum size twice).

#include <benchmark/benchmark.h>

#include <memory>

#include "BenchWidgetTree.h"
#include "render/RecordingGuiPainter.h"
#include "ui/Widget.h"

namespace quarrytide {

static void BM_WidgetTreeLayoutAndDrawRecording(benchmark::State& state)
{
    fillBenchGlyphsIfEmpty();
    int counter = 0;
    const std::unique_ptr<Widget> root(makeBenchWidgetTree(counter));
    RecordingGuiPainter painter({ 400, 200 });
    for (auto _ : state) {
        painter.clearDraws();
        root->onResize(painter.getVirtualSize());
        root->onMouseMoved({ 200, 100 });
        root->draw(painter);
        benchmark::DoNotOptimize(painter.getDraws().data());
    }
    state.counters["draws"] = static_cast<double>(painter.getDraws().size());
    state.SetLabel("target < 1 ms a frame");
}
BENCHMARK(BM_WidgetTreeLayoutAndDrawRecording)->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
