// Block kinds in the hot paths of physics and ray casts: collision boxes and overlap per cell,
// the voxel ray walk per sprite cell and along an 8-block ray, lookups by name, and the server's
// loading of collision boxes for a catalogue-sized registry without assets.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "BenchKinds.h"
#include "BenchWorldSetup.h"
#include "QuietStdout.h"
#include "blocks/BasicBlock.h"
#include "blocks/BlockRegistry.h"
#include "blocks/IBlockAtlas.h"
#include "foundation/Bitmap.h"

namespace quarrytide {

namespace {
class DiscardingAtlas : public IBlockAtlas {
public:
    uint32_t addSprite(const BlockSprite&) override { return emptySpace; }
};

void loadKind(Block& block)
{
    DiscardingAtlas atlas;
    Bitmap icon(glm::uvec2(8), nullptr);
    VoxelSprite itemSprite(glm::ivec3(8));
    block.loadBlockSprites(atlas, icon, itemSprite);
}

// A full cube, and a post: one column of voxels at the cell's edge, clear of the rays below.
void registerBlockBenchKinds()
{
    static const bool registered = [] {
        loadKind(benchKinds::registerBlockOnce<BasicBlock>("main:benchCube", "Cube", 15.0f, "cube"));
        loadKind(benchKinds::registerBlockOnce<BasicBlock>(
            "main:benchPost", "Post", 15.0f, "post", BoundingBox<int> { { 0, 0, 0 }, { 1, 1, 8 } }));
        return true;
    }();
    (void)registered;
}

// A row of 64 cells of one kind along +x, in the loaded chunks of a bench world.
struct Row {
    explicit Row(const std::string& kind)
        : setup(registerBlockBenchKinds)
    {
        for (int x = 0; x < 64; x += 16)
            setup.load({ x, 0, 0 });
        const int id = setup.world->getBlockId(kind);
        for (int x = 0; x < 64; ++x)
            setup.world->setBlockAt({ x, 3, 3 }, id, 0, false);
        block = blockRegistry.getBlockByName(kind);
    }

    benchWorld::Setup setup;
    Block* block = nullptr;
};

// The physics' question per cell: isIntersectedBy collects the cell's boxes (getCollisionBoxes
// into the thread's reused vector) and tests the body against them.
void BM_CollisionBoxesAndOverlapPerCell(benchmark::State& state)
{
    Row row("main:benchCube");
    World& world = *row.setup.world;
    const BoundingBox<double> body { { 0.2, 3.2, 3.9 }, { 0.8, 3.8, 5.7 } };
    int x = 0;
    row.block->isIntersectedBy(world, { 0, 3, 3 }, body);
    const uint64_t allocationsBefore = allocationsOnThisThread();
    for (auto _ : state) {
        const glm::ivec3 pos { x, 3, 3 };
        benchmark::DoNotOptimize(row.block->isIntersectedBy(world, pos, body));
        x = (x + 1) & 63;
    }
    state.counters["allocations/cell"]
        = static_cast<double>(allocationsOnThisThread() - allocationsBefore) / static_cast<double>(state.iterations());
    state.SetLabel("target <= 50 ns, no allocation");
}
BENCHMARK(BM_CollisionBoxesAndOverlapPerCell);

// The yardstick of the two above and below: the world's own lookup of a cell's meta byte, which
// every per-cell query of a sprite kind makes once.
void BM_WorldGetBlockMetaPerCell(benchmark::State& state)
{
    Row row("main:benchCube");
    World& world = *row.setup.world;
    int x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.getBlockMeta({ x, 3, 3 }));
        x = (x + 1) & 63;
    }
    state.SetLabel("world lookup, part of each per-cell figure");
}
BENCHMARK(BM_WorldGetBlockMetaPerCell);

// Argument 0: a ray straight into the cube (hit at the first voxel); 1: a slanted ray through
// the post's cell that misses it (the longest walk, about 20 voxels).
void BM_SpriteRayPerCell(benchmark::State& state)
{
    const bool slanted = state.range(0) == 1;
    Row row(slanted ? "main:benchPost" : "main:benchCube");
    World& world = *row.setup.world;
    const glm::dvec3 direction = slanted ? glm::dvec3(0.6, 0.55, 0.58) : glm::dvec3(1.0, 0.0, 0.0);
    const glm::dvec3 entry = slanted ? glm::dvec3(0.0, 3.01, 3.02) : glm::dvec3(0.0, 3.5, 3.5);
    int x = 0;
    for (auto _ : state) {
        Side side = Side::West;
        RGBABytes colour;
        const glm::dvec3 origin = entry + glm::dvec3(x, 0.0, 0.0);
        benchmark::DoNotOptimize(row.block->isIntersectedByRay(world, { x, 3, 3 }, origin, direction, side, colour));
        x = (x + 1) & 63;
    }
    state.SetLabel(slanted ? "target <= 150 ns (slanted miss)" : "target <= 150 ns (straight hit)");
}
BENCHMARK(BM_SpriteRayPerCell)->Arg(0)->Arg(1);

// The world's ray cast over 8 post cells: every cell runs the voxel walk and lets the ray pass.
void BM_EightBlockRayThroughSpriteCells(benchmark::State& state)
{
    Row row("main:benchPost");
    World& world = *row.setup.world;
    const glm::dvec3 origin { 10.5, 3.5, 3.5 };
    const glm::dvec3 direction { 1.0, 0.0, 0.0 };
    for (auto _ : state) {
        const RayHit hit = world.castRay(origin, direction, 8.0);
        benchmark::DoNotOptimize(hit);
    }
    state.SetLabel("target <= 2 us");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 8);
}
BENCHMARK(BM_EightBlockRayThroughSpriteCells)->Unit(benchmark::kNanosecond);

std::vector<std::string> catalogueNames(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("main:benchKind" + std::to_string(i) + (i % 3 == 0 ? "Ore" : "Planks"));
    return names;
}

void BM_GetBlockByName(benchmark::State& state)
{
    BlockRegistry registry;
    registry.registerBlock<AirBlock>("main:air");
    const std::vector<std::string> names = catalogueNames(500);
    for (const std::string& name : names)
        registry.registerBlock<BasicBlock>(name, "Kind", 10.0f, "kind");
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.getBlockByName(names[next]));
        next = next + 1 == names.size() ? 0 : next + 1;
    }
    state.SetLabel("target <= 50 ns (500 kinds)");
}
BENCHMARK(BM_GetBlockByName);

// 500 sprite kinds as the catalogue makes them: mostly whole cubes, every tenth a smaller box and
// every seventh with a slab.
void BM_LoadBoxesOnServer(benchmark::State& state)
{
    const std::vector<std::string> names = catalogueNames(500);
    QuietStdout quiet;
    for (auto _ : state) {
        state.PauseTiming();
        auto registry = std::make_unique<BlockRegistry>();
        for (size_t i = 0; i < names.size(); ++i) {
            const BoundingBox<int> box
                = i % 10 == 0 ? BoundingBox<int> { { 2, 2, 0 }, { 6, 6, 5 } } : BasicBlock::wholeCube;
            registry->registerBlock<BasicBlock>(i % 7 == 0 ? 1 : 0, names[i], "Kind", 10.0f, "kind", box);
        }
        state.ResumeTiming();
        registry->loadBoxesOnServer();
        state.PauseTiming();
        registry.reset();
        state.ResumeTiming();
    }
    state.SetLabel("500 kinds, no target");
}
BENCHMARK(BM_LoadBoxesOnServer)->Unit(benchmark::kMillisecond);
} // namespace

} // namespace quarrytide
