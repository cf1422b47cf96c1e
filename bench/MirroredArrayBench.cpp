// The chunk window's particle array on the software driver (run the program under xvfb-run): the
// CPU time of a frame's particle changes, 100 particles rewritten among 10,000, and the getDescSet
// that records their upload.

#include <SDL2/SDL.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "foundation/Bitmap.h"
#include "foundation/ThreadClock.h"
#include "foundation/Utilities.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkObjects.h"
#include "view/GPUMirroredArray.h"
#include "view/ParticlesStage.h"

namespace quarrytide {

namespace {
// A context of its own over an assets folder of the window icon alone, made once.
GraphicsContext* mirroredArrayBenchContext(benchmark::State& state)
{
    static const std::unique_ptr<GraphicsContext> context = [] {
        std::unique_ptr<GraphicsContext> made;
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return made;
        const std::filesystem::path assets
            = std::filesystem::temp_directory_path() / ("quarrytide-array-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(assets);
        Bitmap icon({ 64, 64 }, nullptr);
        icon.writeToPNG((assets / "logo.png").string());
        const std::string saved = envVars.assetsDir;
        envVars.assetsDir = assets.string();
        made = GraphicsContext::create();
        envVars.assetsDir = saved;
        std::filesystem::remove_all(assets);
        return made;
    }();
    if (!context)
        state.SkipWithError("no window or no Vulkan device: run under xvfb-run -a with a Vulkan driver (lavapipe)");
    return context.get();
}

// Records the array's pending upload into a fresh command buffer and runs it; the CPU time of
// the calls made between begin and end, by the caller's body.
template <typename Body> double recordAndRun(GraphicsContext& context, Body body)
{
    const auto buffer = context.createAsyncCommandBuffer();
    buffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    ThreadClock clock;
    clock.reset();
    body(*buffer);
    const double seconds = static_cast<double>(clock.getDuration()) * 1e-9;
    buffer->end();
    const Vk::Fence fence(context.getDevice(), 0);
    buffer->submit(&fence);
    fence.wait(std::numeric_limits<uint64_t>::max());
    return seconds;
}
} // namespace

static void BM_ParticleArrayReplace100Of10000(benchmark::State& state)
{
    GraphicsContext* context = mirroredArrayBenchContext(state);
    if (!context)
        return;
    GPUMirroredArray<ParticlesStage::Particle> particles(context);
    ParticlesStage::Particle particle;
    particle.deathTime = 0xFFFFFFFFu;
    for (int i = 0; i < 10000; ++i)
        particles.append(particle);
    recordAndRun(*context, [&](Vk::CommandBuffer& cmd) { particles.getDescSet(cmd); });
    uint32_t turn = 0;
    for (auto _ : state) {
        ++turn;
        state.SetIterationTime(recordAndRun(*context, [&](Vk::CommandBuffer& cmd) {
            // Scattered slots, as dead ones are found across the array.
            for (uint64_t i = 0; i < 100; ++i) {
                particle.deathTime = turn;
                particles.replace((i * 97 + turn) % 10000, particle);
            }
            benchmark::DoNotOptimize(&particles.getDescSet(cmd));
        }));
    }
    state.SetLabel("CPU time of 100 replace + getDescSet; target < 50 us");
}
BENCHMARK(BM_ParticleArrayReplace100Of10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace quarrytide
