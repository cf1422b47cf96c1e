// Block effects in the client's frame: 1,000 torch and 1,000 pot effects spread over 8 chunks
// updated for one 16 ms frame into the chunk window's particle list, measured once the list has
// reached its steady size (every particle slot that dies is taken again). Beside it, the cost of
// the per-update random engine that one seeded engine per thread replaces.

#include <atomic>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchWorldSetup.h"
#include "blocks/kinds/ParticleEffects.h"
#include "entities/Player.h"
#include "view/ChunkWindow.h"

namespace quarrytide {

namespace {
constexpr int effectsPerKind = 1000;
constexpr int chunks = 8;
constexpr uint32_t frameMs = 16;
// Longer than the longest particle life (1 s), so the list is at its steady size.
constexpr int warmUpFrames = 100;

std::atomic<uint32_t> benchNow { 1000 };

void noKinds() { }

struct ChunkEffects {
    glm::ivec3 origin;
    std::vector<std::shared_ptr<BlockEffect>> effects;
};

std::vector<ChunkEffects> makeEffects()
{
    std::vector<ChunkEffects> perChunk(chunks);
    for (int chunk = 0; chunk < chunks; ++chunk)
        perChunk[chunk].origin = glm::ivec3(16 * chunk, 0, 0);
    for (int i = 0; i < effectsPerKind; ++i) {
        const glm::vec3 cell(static_cast<float>(i % 16), static_cast<float>((i / 16) % 16), static_cast<float>(i % 7));
        std::vector<std::shared_ptr<BlockEffect>>& effects = perChunk[i % chunks].effects;
        effects.push_back(std::make_shared<TorchEffect>(cell, benchNow.load()));
        effects.push_back(std::make_shared<PotEffect>(cell, benchNow.load()));
    }
    return perChunk;
}

void runFrame(ChunkWindow& window, const std::vector<ChunkEffects>& perChunk)
{
    benchNow += frameMs;
    for (const ChunkEffects& chunk : perChunk)
        window.updateBlockEffects(chunk.origin, chunk.effects);
}
} // namespace

void BM_TorchAndPotEffectsFrame(benchmark::State& state)
{
    setEffectClock([] { return benchNow.load(); });
    benchWorld::Setup setup(&noKinds);
    ChunkWindow window(*setup.world, std::make_shared<Player>(*setup.world, "main:player", 1, "bench"));
    const std::vector<ChunkEffects> perChunk = makeEffects();
    for (int frame = 0; frame < warmUpFrames; ++frame)
        runFrame(window, perChunk);
    const uint64_t before = window.getParticles().count;
    for (auto _ : state)
        runFrame(window, perChunk);
    state.counters["particles"] = static_cast<double>(window.getParticles().count);
    state.counters["growth"] = static_cast<double>(window.getParticles().count - before);
    state.SetLabel("1,000 torches + 1,000 pots, one frame; target <= 2 ms");
    setEffectClock(nullptr);
}
BENCHMARK(BM_TorchAndPotEffectsFrame)->Unit(benchmark::kMicrosecond);

// What the frame above would add if every emitting update built its own random device and engine.
void BM_PerUpdateRandomEnginesFrame(benchmark::State& state)
{
    for (auto _ : state) {
        for (int update = 0; update < 2 * effectsPerKind; ++update) {
            std::random_device device;
            std::mt19937 engine(device());
            benchmark::DoNotOptimize(engine());
        }
    }
    state.SetLabel("2,000 fresh engines, the cost replaced; no target");
}
BENCHMARK(BM_PerUpdateRandomEnginesFrame)->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
