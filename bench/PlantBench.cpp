// The plant kinds' hot paths: a maple sapling's final step, which builds the largest crown a
// sapling grows, and grass checks rescheduled by neighbour changes among many pending signals.

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchPlantKinds.h"
#include "BenchWorldSetup.h"

namespace quarrytide {

namespace {

// Both benchmarks build their world through benchWorld::Setup, which is handed the kind
// registration, and only then look blocks up by name. Each calls the block's own method directly
// instead of waiting for world ticks to reach it. The sapling run restores its plot untimed before
// every step, while the grass run carries its pending checks from one iteration to the next.
void BM_MapleSaplingFinalStep(benchmark::State& state)
{
    benchWorld::Setup setup(&benchKinds::registerMapleKinds);
    LocalWorld& world = *setup.world;
    const glm::ivec3 saplingPos { 8, 8, 1 };
    const glm::ivec3 soilPos = saplingPos - glm::ivec3(0, 0, 1);
    // Loaded once ahead of the loop, so chunk loading stays out of the measured time.
    for (const int z : LiveSculptor::verticalOrigins(saplingPos.z, Sapling::sculptorHeight)) {
        for (const int x : LiveSculptor::horizontalOrigins(saplingPos.x)) {
            for (const int y : LiveSculptor::horizontalOrigins(saplingPos.y))
                setup.load({ x, y, z });
        }
    }
    Block& sapling = *blockRegistry.getBlockByName("main:mapleSapling");
    // Nutrition 3 makes the crown's radius 6, beyond the maple's usual maximum.
    constexpr int crownReach = 7;
    // 1 + 2 * 7 + 14 = 29, the highest layer cleared before each step.
    constexpr int treeTop = 1 + 2 * crownReach + 14;
    for (auto _ : state) {
        state.PauseTiming();
        // The previous iteration's tree still stands here. Clearing x and y 1 to 15 and z 1 to 29
        // gives each step the same empty space.
        for (int z = saplingPos.z; z <= treeTop; ++z) {
            for (int y = saplingPos.y - crownReach; y <= saplingPos.y + crownReach; ++y) {
                for (int x = saplingPos.x - crownReach; x <= saplingPos.x + crownReach; ++x)
                    world.setBlockAt({ x, y, z }, 0, 0, false);
            }
        }
        world.setBlockAt(soilPos, "main:farmland", FarmLand::makeUpdatedMeta(0, 3, 3), false);
        world.setBlockAt(saplingPos, "main:mapleSapling", Sapling::fullyGrownMeta, false);
        state.ResumeTiming();
        sapling.onSignal(world, saplingPos, Sapling::growthSignal);
    }
    // Checked once after the loop, so it covers the last iteration's tree.
    if (world.getBlockAt(saplingPos)->getId() != "main:mapleLog")
        state.SkipWithError("no tree grew");
    state.SetLabel("target <= 5 ms");
}
BENCHMARK(BM_MapleSaplingFinalStep)->Unit(benchmark::kMillisecond);

void BM_GrassCheckReschedules(benchmark::State& state)
{
    benchWorld::Setup setup(&benchKinds::registerMapleKinds);
    LocalWorld& world = *setup.world;
    auto& dirt = static_cast<Dirt&>(*blockRegistry.getBlockByName("main:dirt"));
    constexpr int pending = 100000;
    constexpr int perTick = 10000;
    std::vector<glm::ivec3> positions;
    positions.reserve(pending);
    // Distinct cells of a 100 x 100 x 10 box: i = 12345 gives { 45, 23, 1 }.
    for (int i = 0; i < pending; ++i)
        positions.push_back({ i % 100, (i / 100) % 100, i / 10000 });
    for (const glm::ivec3 pos : positions)
        dirt.scheduleGrassCheck(world, pos);
    // Kept across iterations, so ten of them reschedule each position once before wrapping to 0.
    size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < perTick; ++i) {
            dirt.scheduleGrassCheck(world, positions[next]);
            next = (next + 1) % positions.size();
        }
        world.dispatchSignals();
        world.updateClocks();
    }
    state.SetItemsProcessed(state.iterations() * perTick);
    state.counters["pending"] = pending;
    state.SetLabel("target <= 2 ms for 10000 among 100000 pending");
}
BENCHMARK(BM_GrassCheckReschedules)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace quarrytide
