// The local world's hot paths: the tick with many machines and entities, saving the dynamic
// state into the plan, saving changed chunks into the world file, and setting blocks while many
// signals are pending.

#include <algorithm>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "storage/DataUpdatePlanner.h"
#include "BenchKinds.h"
#include "BenchStoreData.h"
#include "BenchWorldSetup.h"
#include "../tests/support/PlainBlock.h"
#include "blocks/IMachineBlock.h"
#include "entities/Entity.h"
#include "machines/Machine.h"

namespace quarrytide {

namespace {
class BenchMachine : public Machine {
public:
    using Machine::Machine;

    void update() override { ++updates; }
    void serializeState(std::vector<uint8_t>& out) override { serializeInto(out, updates, uint64_t { 0 }); }
    void deserializeState(const uint8_t* data, size_t size) override { deserialize(data, size, updates); }

    uint64_t updates = 0;
};

class BenchMachineBlock : public PlainBlock, public MachineBlockMixin<BenchMachine> {
public:
    BenchMachineBlock()
        : PlainBlock("main:benchMachine", 1.0f)
    {
    }
};

class BenchEntity : public Entity {
public:
    BenchEntity(World& world, uint64_t id)
        : Entity(world, "main:benchEntity", id)
    {
    }

    void update() override { ++updates; }
    void draw(GraphicsContext&, WorldDisplay&) override { }
    void onMessage(const void*, size_t) override { }
    void serializeState(std::vector<uint8_t>&) override { }
    size_t deserializeState(const uint8_t*, size_t) override { return 0; }

    uint64_t updates = 0;
};

void registerLocalWorldBenchKinds()
{
    static const bool registered = [] {
        benchKinds::registerBlockOnce(std::make_unique<PlainBlock>("main:benchStone", 1.0f));
        benchKinds::registerBlockOnce(std::make_unique<PlainBlock>("main:benchDirt", 1.0f));
        benchKinds::registerBlockOnce(std::make_unique<PlainBlock>("main:benchGrass", 1.0f));
        benchKinds::registerBlockOnce(std::make_unique<PlainBlock>("main:benchOre", 1.0f));
        benchKinds::registerBlockOnce(std::make_unique<BenchMachineBlock>());
        return true;
    }();
    (void)registered;
}

void check(benchmark::State& state, bool committed)
{
    if (!committed)
        state.SkipWithError("commit failed");
}

class BenchSetup : public benchWorld::Setup {
public:
    BenchSetup()
        : Setup(&registerLocalWorldBenchKinds)
    {
    }

    // The i-th block when blocks fill chunks along x from the origin.
    static glm::ivec3 blockNumber(int i) { return { (i >> 12) * 16 + (i & 15), (i >> 4) & 15, (i >> 8) & 15 }; }

    // Loads the chunks that hold the first count blocks.
    void loadBlocks(int count)
    {
        for (int i = 0; i < count; i += Chunk::numBlocks)
            load(blockNumber(i) & ~15);
    }

    // count machines, filling chunks along x from the origin.
    void placeMachines(int count)
    {
        loadBlocks(count);
        const int machineId = world->getBlockId("main:benchMachine");
        for (int i = 0; i < count; ++i)
            world->setBlockAt(blockNumber(i), machineId, 0, false);
    }

    // Loads count chunks side by side and fills each with the terrain of benchStore::chunkData.
    std::vector<Chunk*> loadTerrainChunks(int count)
    {
        const int air = world->getBlockId("main:air");
        const int stone = world->getBlockId("main:benchStone");
        const int dirt = world->getBlockId("main:benchDirt");
        const int grass = world->getBlockId("main:benchGrass");
        const int ore = world->getBlockId("main:benchOre");
        const int kinds[] = { air, stone, dirt, grass, ore, ore, ore, ore, ore };
        std::vector<Chunk*> chunks;
        for (int i = 0; i < count; ++i) {
            Chunk& chunk = load({ (i % 16) * 16, 0, (i / 16) * 16 });
            const benchStore::Bytes data = benchStore::chunkData(i);
            for (int index = 0; index < Chunk::numBlocks; ++index) {
                const glm::ivec3 pos { index & 15, (index >> 4) & 15, index >> 8 };
                chunk.setBlockId(pos, kinds[std::min<size_t>(data[index], 8)]);
                chunk.setMeta(pos, data[Chunk::numBlocks + index]);
            }
            chunks.push_back(&chunk);
        }
        return chunks;
    }
};

void BM_LocalWorldTick(benchmark::State& state)
{
    BenchSetup setup;
    setup.placeMachines(static_cast<int>(state.range(0)));
    for (int64_t i = 0; i < state.range(1); ++i)
        setup.world->spawn<BenchEntity>();
    setup.world->update();
    for (auto _ : state)
        setup.world->update();
    state.SetItemsProcessed(state.iterations() * (state.range(0) + state.range(1)));
    state.counters["machines"] = static_cast<double>(state.range(0));
    state.counters["entities"] = static_cast<double>(state.range(1));
}
BENCHMARK(BM_LocalWorldTick)->Args({ 10000, 1000 })->Unit(benchmark::kMicrosecond);

void BM_SaveDynamicState(benchmark::State& state)
{
    BenchSetup setup;
    setup.placeMachines(static_cast<int>(state.range(0)));
    std::vector<Chunk*> changed;
    for (int64_t i = 0; i < state.range(1); ++i)
        changed.push_back(&setup.load({ static_cast<int>(i) * 16, 64, 0 }));
    for (int64_t i = 0; i < 50; ++i)
        setup.world->sendSignal({ static_cast<int>(i), 1, 1 }, 1, static_cast<int>(i) + 1);
    for (auto _ : state) {
        for (Chunk* chunk : changed)
            setup.world->markNeedsSaving(*chunk);
        setup.world->saveDynamicState();
        state.PauseTiming();
        setup.world->getPlanner().unpack();
        state.ResumeTiming();
    }
    state.counters["machines"] = static_cast<double>(state.range(0));
    state.counters["chunks"] = static_cast<double>(state.range(1));
}
BENCHMARK(BM_SaveDynamicState)->Args({ 1000, 200 })->Unit(benchmark::kMicrosecond);

// The world's save of range(0) changed terrain chunks: their grid files planned, then the plan
// committed to the world file as the world's commit task does it, with a pool of the game's size.
void BM_SaveChangedChunksToWorldFile(benchmark::State& state)
{
    BenchSetup setup;
    const std::vector<Chunk*> changed = setup.loadTerrainChunks(static_cast<int>(state.range(0)));
    setup.world->getStore().setCompressionPool(&benchStore::gameSizedPool());
    for (auto _ : state) {
        for (Chunk* chunk : changed)
            setup.world->markNeedsSaving(*chunk);
        setup.world->saveDynamicState();
        const uint64_t generation = setup.world->getPlanner().getCurrentGeneration();
        const AtomicDataStore::FileMap files = setup.world->getPlanner().unpack();
        check(state, setup.world->getStore().update(files, generation).empty());
    }
    state.counters["chunks"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SaveChangedChunksToWorldFile)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// count signals for the next tick, each at its own block: every one is checked against the
// tick's list for a duplicate. The next tick delivers them, untimed.
void BM_SameTickSignals(benchmark::State& state)
{
    BenchSetup setup;
    const int count = static_cast<int>(state.range(0));
    setup.loadBlocks(count);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            setup.world->sendSignal(BenchSetup::blockNumber(i), 1, 1);
        state.PauseTiming();
        setup.world->updateClocks();
        setup.world->dispatchSignals();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SameTickSignals)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Changes a block where no signal waits, and one where a signal waits, among many pending signals.
void BM_SetBlockAtWithPendingSignals(benchmark::State& state)
{
    BenchSetup setup;
    setup.load({ 0, 0, 0 });
    const int signals = static_cast<int>(state.range(0));
    for (int i = 0; i < signals; ++i)
        setup.world->sendSignal({ 1000 + i, 0, 0 }, 1, 1 + i % 1000);
    const bool withSignal = state.range(1) != 0;
    const int stoneId = setup.world->getBlockId("main:benchStone");
    uint8_t meta = 0;
    for (auto _ : state) {
        if (withSignal) {
            state.PauseTiming();
            setup.world->sendSignal({ 5, 5, 5 }, 1, 1);
            state.ResumeTiming();
        }
        setup.world->setBlockAt({ 5, 5, 5 }, stoneId, ++meta, false);
    }
    state.counters["pending"] = static_cast<double>(signals);
}
BENCHMARK(BM_SetBlockAtWithPendingSignals)
    ->Args({ 0, 0 })
    ->Args({ 100000, 0 })
    ->Args({ 100000, 1 })
    ->Unit(benchmark::kMicrosecond);
} // namespace

}  // namespace quarrytide
