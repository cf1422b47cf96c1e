// Fluid flow on a loaded local world: one cell's flow step, resting and pulling, and one tick of
// a walled puddle of 1,000 cells that all move.

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "blocks/Fluid.h"
#include "blocks/FluidBlock.h"

namespace quarrytide {

namespace {
const std::string benchWater = "main:benchWater";
const std::string fluidBenchStone = "main:fluidBenchStone";

void registerFluidBenchKinds()
{
    static const bool registered = [] {
        benchKinds::registerFluidsOnce();
        benchKinds::registerBlockOnce<FluidBlock>(benchWater, "main:water");
        benchKinds::registerBlockOnce(std::make_unique<PlainBlock>(fluidBenchStone, 1.0f));
        return true;
    }();
    (void)registered;
}

class FluidSetup : public benchWorld::Setup {
public:
    // Loads the chunks from the origin up to x and y below extent, in the layer at z = 0.
    explicit FluidSetup(int extent)
        : Setup(&registerFluidBenchKinds)
        , water(world->getBlockId(benchWater))
        , stone(world->getBlockId(fluidBenchStone))
    {
        for (int x = 0; x < extent; x += 16) {
            for (int y = 0; y < extent; y += 16)
                load({ x, y, 0 });
        }
        block = world->getBlockById(water);
    }

    // Stone below and around the box of cells from min to max (inclusive) in the layer min.z.
    void wallIn(glm::ivec3 min, glm::ivec3 max)
    {
        for (int x = min.x - 1; x <= max.x + 1; ++x) {
            for (int y = min.y - 1; y <= max.y + 1; ++y) {
                world->setBlockAt({ x, y, min.z - 1 }, stone, 0, false);
                const bool inside = x >= min.x && x <= max.x && y >= min.y && y <= max.y;
                if (!inside)
                    world->setBlockAt({ x, y, min.z }, stone, 0, false);
            }
        }
    }

    // Two walled-in cells side by side: cell at the step's position, beside one step East.
    void placePair(int cellMeta, int besideMeta)
    {
        wallIn(cell, beside);
        world->setBlockAt(cell, water, static_cast<uint8_t>(cellMeta), false);
        world->setBlockAt(beside, water, static_cast<uint8_t>(besideMeta), false);
    }

    void step() { block->onSignal(*world, cell, FluidBlock::flowSignal); }

    const int water;
    const int stone;
    Block* block = nullptr;
    const glm::ivec3 cell { 8, 8, 5 };
    const glm::ivec3 beside { 9, 8, 5 };
};

// Two single units side by side on stone: each step reads the six neighbours, wakes the other
// cell and writes nothing, the state of a puddle that has come to rest.
void BM_FluidStepResting(benchmark::State& state)
{
    FluidSetup setup(16);
    setup.placePair(0, 0);
    for (auto _ : state)
        setup.step();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("target >= 1 M steps/s");
}
BENCHMARK(BM_FluidStepResting);

// A cell beside a fuller one of its kind: each step takes one unit, writes both metas and
// notifies the cell's neighbours. The two cells are refilled once they have levelled out.
void BM_FluidStepPulling(benchmark::State& state)
{
    FluidSetup setup(16);
    setup.placePair(0, FluidBlock::fullMeta);
    for (auto _ : state) {
        setup.step();
        if (*setup.world->getBlockMeta(setup.cell) + 1 >= *setup.world->getBlockMeta(setup.beside)) {
            setup.world->setBlockMeta(setup.cell, 0, false);
            setup.world->setBlockMeta(setup.beside, FluidBlock::fullMeta, false);
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("target >= 1 M steps/s");
}
BENCHMARK(BM_FluidStepPulling);

// 40 x 25 cells walled in on stone, alternately nearly empty and well filled, so every cell
// pulls or is pulled from; every cell's flow step is due in the measured tick.
void BM_FluidPuddleTick(benchmark::State& state)
{
    FluidSetup setup(48);
    const glm::ivec3 min { 4, 4, 5 };
    const glm::ivec3 max { 43, 28, 5 };
    setup.wallIn(min, max);
    std::vector<glm::ivec3> cells;
    for (int x = min.x; x <= max.x; ++x) {
        for (int y = min.y; y <= max.y; ++y)
            cells.push_back({ x, y, min.z });
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (const glm::ivec3 cell : cells) {
            const int meta = (cell.x + cell.y) % 2 ? 200 : 10;
            setup.world->setBlockAt(cell, setup.water, static_cast<uint8_t>(meta), false);
            setup.world->sendSignal(cell, FluidBlock::flowSignal, 1);
        }
        // Runs the signals already due, so that only the puddle's steps fall into the next tick.
        setup.world->update();
        state.ResumeTiming();
        setup.world->update();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cells.size()));
    state.counters["cells"] = static_cast<double>(cells.size());
    state.SetLabel("target <= 1 ms per tick");
}
BENCHMARK(BM_FluidPuddleTick)->Unit(benchmark::kMicrosecond);
} // namespace

} // namespace quarrytide
