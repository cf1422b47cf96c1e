// Block art without a GPU: the server's loading of every kind's sprites and boxes over the
// generated assets tree (the whole catalogue and its slowest kind), voxelizing a full cube from
// six face textures, and a sprite kind's per-cell sprite lookup over a chunk.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "AssetFamilies.h"
#include "BenchKinds.h"
#include "BenchShortMode.h"
#include "BenchWorldSetup.h"
#include "QuietStdout.h"
#include "blocks/BlockRegistry.h"
#include "blocks/BlockSprite.h"
#include "blocks/IBlockAtlas.h"
#include "blocks/SpriteBlock.h"
#include "blocks/TextureVoxelizer.h"
#include "foundation/Bitmap.h"
#include "foundation/ThreadClock.h"
#include "foundation/Utilities.h"

namespace quarrytide {

namespace {
// The generated tree, written once per process into a temporary directory; the assets directory
// points at it for the rest of the run.
const std::string& generatedTree()
{
    static const std::string root = [] {
        char pattern[] = "/tmp/quarrytide-bench-art-XXXXXX";
        const std::string directory = mkdtemp(pattern);
        const std::string tree = directory + "/assets";
        const std::string error = generateAssets(tree);
        if (!error.empty())
            std::cerr << "generating the assets failed: " << error << "\n";
        return tree;
    }();
    envVars.assetsDir = root;
    return root;
}

class NumberingAtlas : public IBlockAtlas {
public:
    uint32_t addSprite(const BlockSprite&) override { return next++; }

private:
    uint32_t next = 0;
};

void BM_LoadBoxesOnServerOverTheGeneratedTree(benchmark::State& state)
{
    generatedTree();
    benchKinds::registerFluidsOnce();
    QuietStdout quiet;
    for (auto _ : state) {
        state.PauseTiming();
        auto registry = std::make_unique<BlockRegistry>();
        registry->registerAllBlocks();
        state.ResumeTiming();
        registry->loadBoxesOnServer();
        state.PauseTiming();
        registry.reset();
        state.ResumeTiming();
    }
    state.SetLabel("whole catalogue over the generated tree, design scripts included, target <= 3 s");
}
BENCHMARK(BM_LoadBoxesOnServerOverTheGeneratedTree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchShort::iterations(3));

// Each kind loaded on its own and timed by the thread's CPU clock, so that other processes on a
// busy machine do not count; a kind's time is its best over the iterations, and the figure is the
// slowest kind's.
void BM_LoadBoxesOnServerSlowestKind(benchmark::State& state)
{
    generatedTree();
    benchKinds::registerFluidsOnce();
    QuietStdout quiet;
    std::map<std::string, int64_t> best;
    for (auto _ : state) {
        state.PauseTiming();
        BlockRegistry registry;
        registry.registerAllBlocks();
        NumberingAtlas atlas;
        std::vector<Block*> kinds;
        registry.forEachBlock([&](Block& block) { kinds.push_back(&block); });
        state.ResumeTiming();
        for (Block* block : kinds) {
            Bitmap icon(glm::uvec2(8), nullptr);
            VoxelSprite itemSprite(glm::ivec3(8));
            ThreadClock clock;
            clock.reset();
            block->loadBlockSprites(atlas, icon, itemSprite);
            const int64_t nanoseconds = clock.getDuration();
            const auto [entry, added] = best.try_emplace(block->getId(), nanoseconds);
            if (!added)
                entry->second = std::min(entry->second, nanoseconds);
        }
    }
    const auto slowest
        = std::max_element(best.begin(), best.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    state.counters["slowestKind_ms"] = static_cast<double>(slowest->second) / 1e6;
    state.SetLabel("slowest " + slowest->first + " (CPU), target <= 5 ms");
}
BENCHMARK(BM_LoadBoxesOnServerSlowestKind)->Unit(benchmark::kMillisecond)->Iterations(benchShort::iterations(5));

Bitmap noisyTexture(unsigned seed)
{
    std::mt19937 random(seed);
    Bitmap image(glm::uvec2(8), nullptr);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x)
            image.setColor({ x, y }, uint8_t(random()), uint8_t(random()), uint8_t(random()), 255);
    }
    return image;
}

void BM_MakeBoxFullCubeFromSixTextures(benchmark::State& state)
{
    TextureVoxelizer::Faces faces;
    for (size_t face = 0; face < faces.size(); ++face)
        faces[face] = std::make_shared<const TextureVoxelizer::Texture>(noisyTexture(unsigned(face)));
    const TextureVoxelizer voxelizer(faces);
    const BoundingBox<int> cube { glm::ivec3(0), glm::ivec3(8) };
    for (auto _ : state) {
        BlockSprite sprite;
        voxelizer.makeBox(sprite, cube);
        benchmark::DoNotOptimize(sprite.frames.front().colormap.at(3, 3, 3));
    }
    state.SetLabel("one frame, target <= 50 us");
}
BENCHMARK(BM_MakeBoxFullCubeFromSixTextures)->Unit(benchmark::kMicrosecond);

void registerSevenStateKind()
{
    static const bool registered = [] {
        std::vector<SpriteBlock::Sprite> states;
        for (int z = 1; z <= 7; ++z)
            states.push_back({ {}, { { glm::ivec3(0), glm::ivec3(8, 8, z) } }, "level" + std::to_string(z), {} });
        auto& block = benchKinds::registerBlockOnce<SpriteBlock>("main:benchLevels", "Levels", 1.0f, "levels", states);
        NumberingAtlas atlas;
        Bitmap icon(glm::uvec2(8), nullptr);
        VoxelSprite itemSprite(glm::ivec3(8));
        QuietStdout quiet;
        block.loadBlockSprites(atlas, icon, itemSprite);
        return true;
    }();
    (void)registered;
}

// What encoding a chunk for drawing asks of each cell's kind: the sprite of its meta.
void BM_SpriteBlockGetBlockSpriteOverAChunk(benchmark::State& state)
{
    benchWorld::Setup setup(registerSevenStateKind);
    Block& block = *blockRegistry.getBlockByName("main:benchLevels");
    std::array<uint8_t, 4096> metas {};
    std::mt19937 random(7);
    for (uint8_t& meta : metas)
        meta = uint8_t(random());
    for (auto _ : state) {
        uint32_t sum = 0;
        size_t index = 0;
        for (int z = 0; z < 16; ++z) {
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x)
                    sum += block.getBlockSprite({ x, y, z }, metas[index++], *setup.world);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    // Seconds per 1e-9 of a cell, inverted: nanoseconds per cell.
    state.counters["ns/cell"] = benchmark::Counter(
        4096.0 * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel("16^3 cells, 7 states, target <= 5 ns a cell");
}
BENCHMARK(BM_SpriteBlockGetBlockSpriteOverAChunk);
} // namespace

} // namespace quarrytide
