#include <benchmark/benchmark.h>

#include "foundation/Utilities.h"

namespace quarrytide {

namespace {
// Block-id-like data: long runs of a few values, as chunk and table payloads are.
std::vector<uint8_t> chunkLikeBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = 7;
    for (size_t i = 0; i < size; ++i) {
        if (i % 64 == 0)
            state = state * 1103515245 + 12345;
        bytes[i] = static_cast<uint8_t>((state >> 28) & 3);
    }
    return bytes;
}
} // namespace

// A hash table of the world file (8192 bytes, mostly zero) and a chunk-sized payload.
static void compressAtLevel9(benchmark::State& state)
{
    const std::vector<uint8_t> input = chunkLikeBytes(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out;
    for (auto _ : state) {
        compressBytes(input, out, 9);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(compressAtLevel9)->Arg(8192)->Arg(16384);

// With the expected size as the limit the inflation takes one pass into the thread's buffer; with
// a limit far above it the output buffer starts from the input's size and grows.
static void uncompress(benchmark::State& state)
{
    const std::vector<uint8_t> input = chunkLikeBytes(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> packed;
    compressBytes(input, packed, 9);
    const bool sizeKnown = state.range(1) != 0;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        const bool ok
            = sizeKnown ? uncompressBytes(packed, out, input.size()) : uncompressBytes(packed, out, size_t(64) << 20);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(uncompress)->Args({ 8192, 0 })->Args({ 8192, 1 })->Args({ 16384, 0 })->Args({ 16384, 1 });

} // namespace quarrytide
