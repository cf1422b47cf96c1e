// The asset generator: the whole assets tree (sounds, images, font, skies, sprites and every block
// face with its maps) drawn and written into a fresh folder, as the build does after every change
// to the generator. The label sets the figure beside its one-second reference.

#include <string>

#include <benchmark/benchmark.h>

#include "AssetFamilies.h"
#include "BenchShortMode.h"
#include "BenchStoreData.h"

namespace quarrytide {

namespace {
void BM_AssetTreeWhole(benchmark::State& state)
{
    benchStore::BenchDirectory directory;
    for (auto _ : state) {
        const std::string error = generateAssets(directory.path() / "assets");
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.SetLabel("reference: one second (1000 ms)");
}
} // namespace

BENCHMARK(BM_AssetTreeWhole)->Unit(benchmark::kMillisecond)->MinTime(benchShort::minTime(2.0));

} // namespace quarrytide
