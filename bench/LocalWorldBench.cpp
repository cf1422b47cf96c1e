// The local world's hot paths: the tick with many machines and entities, saving the dynamic
// state into the plan, saving changed chunks into the world file, and setting blocks while many
// signals are pending.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "BenchKinds.h"
#include "BenchShortMode.h"
#include "BenchStoreData.h"
#include "BenchWorldSetup.h"
#include "blocks/IMachineBlock.h"
#include "entities/Entity.h"
#include "machines/Machine.h"
#include "storage/DataUpdatePlanner.h"

namespace quarrytide {

namespace {
class BenchMachine : public Machine {
public:
    using Machine::Machine;

    void update() override
    {
        if (busy)
            ++updates;
    }
    void serializeState(std::vector<uint8_t>& out) override { serializeInto(out, updates, uint64_t { 0 }); }
    void deserializeState(const uint8_t* data, size_t size) override { deserialize(data, size, updates); }

    uint64_t updates = 0;
    // An idle machine keeps its state from tick to tick, as a machine without work does.
    bool busy = true;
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
    void draw(IWorldPainter&) override { }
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

// Reports a failed commit as the benchmark's error and answers whether the commit went well. After
// an error the benchmark library stops on any timing call: the caller leaves its loop.
bool check(benchmark::State& state, bool committed)
{
    if (!committed)
        state.SkipWithError("commit failed");
    return committed;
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

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The value below which the share of the sorted samples lies.
double percentile(const std::vector<double>& sorted, double share)
{
    const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(share * static_cast<double>(sorted.size())));
    return sorted[index];
}

// 2,000 ticks (140 in the short mode) of range(0) machines, of which range(2) percent are busy (their state changes
// every tick), and range(1) entities, as the game ticks them: every 16 ms, with a commit due 2001 ms after the last one
// ended when range(3) is 1, or never when it is 0. Reports the world thread's CPU time per tick (p50, p99, max, the
// budget is 16 ms), the same over the ticks that started a commit, and the wall time's p99 and max, which include waits
// for a loaded machine's other work.
void BM_LocalWorldTickPercentiles(benchmark::State& state)
{
    const int ticks = benchShort::pick(2000, 140);
    constexpr uint32_t tickMs = 16;
    BenchSetup setup;
    setup.placeMachines(static_cast<int>(state.range(0)));
    for (int64_t i = 0; i < state.range(1); ++i)
        setup.world->spawn<BenchEntity>();
    const auto& machines = setup.world->getMachines();
    for (size_t i = 0; i < machines.size(); ++i)
        static_cast<BenchMachine&>(*machines[i]).busy = static_cast<int64_t>(i % 100) < state.range(2);
    const bool commits = state.range(3) != 0;
    // The first commit writes every file; the measured ones write what changed since.
    setup.commitNow();
    setup.world->update();
    std::vector<double> cpu;
    std::vector<double> wall;
    std::vector<double> commitTicks;
    for (auto _ : state) {
        cpu.clear();
        wall.clear();
        commitTicks.clear();
        // Ticks are paced every 16 ms and the commit clock follows the real one, so a commit
        // that takes long on a worker delays the next one as it does in the game.
        const auto start = std::chrono::steady_clock::now();
        const uint32_t clockStart = setup.clock->load();
        for (int tick = 0; tick < ticks; ++tick) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(tick * tickMs));
            if (commits) {
                const auto elapsed = std::chrono::steady_clock::now() - start;
                *setup.clock = clockStart
                    + static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
            }
            const uint64_t generation = setup.world->getPlanner().getCurrentGeneration();
            const auto wallStart = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            setup.world->update();
            cpu.push_back(threadCpuMs() - cpuStart);
            // A tick that started a commit handed out the plan, which moves its generation on.
            if (setup.world->getPlanner().getCurrentGeneration() != generation)
                commitTicks.push_back(cpu.back());
            wall.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count());
        }
        state.PauseTiming();
        benchWorld::waitForPool();
        state.ResumeTiming();
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    state.counters["p50_ms"] = percentile(cpu, 0.50);
    state.counters["p99_ms"] = percentile(cpu, 0.99);
    state.counters["max_ms"] = cpu.back();
    state.counters["wall_p99_ms"] = percentile(wall, 0.99);
    state.counters["wall_max_ms"] = wall.back();
    state.counters["budget_ms"] = tickMs;
    std::sort(commitTicks.begin(), commitTicks.end());
    state.counters["commits"] = static_cast<double>(commitTicks.size());
    if (!commitTicks.empty()) {
        state.counters["commit_p50_ms"] = percentile(commitTicks, 0.50);
        state.counters["commit_max_ms"] = commitTicks.back();
    }
}
BENCHMARK(BM_LocalWorldTickPercentiles)
    ->ArgNames({ "machines", "entities", "busy%", "commits" })
    ->Args({ 10000, 1000, 100, 0 })
    ->Args({ 10000, 1000, 100, 1 })
    ->Args({ 10000, 1000, 5, 0 })
    ->Args({ 10000, 1000, 5, 1 })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
        if (!check(state, bool(setup.world->getStore().update(files, generation))))
            break;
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

} // namespace quarrytide
