#include <benchmark/benchmark.h>

#include "storage/DenseArray.h"

namespace quarrytide {

namespace {
// A chunk's worth of entries at the given width, filled with a repeating pattern.
DenseArray chunkArray(uint8_t width)
{
    DenseArray array(width, 4096);
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    for (uint32_t i = 0; i < 4096; ++i)
        array.set(i, (i * 2654435761u) & mask);
    return array;
}
} // namespace

static void denseArrayGet(benchmark::State& state)
{
    const DenseArray array = chunkArray(static_cast<uint8_t>(state.range(0)));
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 4096; ++i)
            sum += array.get(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(denseArrayGet)->Arg(1)->Arg(5)->Arg(12)->Arg(32);

static void denseArraySet(benchmark::State& state)
{
    const auto width = static_cast<uint8_t>(state.range(0));
    DenseArray array = chunkArray(width);
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    uint32_t round = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 4096; ++i)
            array.set(i, (i + round) & mask);
        ++round;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(denseArraySet)->Arg(1)->Arg(5)->Arg(12)->Arg(32);

// A palette that grows one id at a time widens the whole array each time it reaches 2^w.
static void denseArrayWidenOneBit(benchmark::State& state)
{
    for (auto _ : state) {
        DenseArray array = chunkArray(5);
        array.set(0, 32);
        benchmark::DoNotOptimize(array.getData());
    }
}
BENCHMARK(denseArrayWidenOneBit);

} // namespace quarrytide
