/*
 * Times encoding and decoding of one fixed record of mixed field types in memory. Both benchmarks
 * start from the same deterministic record, built outside the timed loop, and report throughput
 * from its encoded size, so their byte rates compare directly.
 */
#include <benchmark/benchmark.h>

#include "foundation/Format.h"
#include "storage/Serialization.h"

namespace quarrytide {

namespace {
// About 1 MB in the shapes that records are made of: raw bytes, integers, texts and a map.
struct LargeRecord {
    std::vector<uint8_t> blob;
    std::vector<uint32_t> numbers;
    std::vector<std::string> names;
    std::map<std::string, int64_t> counters;

    static LargeRecord make()
    {
        LargeRecord record;
        record.blob.resize(512 * 1024);
        // The cast keeps the low eight bits, so the bytes wrap: index 9 gives 279, stored as 23.
        for (size_t i = 0; i < record.blob.size(); ++i)
            record.blob[i] = static_cast<uint8_t>(i * 31);
        record.numbers.resize(48 * 1024);
        // Only the low 32 bits of the product stay: index 2 gives 5308871522, stored as
        // 1013904226.
        for (size_t i = 0; i < record.numbers.size(); ++i)
            record.numbers[i] = static_cast<uint32_t>(i * 2654435761u);
        for (int i = 0; i < 12000; ++i)
            record.names.push_back(formatString("main:blockName$+", i));
        for (int i = 0; i < 2000; ++i)
            record.counters[formatString("wgrid/lvl0/x$+/y0/z0", i)] = i * 1000;
        return record;
    }

    void encode(std::vector<uint8_t>& out) const { serializeInto(out, blob, numbers, names, counters); }
    // The fields must be listed in the order encode() writes them.
    size_t decode(const std::vector<uint8_t>& in)
    {
        return deserialize(in.data(), in.size(), blob, numbers, names, counters);
    }
};
} // namespace

static void serializationEncodeLargeRecord(benchmark::State& state)
{
    const LargeRecord record = LargeRecord::make();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so later iterations can reuse the memory.
        out.clear();
        record.encode(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
    state.counters["recordBytes"] = static_cast<double>(out.size());
}
BENCHMARK(serializationEncodeLargeRecord);

static void serializationDecodeLargeRecord(benchmark::State& state)
{
    std::vector<uint8_t> encoded;
    LargeRecord::make().encode(encoded);
    for (auto _ : state) {
        // A fresh record makes each pass fill empty containers; building and destroying it counts
        // in the measured time.
        LargeRecord record;
        benchmark::DoNotOptimize(record.decode(encoded));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded.size()));
    state.counters["recordBytes"] = static_cast<double>(encoded.size());
}
BENCHMARK(serializationDecodeLargeRecord);

} // namespace quarrytide
