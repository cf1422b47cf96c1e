// Multi-block machines in the hot paths, each figure beside its target: a casing use that
// searches all 15 x 15 x 15 cells around it for an owner, and block changes and break questions
// in a chunk that 256 multi-block machines watch.

#include <time.h>

#include <algorithm>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "blocks/IMachineBlock.h"
#include "blocks/MultiBlock.h"
#include "blocks/kinds/Casing.h"
#include "entities/Player.h"
#include "foundation/RGBABytes.h"
#include "machines/Machine.h"
#include "machines/components/MultiBlockComponent.h"

namespace quarrytide {

namespace {
const std::string watcherKind = "main:benchWatcher";
const std::string watchedCasing = "main:benchTinCasing";

class WatcherMachine : public Machine {
public:
    WatcherMachine(LocalWorld& world, glm::ivec3 pos)
        : Machine(world, pos)
    {
        addComponent<MultiBlockComponent>();
    }

    void serializeState(std::vector<uint8_t>&) override { }
    void deserializeState(const uint8_t*, size_t) override { }
};

// A machine block with one casing on top of it.
class WatcherBlock : public MultiBlock, public MachineBlockMixin<WatcherMachine> {
public:
    WatcherBlock()
        : MultiBlock(watcherKind, "Bench watcher", { "idle" })
    {
        structure.add(0, 0, 1, watchedCasing);
    }
};

void registerMultiBlockBenchKinds()
{
    static const bool registered = [] {
        benchKinds::registerBlockOnce<Casing>(watchedCasing, "Tin Casing", "tin");
        benchKinds::registerBlockOnce(std::make_unique<WatcherBlock>());
        benchKinds::registerBlockOnce(std::make_unique<PlainBlock>("main:benchStone", 1.0f));
        return true;
    }();
    (void)registered;
}

// The CPU time of this thread: the figures stay comparable on a machine that other builds share.
double threadMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return 1e6 * static_cast<double>(now.tv_sec) + 1e-3 * static_cast<double>(now.tv_nsec);
}

// Times each call of step and reports its mean microseconds of CPU time beside the target.
template <typename Step> void measureAgainst(benchmark::State& state, double targetMicroseconds, Step step)
{
    double spent = 0;
    for (auto _ : state) {
        const double start = threadMicroseconds();
        step();
        spent += threadMicroseconds() - start;
    }
    const double microseconds = spent / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["us"] = microseconds;
    state.counters["targetUs"] = targetMicroseconds;
    state.SetLabel(microseconds < targetMicroseconds ? "target met" : "TARGET MISSED");
}

// A casing that no machine owns, in the middle of a ready chunk: the owner search visits all
// 3375 cells before the use falls back to the held item's (an empty hand's) use.
void BM_CasingUseSearchesAllCells(benchmark::State& state)
{
    benchWorld::Setup setup(&registerMultiBlockBenchKinds);
    setup.load({ 0, 0, 0 });
    const glm::ivec3 pos { 8, 8, 8 };
    setup.world->setBlockAt(pos, watchedCasing, 0, false);
    Block& casing = *setup.world->getBlockAt(pos);
    Player player(*setup.world, "main:player", 1, "bench");
    measureAgainst(state, 50.0, [&] { casing.onInteract(*setup.world, player, pos, Side::East, RGBABytes {}); });
}
BENCHMARK(BM_CasingUseSearchesAllCells);

// 256 machines on the chunk's floor, each with its casing above it, all watching the chunk.
class WatchedChunk {
public:
    WatchedChunk()
        : setup(&registerMultiBlockBenchKinds)
    {
        setup.load({ 0, 0, 0 });
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                setup.world->setBlockAt({ x, y, 1 }, watchedCasing, 0, false);
                setup.world->setBlockAt({ x, y, 0 }, watcherKind, 0, true);
            }
        }
    }

    size_t watchers() { return setup.world->getChunk({ 0, 0, 0 }, nullptr)->monitorPositions.size(); }

    benchWorld::Setup setup;
};

// Stone set and removed in turn, with neighbour notification, above the casings: every change
// is told to all 256 watchers.
void BM_SetBlockInChunkWatchedBy256Machines(benchmark::State& state)
{
    WatchedChunk chunk;
    if (chunk.watchers() != 256) {
        state.SkipWithError("the machines do not watch the chunk");
        return;
    }
    LocalWorld& world = *chunk.setup.world;
    const int stone = world.getBlockId("main:benchStone");
    bool place = true;
    measureAgainst(state, 100.0, [&] {
        world.setBlockAt({ 7, 7, 8 }, place ? stone : 0, 0, true);
        place = !place;
    });
}
BENCHMARK(BM_SetBlockInChunkWatchedBy256Machines);

// A cell of no structure: all 256 watchers are asked and allow it.
void BM_CanBreakInChunkWatchedBy256Machines(benchmark::State& state)
{
    WatchedChunk chunk;
    if (chunk.watchers() != 256) {
        state.SkipWithError("the machines do not watch the chunk");
        return;
    }
    LocalWorld& world = *chunk.setup.world;
    measureAgainst(state, 100.0, [&] { benchmark::DoNotOptimize(world.canBreak({ 7, 7, 8 })); });
}
BENCHMARK(BM_CanBreakInChunkWatchedBy256Machines);
} // namespace

} // namespace quarrytide
