// The chunk window and its encoders: a mixed chunk's grid and subtree, single-block refreshes,
// the window's frame step over a full view box (steady and after a jump), the particle slot search
// and the light array's bookkeeping, and what linked chunks keep in memory.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchKinds.h"
#include "BenchShortMode.h"
#include "BenchWorldSetup.h"
#include "FlatGroundStreaming.h"
#include "ResidentMemory.h"
#include "blocks/BlockEffect.h"
#include "entities/Player.h"
#include "foundation/ThreadClock.h"
#include "view/ChunkEncoder.h"
#include "view/ChunkWindow.h"

namespace quarrytide {

namespace {
using flatGroundStreaming::AtlasSpriteKind;
using flatGroundStreaming::makeBenchPlayer;

constexpr int mixedKinds = 4;

std::string mixedKindName(int i) { return "main:bench_window_kind" + std::to_string(i); }

void registerMixedKinds()
{
    for (int i = 0; i < mixedKinds; ++i)
        benchKinds::registerBlockOnce(std::make_unique<AtlasSpriteKind>(mixedKindName(i), 10u + uint32_t(i)));
}

// Fills the lower half of the chunk with the kinds in a scattered pattern and leaves the rest air,
// so that the subtree has uniform and mixed octants.
void fillMixed(benchWorld::Setup& setup, Chunk& chunk)
{
    std::vector<int> ids;
    for (int i = 0; i < mixedKinds; ++i)
        ids.push_back(setup.world->getBlockId(mixedKindName(i)));
    for (int z = 0; z < 8; ++z) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                chunk.setBlockId({ x, y, z }, ids[(x * 7 + y * 3 + z * 5) % mixedKinds]);
        }
    }
}

// Updates the window until every chunk of its view box is linked.
// The default distances, 16 chunks (4 in the short mode), and the chunks of their box.
int defaultDistance() { return benchShort::pick(16, 4); }
size_t defaultBoxChunks()
{
    return static_cast<size_t>((2 * defaultDistance() + 1) * (2 * defaultDistance() + 1) * (2 * defaultDistance() + 1));
}

void linkWholeBox(ChunkWindow& window, size_t chunks)
{
    while (window.getEncodedChunks().size() < chunks) {
        window.update();
        std::this_thread::yield();
    }
}
} // namespace

void BM_ChunkEncoderGenerateGridMixed(benchmark::State& state)
{
    benchWorld::Setup setup(&registerMixedKinds);
    Chunk& chunk = setup.load({ 0, 0, 0 });
    fillMixed(setup, chunk);
    ChunkWindow window(*setup.world, makeBenchPlayer(setup, 1));
    ChunkEncoder encoder(window, chunk);
    for (auto _ : state)
        encoder.generateGrid();
    state.SetLabel("half the chunk in 4 kinds; target < 300 us");
}
BENCHMARK(BM_ChunkEncoderGenerateGridMixed)->Unit(benchmark::kMicrosecond);

void BM_ChunkEncoderEncodeMixed(benchmark::State& state)
{
    benchWorld::Setup setup(&registerMixedKinds);
    Chunk& chunk = setup.load({ 0, 0, 0 });
    fillMixed(setup, chunk);
    ChunkWindow window(*setup.world, makeBenchPlayer(setup, 1));
    ChunkEncoder encoder(window, chunk);
    for (auto _ : state) {
        state.PauseTiming();
        encoder.generateGrid();
        state.ResumeTiming();
        encoder.encode();
        state.PauseTiming();
        encoder.detach();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(window.voxelTree.getNodesInUse());
    state.SetLabel("subtree of the mixed chunk, linked; target < 60 us");
}
BENCHMARK(BM_ChunkEncoderEncodeMixed)->Unit(benchmark::kMicrosecond);

void BM_ChunkEncoderRefreshBlock(benchmark::State& state)
{
    benchWorld::Setup setup(&registerMixedKinds);
    Chunk& chunk = setup.load({ 0, 0, 0 });
    fillMixed(setup, chunk);
    ChunkWindow window(*setup.world, makeBenchPlayer(setup, 1));
    ChunkEncoder encoder(window, chunk);
    encoder.generateGrid();
    encoder.encode();
    int index = 0;
    for (auto _ : state) {
        encoder.refreshBlock({ index & 15, (index >> 4) & 15, (index >> 8) & 15 });
        index = (index + 1) & 4095;
    }
    encoder.detach();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("one changed block each; target > 1 M/s");
}
BENCHMARK(BM_ChunkEncoderRefreshBlock);

// The default distances, 16 chunks: 33 x 33 x 33 = 35,937 handles, all air.
void BM_ChunkWindowUpdateSteady(benchmark::State& state)
{
    benchWorld::Setup setup(&registerMixedKinds);
    const std::shared_ptr<Player> player = makeBenchPlayer(setup, defaultDistance());
    ChunkWindow window(*setup.world, player);
    linkWholeBox(window, defaultBoxChunks());
    for (auto _ : state)
        window.update();
    state.counters["handles"] = static_cast<double>(window.getEncodedChunks().size());
    state.SetLabel("35,937 linked chunks, player still; target < 1 ms");
    window.purge();
}
BENCHMARK(BM_ChunkWindowUpdateSteady)->Unit(benchmark::kMicrosecond)->Iterations(benchShort::iterations(200));

// The view of a new flat world at distance 8 (17 x 17 x 17 chunks): one layer of one kind on
// top, 15 of a second below, a third further down, air above z = 0. While the chunks stream in,
// each update encodes up to 32 of them (the main thread's CPU time per update, mean and longest,
// are counters); once everything is linked the update is timed as the steady frame's share.
void BM_ChunkWindowUpdateSteadyFlatGround(benchmark::State& state)
{
    benchWorld::Setup setup(&flatGroundStreaming::registerGroundKinds);
    const std::shared_ptr<Player> player = makeBenchPlayer(setup, 8);
    flatGroundStreaming::loadGround(setup, *player);
    ChunkWindow window(*setup.world, player);
    ThreadClock clock;
    double streamingMs = 0.0;
    double longestStreamingMs = 0.0;
    double longestAtNodes = 0.0;
    int streamingUpdates = 0;
    while (window.getEncodedChunks().size() < flatGroundStreaming::viewBoxChunks(8)) {
        clock.reset();
        window.update();
        const double ms = static_cast<double>(clock.getDuration()) * 1e-6;
        streamingMs += ms;
        if (ms > longestStreamingMs) {
            longestStreamingMs = ms;
            longestAtNodes = static_cast<double>(window.voxelTree.getNodesInUse());
        }
        ++streamingUpdates;
        std::this_thread::yield();
    }
    for (auto _ : state)
        window.update();
    state.counters["streamingMeanCpuMs"] = streamingMs / streamingUpdates;
    state.counters["streamingLongestCpuMs"] = longestStreamingMs;
    state.counters["streamingLongestAtNodes"] = longestAtNodes;
    state.counters["streamingUpdates"] = streamingUpdates;
    state.counters["streamingCpuMsPerChunk"] = streamingMs / static_cast<double>(flatGroundStreaming::viewBoxChunks(8));
    state.counters["treeNodes"] = static_cast<double>(window.voxelTree.getNodesInUse());
    state.SetLabel("4,913 linked chunks of flat ground, player still; target < 1 ms");
    window.purge();
}
BENCHMARK(BM_ChunkWindowUpdateSteadyFlatGround)->Unit(benchmark::kMicrosecond)->Iterations(benchShort::iterations(200));

// The frame of a jump at the default distances, timed as a whole; the main thread's CPU time of
// it, and of the largest batch of old chunks retired in one later update, are counters.
void BM_ChunkWindowUpdateJump(benchmark::State& state)
{
    benchWorld::Setup setup(&registerMixedKinds);
    const std::shared_ptr<Player> player = makeBenchPlayer(setup, defaultDistance());
    ChunkWindow window(*setup.world, player);
    linkWholeBox(window, defaultBoxChunks());
    double x = 8.0;
    double jumpCpuMs = 0.0;
    double longestRetireCpuMs = 0.0;
    double batches = 0.0;
    ThreadClock clock;
    for (auto _ : state) {
        x += 10000.0;
        player->position.x = x;
        clock.reset();
        window.update();
        jumpCpuMs += static_cast<double>(clock.getDuration()) * 1e-6;
        state.PauseTiming();
        while (window.getRetiringChunks() != 0) {
            clock.reset();
            window.retireChunks(ChunkWindow::maxRetiredPerUpdate, ChunkWindow::maxRetiredNodesPerUpdate);
            longestRetireCpuMs = std::max(longestRetireCpuMs, static_cast<double>(clock.getDuration()) * 1e-6);
            ++batches;
        }
        linkWholeBox(window, defaultBoxChunks());
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["jumpThreadCpuMs"] = jumpCpuMs / iterations;
    state.counters["longestRetireBatchCpuMs"] = longestRetireCpuMs;
    state.counters["retireBatches"] = batches / iterations;
    state.SetLabel("the frame of a jump: 35,937 cut loose, the new box requested; target < 50 ms");
    window.purge();
}
BENCHMARK(BM_ChunkWindowUpdateJump)->Unit(benchmark::kMillisecond)->Iterations(benchShort::iterations(3));

void BM_ChunkWindowEmitParticleAmong65536(benchmark::State& state)
{
    benchWorld::Setup setup(&registerMixedKinds);
    ChunkWindow window(*setup.world, makeBenchPlayer(setup, 1));
    static std::atomic<uint32_t> now { 1000 };
    setEffectClock([] { return now.load(); });
    ParticlesStage::Particle alive;
    alive.deathTime = 1000000;
    ParticlesStage::Particle shortLived;
    shortLived.deathTime = 1500;
    for (int i = 0; i < 65536; ++i)
        window.emitParticle(i == 60000 ? shortLived : alive);
    // Slot 60,000 dies; every new particle dies at once, so each takes that slot again.
    now = 2000;
    ParticlesStage::Particle dead;
    dead.deathTime = 2000;
    uint64_t sameSlot = 0;
    for (auto _ : state) {
        window.emitParticle(dead);
        sameSlot += window.getParticles().count == 65536 ? 1 : 0;
    }
    state.counters["sameSlot"] = static_cast<double>(sameSlot) / static_cast<double>(state.iterations());
    state.SetLabel("65,536 slots, first dead one at 60,000; target < 1 us each");
    setEffectClock(nullptr);
}
BENCHMARK(BM_ChunkWindowEmitParticleAmong65536)->Unit(benchmark::kNanosecond);

// What the default view box keeps once linked: resident memory of the process grown while the
// window loads and links 35,937 chunks (chunk data, handles, encoders), per chunk. An encoder that
// kept its 16 KiB grid after linking would add 590 MB.
void BM_ChunkWindowResidentAtDefaultDistances(benchmark::State& state)
{
    for (auto _ : state) {
        benchWorld::Setup setup(&registerMixedKinds);
        const std::shared_ptr<Player> player = makeBenchPlayer(setup, defaultDistance());
        const long before = residentBytes();
        ChunkWindow window(*setup.world, player);
        linkWholeBox(window, defaultBoxChunks());
        const long after = residentBytes();
        state.counters["residentMB"] = static_cast<double>(after - before) / 1e6;
        state.counters["bytesPerChunk"] = static_cast<double>(after - before) / static_cast<double>(defaultBoxChunks());
        window.purge();
    }
    state.SetLabel("35,937 air chunks linked; grids are dropped at the link");
}
BENCHMARK(BM_ChunkWindowResidentAtDefaultDistances)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace quarrytide
