// The block atlas's CPU work: turning 8 x 8 x 8 one-frame sprites into shared octree nodes and
// palette entries, one at a time and a thousand into a fresh atlas (the size of the catalogue's
// art).

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "blocks/BlockAtlas.h"
#include "blocks/BlockSprite.h"
#include "foundation/JHash.h"

namespace quarrytide {

namespace {
constexpr int spriteCount = 1000;

// A full cube of noisy colour, as a stone-like texture voxelizes: twelve shades picked per voxel
// by a hash of the position and the sprite's number, so sprites share colours but few subtrees.
BlockSprite noisySprite(uint32_t number)
{
    BlockSprite sprite;
    VoxelSprite& colours = *sprite.addFrame();
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t shade = jhash(number * 512u + static_cast<uint32_t>(x + 8 * y + 64 * z)) % 12u;
                colours.at(x, y, z) = RGBABytes { static_cast<uint8_t>(100 + 8 * shade),
                    static_cast<uint8_t>(90 + 6 * shade), static_cast<uint8_t>(80 + 4 * shade), 255 };
            }
    return sprite;
}

const std::vector<BlockSprite>& sprites()
{
    static const std::vector<BlockSprite> all = [] {
        std::vector<BlockSprite> made;
        for (int i = 0; i < spriteCount; ++i)
            made.push_back(noisySprite(static_cast<uint32_t>(i)));
        return made;
    }();
    return all;
}

void BM_BlockAtlasAddSpriteOneFrame(benchmark::State& state)
{
    const std::vector<BlockSprite>& all = sprites();
    auto atlas = std::make_unique<BlockAtlas>();
    size_t next = 0;
    for (auto _ : state) {
        if (next == all.size()) {
            state.PauseTiming();
            atlas = std::make_unique<BlockAtlas>();
            next = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(atlas->addSprite(all[next++]));
    }
    state.SetLabel("8^3 noisy one-frame sprite into a growing atlas, target <= 50 us");
}
BENCHMARK(BM_BlockAtlasAddSpriteOneFrame)->Unit(benchmark::kMicrosecond);

void BM_BlockAtlasAdd1000Sprites(benchmark::State& state)
{
    const std::vector<BlockSprite>& all = sprites();
    for (auto _ : state) {
        state.PauseTiming();
        auto atlas = std::make_unique<BlockAtlas>();
        state.ResumeTiming();
        for (const BlockSprite& sprite : all)
            benchmark::DoNotOptimize(atlas->addSprite(sprite));
        state.PauseTiming();
        state.counters["nodes"] = static_cast<double>(atlas->getAtlasNodes().size());
        state.counters["palette"] = static_cast<double>(atlas->getVoxels().size());
        atlas.reset();
        state.ResumeTiming();
    }
    state.SetLabel("1,000 distinct 8^3 one-frame sprites into a fresh atlas, target <= 50 ms");
}
BENCHMARK(BM_BlockAtlasAdd1000Sprites)->Unit(benchmark::kMillisecond);
} // namespace

} // namespace quarrytide
