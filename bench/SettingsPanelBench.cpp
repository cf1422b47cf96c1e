// Building the settings editor on the main thread: the settings screen with its panel (every page,
// the key-binding rows of developer mode included), its first layout and its first drawing through
// the recording painter at the GUI size of a 1280 x 720 window.

#include <benchmark/benchmark.h>

#include "BenchWidgetTree.h"
#include "app/Settings.h"
#include "app/SettingsDisplay.h"
#include "render/RecordingGuiPainter.h"

namespace quarrytide {

static void BM_SettingsScreenBuiltAndFirstDrawn(benchmark::State& state)
{
    fillBenchGlyphsIfEmpty();
    const bool savedDevMode = settings.devMode;
    settings.devMode = true;
    RecordingGuiPainter painter({ 320, 180 });
    for (auto _ : state) {
        SettingsDisplay screen;
        painter.clearDraws();
        screen.drawPartial(painter);
        benchmark::DoNotOptimize(painter.getDraws().data());
    }
    settings.devMode = savedDevMode;
    state.SetLabel("target <= 2 ms on the main thread");
}
BENCHMARK(BM_SettingsScreenBuiltAndFirstDrawn)->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
