/*
 * Times formatString filling the $+ placeholders of a path, once with a single string and once
 * with four integers; DoNotOptimize keeps the otherwise unused results from being optimised away.
 */
#include <benchmark/benchmark.h>

#include "foundation/Format.h"

namespace quarrytide {

static void formatShortPath(benchmark::State& state)
{
    const std::string node = "wgrid/lvl0/x-16/y32/z0";
    for (auto _ : state)
        benchmark::DoNotOptimize(formatString("$+/grid.dat", node));
}
BENCHMARK(formatShortPath);

static void formatPathOfNumbers(benchmark::State& state)
{
    int x = -256;
    for (auto _ : state)
        benchmark::DoNotOptimize(formatString("wgrid/lvl$+/x$+/y$+/z$+", 1, x, 256, 0));
}
BENCHMARK(formatPathOfNumbers);

} // namespace quarrytide
