// Design scripts: making a script engine (one per block kind that loads its art).

#include <benchmark/benchmark.h>

#include "blocks/ScriptEngine.h"

namespace quarrytide {

namespace {
void BM_ScriptEngineConstruction(benchmark::State& state)
{
    for (auto _ : state) {
        ScriptEngine engine;
        benchmark::DoNotOptimize(&engine);
    }
    state.SetLabel("target <= 0.5 ms");
}
BENCHMARK(BM_ScriptEngineConstruction)->Unit(benchmark::kMicrosecond);
} // namespace

}  // namespace quarrytide
