#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "storage/DataUpdatePlanner.h"
#include "world/Chunk.h"
#include "world/ChunkDataPayload.h"
#include "world/World.h"

namespace quarrytide {

namespace {
// A world whose chunks and nodes finish loading as soon as they are requested.
class BenchWorld : public World {
public:
    void onChunkRequested(std::shared_ptr<Chunk> chunk, float) override { chunk->markLoadingComplete(*this); }
    void onWorldGridNodeCreated(std::shared_ptr<WorldGridNode> node) override { node->markLoaded(); }
    bool canPurgeChunk(Chunk&) override { return true; }
    void close() override { }
    void update() override { housekeep(); }
    void sendMessageToEntity(uint64_t, const void*, size_t) override { }
    bool isLocal() override { return true; }
    void onPlayerUpdateOver(Player&) override { }
    void sendCreateEntityMessageToClients(std::shared_ptr<Entity>) override { }
    void sendDeleteEntityMessageToClients(uint64_t) override { }
    void onPlayerMessage(Player&, const void*, size_t) override { }
    void playSound(Sound&, glm::ivec3, glm::vec3) override { }
};

glm::ivec3 positionOf(int index) { return { index & 15, (index >> 4) & 15, index >> 8 }; }

// A chunk with terrain-like variety: n distinct ids in layers, a few scattered.
void fillChunk(Chunk& chunk, int distinctIds)
{
    for (int i = 0; i < Chunk::numBlocks; ++i) {
        const glm::ivec3 pos = positionOf(i);
        chunk.setBlockId(pos, (pos.z + (i * 2654435761u >> 28)) % distinctIds);
        chunk.setMeta(pos, static_cast<uint8_t>(i));
    }
}

void chunkGetBlockId(benchmark::State& state)
{
    BenchWorld world;
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    fillChunk(*chunk, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < Chunk::numBlocks; ++i)
            sum += chunk->getBlockId(positionOf(i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Chunk::numBlocks);
}
BENCHMARK(chunkGetBlockId)->Arg(2)->Arg(16)->Arg(120);

void chunkSetBlockId(benchmark::State& state)
{
    BenchWorld world;
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    const int distinct = static_cast<int>(state.range(0));
    fillChunk(*chunk, distinct);
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < Chunk::numBlocks; ++i)
            chunk->setBlockId(positionOf(i), (i + round) % distinct);
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * Chunk::numBlocks);
}
BENCHMARK(chunkSetBlockId)->Arg(2)->Arg(16)->Arg(120);

void chunkToPayload(benchmark::State& state)
{
    BenchWorld world;
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    fillChunk(*chunk, 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(chunk->toPayload());
}
BENCHMARK(chunkToPayload);

void chunkFromPayload(benchmark::State& state)
{
    BenchWorld world;
    const ChunkHandle source = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    fillChunk(*source, 16);
    const auto payload = std::make_unique<Protocol::ChunkDataPayload>(source->toPayload());
    const ChunkHandle target = world.requestChunk({ 16, 0, 0 }, nullptr, 0.0f);
    for (auto _ : state)
        target->fromPayload(*payload);
}
BENCHMARK(chunkFromPayload);

void chunkSaveGrid(benchmark::State& state)
{
    BenchWorld world;
    const ChunkHandle chunk = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    fillChunk(*chunk, 16);
    DataUpdatePlanner planner;
    for (auto _ : state)
        chunk->save(planner);
}
BENCHMARK(chunkSaveGrid);

void chunkLoadGrid(benchmark::State& state)
{
    BenchWorld world;
    const ChunkHandle source = world.requestChunk({ 0, 0, 0 }, nullptr, 0.0f);
    fillChunk(*source, 16);
    std::vector<uint8_t> bytes;
    source->serializeGrid(bytes);
    const ChunkHandle target = world.requestChunk({ 16, 0, 0 }, nullptr, 0.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(target->deserializeGrid(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(chunkLoadGrid);

// The default view distance of 16 chunks: a box of 33 chunks on each axis, 35937 chunks, moved
// back and forth by one chunk, so each move counts 1089 chunks in and 1089 out, over as many ticks
// of the retain budget as that takes.
void moveRetainBoxByOneChunk(benchmark::State& state)
{
    BenchWorld world;
    const uint64_t view = world.allocView();
    const BoundingBox<int> first { { -256, -256, -256 }, { 272, 272, 272 } };
    BoundingBox<int> second = first;
    second.min.x += 16;
    second.max.x += 16;
    const auto moveTo = [&](const BoundingBox<int>& box) {
        world.setRetainBox(view, box);
        while (!world.advanceRetainBoxes()) { }
    };
    moveTo(first);
    moveTo(second);
    bool atFirst = false;
    for (auto _ : state) {
        moveTo(atFirst ? second : first);
        atFirst = !atFirst;
    }
    state.counters["chunks"] = world.getNumLoadedChunks();
}
BENCHMARK(moveRetainBoxByOneChunk)->Unit(benchmark::kMillisecond);

// The housekeeping rounds that purge 8192 released chunks that may all be purged: a round stops
// once it has taken the purge's CPU time of a tick, so the figure is the time of every round until
// the queue is empty, and "rounds" says how many ticks that took.
void housekeepPurging8192Chunks(benchmark::State& state)
{
    int64_t rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<BenchWorld>();
        for (int i = 0; i < 8192; ++i)
            world->requestChunk({ 16 * (i & 31), 16 * ((i >> 5) & 31), 16 * (i >> 10) }, nullptr, 0.0f);
        world->housekeep();
        state.ResumeTiming();
        // Every round purges at least one chunk that may go, so more rounds than chunks mean one
        // purged nothing and the queue would never empty.
        int roundsLeft = 8192 + 1;
        while (world->getPurgeQueueSize() != 0 && roundsLeft-- > 0) {
            world->housekeep();
            ++rounds;
        }
        if (world->getPurgeQueueSize() != 0) {
            // Timing calls after an error stop the benchmark library: the loop ends here.
            state.SkipWithError("the housekeeping rounds left chunks in the purge queue");
            break;
        }
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["rounds"] = benchmark::Counter(static_cast<double>(rounds), benchmark::Counter::kAvgIterations);
}
BENCHMARK(housekeepPurging8192Chunks)->Unit(benchmark::kMillisecond);
} // namespace

} // namespace quarrytide
