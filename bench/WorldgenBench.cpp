// World generation: node values, cold terrain and tunnel regions, the tunnel cache after a long
// walk, the underground stage on a warm generator, cached terrain lookups while another region
// is being computed, whole survival chunks on 1 to 8 workers, flat chunks and the developer
// tool's terrain dump. Each benchmark's label states its target.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "../tests/support/PlainBlock.h"
#include "BenchDevTool.h"
#include "BenchPlantKinds.h"
#include "BenchShortMode.h"
#include "BenchWorldSetup.h"
#include "ResidentMemory.h"
#include "blocks/Block.h"
#include "storage/AtomicDataStore.h"
#include "world/Chunk.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"
#include "worldgen/SurvivalWorldGenerator.h"
#include "worldgen/SurvivalWorldType.h"

namespace quarrytide {

namespace {
// The kinds the generators name; the maple and soil kinds are the game's own, as the plant
// benchmarks enter them under the same names, and every other one is plain.
void registerStageKinds()
{
    static const bool registered = [] {
        benchKinds::registerMapleKinds();
        for (const char* name : { "main:grass", "main:clay", "main:waterBlock", "main:stone", "main:stoneLimestone",
                 "main:stoneBasalt", "main:stoneGranite", "main:sand", "main:stoneMarble", "main:stoneCopperOre",
                 "main:ironOre", "main:coalOre", "main:leadOre", "main:stoneTinOre", "main:siliconOre",
                 "main:silverOre", "main:uraniumOreMantle", "main:diamondOreX", "main:nickelOre", "main:goldOre",
                 "main:ringwoodite", "main:quartzCrystal", "main:emeraldCrystal", "main:lapisCrystal", "main:leaves",
                 "main:oakLog", "main:birchLog", "main:rubberLog", "main:cactusLog", "main:pineLog", "main:oilBlock",
                 "main:oysterMushroom", "main:tulip", "main:pebble", "main:mycenaMushroom", "main:tallGrass",
                 "main:agaricMushroom" })
            benchKinds::registerBlockOnce<PlainBlock>(name, 1.0f);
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
        benchmark::DoNotOptimize(generator.tunnelGenerator.gridAt(0, 0, -256).get());
    });
}
BENCHMARK(tunnelRegionCold)->Unit(benchmark::kMillisecond);

// A day of walking: the tunnel stage of one chunk just below the surface in each of 200 regions
// in a line east, 51 km (4 regions in the short mode). The cache keeps at most its bound of grids whatever the
// distance; the resident growth counts the grids still held and the allocator's free memory they leave behind. Chunks
// at origin z -32 read no terrain, so the terrain cache adds nothing to the figure.
static void tunnelCacheAfterLongWalk(benchmark::State& state)
{
    const int regions = benchShort::pick(200, 4);
    constexpr double mebibyte = 1024.0 * 1024.0;
    constexpr double gridMebibytes = 2.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto generator = std::make_unique<SurvivalWorldGenerator>(*stageWorld().world, 2718);
        const long residentBefore = residentBytes();
        state.ResumeTiming();
        for (int region = 0; region < regions; ++region) {
            const auto chunk = std::make_shared<Chunk>(nullptr, glm::ivec3(region * 256 + 128, 128, -32));
            generator->tunnelGenerator.generate(*chunk);
        }
        state.PauseTiming();
        const TunnelGenerator& tunnels = generator->tunnelGenerator;
        state.counters["cached grids"] = static_cast<double>(tunnels.getCachedRegionCount());
        state.counters["cache MiB"] = static_cast<double>(tunnels.getCachedRegionCount()) * gridMebibytes;
        state.counters["resident growth MiB"] = static_cast<double>(residentBytes() - residentBefore) / mebibyte;
        state.counters["bound MiB"] = static_cast<double>(TunnelGenerator::defaultCachedRegions) * gridMebibytes;
        generator.reset();
        state.ResumeTiming();
    }
    state.SetLabel("200 regions walked; bound 128 grids, 256 MiB (unbounded: 400 MiB)");
}
BENCHMARK(tunnelCacheAfterLongWalk)->Iterations(1)->Unit(benchmark::kSecond);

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

namespace {
// Every chunk of 16 x 16 chunk columns from origin z -64 to +48: ores and tunnels below, the
// surface with its decorations, air above. 2,048 chunks.
const std::vector<glm::ivec3>& surveyOrigins()
{
    static const std::vector<glm::ivec3> origins = [] {
        std::vector<glm::ivec3> out;
        for (int z = -64; z <= 48; z += 16) {
            for (int y = 0; y < 256; y += 16) {
                for (int x = 0; x < 256; x += 16)
                    out.push_back({ x, y, z });
            }
        }
        return out;
    }();
    return origins;
}

void generateSurvey(SurvivalWorldGenerator& generator, int workers)
{
    const std::vector<glm::ivec3>& origins = surveyOrigins();
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> threads;
    for (int worker = 0; worker < workers; ++worker) {
        threads.emplace_back([&] {
            for (size_t index = next++; index < origins.size(); index = next++) {
                const std::shared_ptr<Chunk> chunk = std::make_shared<Chunk>(nullptr, origins[index]);
                generator.generateChunk(*chunk);
                benchmark::DoNotOptimize(chunk->getBlockId({ 0, 0, 0 }));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

void reportChunkRates(benchmark::State& state, int workers)
{
    const double chunks = static_cast<double>(surveyOrigins().size()) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(chunks));
    state.counters["chunks/s/thread"] = benchmark::Counter(chunks / workers, benchmark::Counter::kIsRate);
}
} // namespace

// Region caches warm: the survey ran once before timing.
static void survivalChunksWarm(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    static SurvivalWorldGenerator generator(*stageWorld().world, 0x5EED5EED12345678ull);
    static const bool warmed = (generateSurvey(generator, 8), true);
    (void)warmed;
    for (auto _ : state)
        generateSurvey(generator, workers);
    reportChunkRates(state, workers);
    state.SetLabel("target >= 2000 chunks/s per thread, close to linear to 8");
}
BENCHMARK(survivalChunksWarm)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new generator for every pass: the terrain and tunnel regions are computed inside the timing.
static void survivalChunksCold(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    uint64_t seed = 100;
    for (auto _ : state) {
        state.PauseTiming();
        auto generator = std::make_unique<SurvivalWorldGenerator>(*stageWorld().world, seed++);
        state.ResumeTiming();
        generateSurvey(*generator, workers);
        state.PauseTiming();
        generator.reset();
        state.ResumeTiming();
    }
    reportChunkRates(state, workers);
    state.SetLabel("cold region caches");
}
BENCHMARK(survivalChunksCold)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

static void flatChunk(benchmark::State& state)
{
    const auto settings = FlatWorldType::settingsForTheme(FlatWorldType::Theme::Grasslands);
    FlatWorldGenerator generator(*stageWorld().world, settings->layers, settings->rest);
    const std::shared_ptr<Chunk> chunk = std::make_shared<Chunk>(nullptr, glm::ivec3(16, -32, -16));
    for (auto _ : state)
        generator.generateChunk(*chunk);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel("target <= 20 us");
}
BENCHMARK(flatChunk)->Unit(benchmark::kMicrosecond);

// The whole terrain dump through the launcher, with the worker pool set to 1 or 8 threads.
static void terrainDumpCommand(benchmark::State& state)
{
    char pattern[] = "/tmp/quarrytide-terraindump-XXXXXX";
    const std::filesystem::path directory = mkdtemp(pattern);
    {
        const std::string path = (directory / "survival.qtw").string();
        (void)AtomicDataStore::create(path);
        AtomicDataStore store;
        (void)store.open(path, true);
        WorldIndex index = WorldIndex::create(false, WorldAvatar::Quarrytide);
        index.setSettings("main:survival", SurvivalWorldType::Settings(12345));
        AtomicDataStore::FileMap files;
        index.serialize(files["windex.dat"]);
        (void)store.update(files, 1);
    }
    std::ofstream(directory / "quarrytide-devtool.conf") << "numAsyncThreads=" << state.range(0) << "\n";
    long peakKiB = 0;
    for (auto _ : state) {
        const benchDevTool::Run run = benchDevTool::run({ "terraindump", "survival.qtw", "terrain.png" }, directory);
        if (run.exitCode != 0) {
            state.SkipWithError("terraindump failed");
            break;
        }
        peakKiB = std::max(peakKiB, run.peakMemoryKiB);
    }
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    state.SetLabel("wall time and peak memory; unbounded cache held 2.4 GB");
    std::filesystem::remove_all(directory);
}
BENCHMARK(terrainDumpCommand)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace quarrytide
