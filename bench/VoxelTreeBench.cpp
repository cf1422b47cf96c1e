// The voxel tree's per-frame work on the software driver (run the program under xvfb-run):
// queueing changed nodes (markNodeForUpdate, in nodes per second), the CPU time of the
// getDescSet that drains 70,000 queued nodes into a frame's compute pass, what that pass costs the
// device for nodes strewn over a large tree, and frames drawn while a flat world's chunks stream
// into the window and its tree.

#include <SDL2/SDL.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchShortMode.h"
#include "FlatGroundStreaming.h"
#include "app/ClientMainLoop.h"
#include "foundation/Bitmap.h"
#include "foundation/ThreadClock.h"
#include "foundation/Utilities.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCore.h"
#include "screens/Display.h"
#include "sprites/VoxelTree.h"
#include "view/ChunkWindow.h"

namespace quarrytide {

namespace {
using BenchClock = std::chrono::steady_clock;

class TreeBenchDisplay : public Display {
public:
    std::function<void(FrameLoop&)> script;
    void draw(FrameLoop& frame) override
    {
        if (script)
            script(frame);
    }
    void update() override { }
};

// A context of its own over an assets folder of the window icon alone, made once; the frames go
// before it.
struct TreeBenchGraphics {
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
};

FrameLoop* treeBenchFrames(benchmark::State& state)
{
    static TreeBenchGraphics graphics = [] {
        TreeBenchGraphics made;
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return made;
        const std::filesystem::path assets
            = std::filesystem::temp_directory_path() / ("quarrytide-tree-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(assets);
        Bitmap icon({ 64, 64 }, nullptr);
        icon.writeToPNG((assets / "logo.png").string());
        const std::string saved = envVars.assetsDir;
        envVars.assetsDir = assets.string();
        made.context = GraphicsContext::create();
        envVars.assetsDir = saved;
        std::filesystem::remove_all(assets);
        if (made.context)
            made.frames = std::make_unique<FrameLoop>(*made.context);
        return made;
    }();
    if (!graphics.frames)
        state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
    return graphics.frames.get();
}

// Draws one frame in which the tree brings its GPU copy up to date; the CPU seconds of that
// getDescSet call.
double syncTree(FrameLoop& frames, VoxelTree& tree)
{
    double seconds = 0;
    Display::navPush<TreeBenchDisplay>();
    static_cast<TreeBenchDisplay&>(*Display::getCurrent()).script = [&](FrameLoop& frame) {
        const auto start = BenchClock::now();
        tree.getDescSet(frame);
        seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
    };
    while (!drawFrame(frames)) { }
    Display::navStack.pop();
    return seconds;
}

constexpr uint32_t benchTreeNodes = 300'000;

std::unique_ptr<VoxelTree> makeBenchTree(FrameLoop& frames)
{
    std::vector<VoxelTree::Node> atlas(benchTreeNodes);
    for (uint32_t i = 0; i < benchTreeNodes; ++i)
        atlas[i].fill(0x80000000u | i);
    auto tree = std::make_unique<VoxelTree>(atlas);
    syncTree(frames, *tree);
    return tree;
}
} // namespace

// Per iteration 100,000 distinct nodes are queued, then queued again (their records overwritten
// in place); the queue is drained between iterations, untimed.
static void BM_VoxelTreeMarkNodeForUpdate(benchmark::State& state)
{
    FrameLoop* frames = treeBenchFrames(state);
    if (!frames)
        return;
    const std::unique_ptr<VoxelTree> tree = makeBenchTree(*frames);
    constexpr uint32_t marked = 100'000;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t node = 0; node < marked; ++node)
                tree->markNodeForUpdate(node * 3);
        state.PauseTiming();
        syncTree(*frames, *tree);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * marked);
}
BENCHMARK(BM_VoxelTreeMarkNodeForUpdate)->Unit(benchmark::kMillisecond);

static void BM_VoxelTreeGetDescSetWith70000Queued(benchmark::State& state)
{
    FrameLoop* frames = treeBenchFrames(state);
    if (!frames)
        return;
    const std::unique_ptr<VoxelTree> tree = makeBenchTree(*frames);
    uint32_t turn = 0;
    const auto queueNodes = [&] {
        ++turn;
        for (uint32_t node = 0; node < 70'000; ++node)
            tree->setChildNode(node * 4, 0, 0x80000000u | turn);
    };
    // Frames of the same size first, untimed, as a stream has had before: the record buffers grow
    // to their size once and are reused from then on.
    for (int frame = 0; frame < 3; ++frame) {
        queueNodes();
        syncTree(*frames, *tree);
    }
    for (auto _ : state) {
        queueNodes();
        state.SetIterationTime(syncTree(*frames, *tree));
    }
    state.SetLabel("CPU time of getDescSet");
}
// Each iteration draws a frame whose compute pass the software driver runs, so the count is fixed.
BENCHMARK(BM_VoxelTreeGetDescSetWith70000Queued)
    ->UseManualTime()
    ->Iterations(benchShort::iterations(20))
    ->Unit(benchmark::kMicrosecond);

// The device's share of a frame whose update pass writes the given number of nodes strewn over a
// tree of 12 million nodes (several storage windows on the software driver) in no order, as
// chunks streaming in change them: the median wall time of such a frame, the device waited on,
// less that of the same frame with nothing queued.
static void BM_VoxelTreeUpdatePassDeviceTime(benchmark::State& state)
{
    FrameLoop* frames = treeBenchFrames(state);
    if (!frames)
        return;
    constexpr uint32_t treeNodes = 12'000'000;
    std::vector<VoxelTree::Node> atlas(1000);
    for (uint32_t i = 0; i < atlas.size(); ++i)
        atlas[i].fill(0x80000000u | i);
    const auto tree = std::make_unique<VoxelTree>(atlas);
    while (tree->getNodeCount() < treeNodes)
        tree->createNode(0x80000000u);
    syncTree(*frames, *tree);
    const Vk::Device& device = *frames->context().getDevice();
    const auto frameMs = [&] {
        device.waitIdle();
        const auto start = BenchClock::now();
        syncTree(*frames, *tree);
        device.waitIdle();
        return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
    };
    const auto records = static_cast<uint32_t>(state.range(0));
    const uint32_t stride = treeNodes / records;
    uint32_t turn = 0;
    std::vector<double> emptyMs;
    std::vector<double> passMs;
    for (auto _ : state) {
        emptyMs.push_back(frameMs());
        ++turn;
        // 7,919 is prime and does not divide the counts, so this visits every record once.
        for (uint32_t i = 0; i < records; ++i)
            tree->setChildNode(static_cast<uint32_t>(uint64_t(i) * 7'919 % records) * stride, 0, 0x80000000u | turn);
        passMs.push_back(frameMs());
    }
    // Medians: a frame's wall time on a shared host now and then takes a stray pause.
    const auto median = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    state.counters["emptyFrameMs"] = median(emptyMs);
    state.counters["passMs"] = median(passMs) - median(emptyMs);
    state.counters["nsPerRecord"] = (median(passMs) - median(emptyMs)) * 1e6 / records;
}
BENCHMARK(BM_VoxelTreeUpdatePassDeviceTime)
    ->Arg(50'000)
    ->Arg(200'000)
    ->Iterations(benchShort::iterations(30))
    ->Unit(benchmark::kMillisecond);

namespace {
// The main thread's CPU milliseconds of one kind of step, over every frame of a stream.
struct StreamStepTimes {
    double totalMs = 0.0;
    double longestMs = 0.0;
    double nodesAtLongest = 0.0;
    void add(double ms, double nodes)
    {
        totalMs += ms;
        if (ms > longestMs) {
            longestMs = ms;
            nodesAtLongest = nodes;
        }
    }
};
} // namespace

// The client's frame while a new flat world's view at distance 8 streams in (4,913 chunks, 1.35 M
// nodes): the window's update, then a drawn frame in which the tree uploads what changed, until
// every chunk is linked. Counters: the main thread's CPU time of the update and of getDescSet
// (mean and longest, and the nodes in use at the longest), and the wall time of the whole frame
// and of its drawing likewise.
static void BM_VoxelTreeStreamingFlatGroundFrames(benchmark::State& state)
{
    FrameLoop* frames = treeBenchFrames(state);
    if (!frames)
        return;
    for (auto _ : state) {
        benchWorld::Setup setup(&flatGroundStreaming::registerGroundKinds);
        const std::shared_ptr<Player> player = flatGroundStreaming::makeBenchPlayer(setup, 8);
        flatGroundStreaming::loadGround(setup, *player);
        ChunkWindow window(*setup.world, player);
        ThreadClock clock;
        StreamStepTimes updates;
        StreamStepTimes descSets;
        StreamStepTimes frameWalls;
        StreamStepTimes drawWalls;
        int streamFrames = 0;
        Display::navPush<TreeBenchDisplay>();
        static_cast<TreeBenchDisplay&>(*Display::getCurrent()).script = [&](FrameLoop& frame) {
            clock.reset();
            window.voxelTree.getDescSet(frame);
            descSets.add(
                static_cast<double>(clock.getDuration()) * 1e-6, static_cast<double>(window.voxelTree.getNodesInUse()));
        };
        while (window.getEncodedChunks().size() < flatGroundStreaming::viewBoxChunks(8)) {
            const auto frameStart = BenchClock::now();
            clock.reset();
            window.update();
            updates.add(
                static_cast<double>(clock.getDuration()) * 1e-6, static_cast<double>(window.voxelTree.getNodesInUse()));
            const auto drawStart = BenchClock::now();
            while (!drawFrame(*frames)) { }
            drawWalls.add(std::chrono::duration<double, std::milli>(BenchClock::now() - drawStart).count(),
                static_cast<double>(window.voxelTree.getNodesInUse()));
            frameWalls.add(std::chrono::duration<double, std::milli>(BenchClock::now() - frameStart).count(),
                static_cast<double>(window.voxelTree.getNodesInUse()));
            ++streamFrames;
        }
        // The same frames once everything is linked and nothing is queued, for comparison.
        const auto idleStart = BenchClock::now();
        for (int frame = 0; frame < 20; ++frame) {
            while (!drawFrame(*frames)) { }
        }
        state.counters["drawIdleMeanWallMs"]
            = std::chrono::duration<double, std::milli>(BenchClock::now() - idleStart).count() / 20.0;
        Display::navStack.pop();
        state.counters["updateMeanCpuMs"] = updates.totalMs / streamFrames;
        state.counters["updateLongestCpuMs"] = updates.longestMs;
        state.counters["updateCpuMsPerChunk"]
            = updates.totalMs / static_cast<double>(flatGroundStreaming::viewBoxChunks(8));
        state.counters["updateLongestAtNodes"] = updates.nodesAtLongest;
        state.counters["descSetMeanCpuMs"] = descSets.totalMs / streamFrames;
        state.counters["descSetLongestCpuMs"] = descSets.longestMs;
        state.counters["descSetLongestAtNodes"] = descSets.nodesAtLongest;
        state.counters["frameMeanWallMs"] = frameWalls.totalMs / streamFrames;
        state.counters["frameLongestWallMs"] = frameWalls.longestMs;
        state.counters["frameLongestAtNodes"] = frameWalls.nodesAtLongest;
        state.counters["drawMeanWallMs"] = drawWalls.totalMs / streamFrames;
        state.counters["drawLongestWallMs"] = drawWalls.longestMs;
        state.counters["frames"] = streamFrames;
        state.counters["treeNodes"] = static_cast<double>(window.voxelTree.getNodesInUse());
        window.purge();
    }
    state.SetLabel("4,913 chunks of flat ground streaming in, a frame drawn after each update");
}
BENCHMARK(BM_VoxelTreeStreamingFlatGroundFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace quarrytide
