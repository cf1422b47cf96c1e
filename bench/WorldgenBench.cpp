// World generation: node values, cold terrain and tunnel regions, the underground stage on a
// warm generator, and cached terrain lookups while another region is being computed. Each
// benchmark's label states its target.

#include <atomic>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "BenchWorldSetup.h"
#include "blocks/Block.h"
#include "worldgen/SurvivalWorldGenerator.h"

namespace quarrytide {

namespace {
void registerStageKinds()
{
    static const bool registered = [] {
        for (const char* name : { "main:grass", "main:dirt", "main:clay", "main:waterBlock", "main:stone",
                 "main:stoneLimestone", "main:stoneBasalt", "main:stoneGranite", "main:sand", "main:stoneMarble",
                 "main:stoneCopperOre", "main:ironOre", "main:coalOre", "main:leadOre", "main:stoneTinOre",
                 "main:siliconOre", "main:silverOre", "main:uraniumOreMantle", "main:diamondOreX", "main:nickelOre",
                 "main:goldOre", "main:ringwoodite", "main:quartzCrystal", "main:emeraldCrystal", "main:lapisCrystal" })
            blockRegistry.registerBlock(std::make_unique<PlainBlock>(name, 1.0f));
        return true;
    }();
    (void)registered;
}

benchWorld::Setup& stageWorld()
{
    static benchWorld::Setup setup(registerStageKinds);
    return setup;
}
} // namespace

static void generatorNodeValue(benchmark::State& state)
{
    const GeneratorNode node(0x1234567890ABCDEFull);
    uint64_t key = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(node[key++]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel(generatorNodeHash::acceleratedAvailable() ? "SHA instructions; target >= 10 M/s"
                                                             : "plain SHA-256; target >= 10 M/s");
}
BENCHMARK(generatorNodeValue);

static void generatorNodeValuePlainHash(benchmark::State& state)
{
    uint64_t key = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(generatorNodeHash::portable(key++, 0x1234567890ABCDEFull));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel("the plain SHA-256 path, for comparison");
}
BENCHMARK(generatorNodeValuePlainHash);

// A new generator per iteration, so every region is computed from nothing; only the region's
// computation is timed.
template <typename ComputeRegion> void measureColdRegions(benchmark::State& state, ComputeRegion computeRegion)
{
    LocalWorld& world = *stageWorld().world;
    uint64_t seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto generator = std::make_unique<SurvivalWorldGenerator>(world, seed++);
        state.ResumeTiming();
        computeRegion(*generator);
        state.PauseTiming();
        generator.reset();
        state.ResumeTiming();
    }
    state.SetLabel("target <= 150 ms");
}

static void terrainRegionCold(benchmark::State& state)
{
    measureColdRegions(state, [](SurvivalWorldGenerator& generator) {
        benchmark::DoNotOptimize(generator.terrainGenerator.gridAt(0, 0)->data());
    });
}
BENCHMARK(terrainRegionCold)->Unit(benchmark::kMillisecond);

static void tunnelRegionCold(benchmark::State& state)
{
    measureColdRegions(state, [](SurvivalWorldGenerator& generator) {
        benchmark::DoNotOptimize(&generator.tunnelGenerator.gridAt(0, 0, -256));
    });
}
BENCHMARK(tunnelRegionCold)->Unit(benchmark::kMillisecond);

static void undergroundGenerateWarm(benchmark::State& state)
{
    static SurvivalWorldGenerator generator(*stageWorld().world, 42);
    const glm::ivec3 origin(16, -32, static_cast<int>(state.range(0)));
    const std::shared_ptr<Chunk> chunk = std::make_shared<Chunk>(nullptr, origin);
    generator.undergroundGenerator.generate(*chunk);
    for (auto _ : state)
        generator.undergroundGenerator.generate(*chunk);
    state.SetLabel("target < 0.2 ms");
}
BENCHMARK(undergroundGenerateWarm)->Arg(-32)->Arg(-64)->Arg(-144)->Unit(benchmark::kMicrosecond);

// Cached lookups from many threads; with range 1 a further thread computes new regions all the
// while, which must not hold the lookups up.
static void terrainGridAtCached(benchmark::State& state)
{
    static std::unique_ptr<SurvivalWorldGenerator> generator;
    static std::atomic<bool> computing { false };
    static std::thread computer;
    if (state.thread_index() == 0) {
        generator = std::make_unique<SurvivalWorldGenerator>(*stageWorld().world, 7);
        for (int x0 = 0; x0 < 4 * 256; x0 += 256)
            generator->terrainGenerator.gridAt(x0, 0);
        if (state.range(0) == 1) {
            computing = true;
            computer = std::thread([] {
                for (int y0 = 256; computing; y0 += 256)
                    generator->terrainGenerator.gridAt(0, y0);
            });
        }
    }
    int column = state.thread_index() * 37;
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator->terrainGenerator.getTopZ(column % 1024, column % 256));
        column += 11;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (state.thread_index() == 0) {
        computing = false;
        if (computer.joinable())
            computer.join();
        state.SetLabel(state.range(0) == 1 ? "while a region computes; target: no waiting" : "no region computing");
    }
}
BENCHMARK(terrainGridAtCached)->Arg(0)->Arg(1)->Threads(8)->UseRealTime();

}  // namespace quarrytide
