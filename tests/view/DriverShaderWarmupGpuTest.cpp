// The shaders' warm-up on Mesa's software driver: it builds and draws every world pipeline on a
// device of its own, beside a window's context with the validation layer on, whose objects,
// posted closures and counts it leaves alone; and the driver keeps what it compiled in its shader
// cache, a folder of the test's own here. The same draws on the window's own device, a few a frame
// beside the loading screen, pass the validation layer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/ThreadScheduling.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "support/GpuContextTest.h"
#include "support/TempDir.h"
#include "view/DriverShaderWarmup.h"
#include "view/WorldDisplay.h"
#include "view/WorldRenderObjects.h"

namespace quarrytide {

namespace {
uintmax_t bytesUnder(const std::filesystem::path& folder)
{
    uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

class ShaderWarmup : public GpuContextTest {
protected:
    // The driver reads the cache's folder when the first instance of the process is made.
    void SetUp() override
    {
        const char* const given = std::getenv("MESA_SHADER_CACHE_DIR");
        if (given)
            savedCacheFolder = given;
        setenv("MESA_SHADER_CACHE_DIR", (cache.path() / "mesa").c_str(), 1);
        GpuContextTest::SetUp();
    }
    void TearDown() override
    {
        GpuContextTest::TearDown();
        if (savedCacheFolder.empty())
            unsetenv("MESA_SHADER_CACHE_DIR");
        else
            setenv("MESA_SHADER_CACHE_DIR", savedCacheFolder.c_str(), 1);
    }

    TempDir cache;
    std::string savedCacheFolder;
};
} // namespace

TEST_F(ShaderWarmup, DrawsEveryWorldPipelineOnADeviceOfItsOwnAndTheDriverKeepsWhatItCompiled)
{
    const Vk::Device& device = *context->getDevice();
    ASSERT_TRUE(device.isSoftware()) << "the tests draw on Mesa's software driver";
    const uint32_t madeBefore = WorldRenderObjects::madeCount;
    bool posted = false;
    GraphicsContext::onNextFrame([&posted](GraphicsContext&) { posted = true; });
    const uintmax_t cachedBefore
        = std::filesystem::exists(cache.path() / "mesa") ? bytesUnder(cache.path() / "mesa") : 0;

    const VkFormat format = frames->swapchain().getImageFormat();
    const uint32_t drawn = DriverShaderWarmup::run(device, format, { 320, 180 }, { 320, 180 });

    // Every pipeline of the world's objects, the interface's pipeline that a frame draws after them,
    // and the octree's update.
    EXPECT_EQ(drawn, WorldRenderObjects::pipelineCount(false, device.hasFragmentStores()) + 2);
    EXPECT_EQ(WorldRenderObjects::madeCount, madeBefore) << "objects made without a window are not counted";
    EXPECT_FALSE(posted) << "the warm-up's context runs none of the window's posted closures";
    context->runAllPostedClosures();
    EXPECT_TRUE(posted);
    ASSERT_TRUE(std::filesystem::exists(cache.path() / "mesa"));
    EXPECT_GT(bytesUnder(cache.path() / "mesa"), cachedBefore) << "the driver's cache holds the compiled shaders";

    // Started for the window, the warm-up runs on a thread of its own; a world's first frame may
    // follow once its first batch is in, and the rest follows once a world is shown. The first batch, which
    // that frame waits for, runs at the priority of the thread that started it; then the
    // warm-up's thread goes below it, before the second batch makes its device.
    const int starterNice = getpriority(PRIO_PROCESS, 0);
    std::atomic<pid_t> warmupThread { 0 };
    std::atomic<int> niceAtStart { 100 };
    DriverShaderWarmup::hold = [&] {
        if (warmupThread.load() == 0) {
            niceAtStart = getpriority(PRIO_PROCESS, 0);
            warmupThread = static_cast<pid_t>(syscall(SYS_gettid));
        }
        return false;
    };
    const DriverShaderWarmup::Target first { format, { 320, 180 }, { 320, 180 } };
    DriverShaderWarmup::start(device, first);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    const int lowered = std::min(starterNice + backgroundNiceSteps, 19);
    const auto warmupNice = [&] {
        return warmupThread.load() ? getpriority(PRIO_PROCESS, static_cast<id_t>(warmupThread.load()))
                                   : niceAtStart.load();
    };
    while ((DriverShaderWarmup::warmthFor(first) == DriverShaderWarmup::Warmth::Cold || warmupNice() == niceAtStart)
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    DriverShaderWarmup::hold = nullptr;
    EXPECT_EQ(niceAtStart, starterNice) << "the first batch runs at the starter's priority";
    EXPECT_EQ(warmupNice(), lowered) << "after the first batch the warm-up goes below the starter";
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), starterNice) << "the starter's own priority is left alone";
    EXPECT_EQ(DriverShaderWarmup::warmthFor(first), DriverShaderWarmup::Warmth::FirstFrame)
        << "the second batch waits until a world is shown";
    DriverShaderWarmup::start(device, first);
    EXPECT_EQ(DriverShaderWarmup::warmthFor(first), DriverShaderWarmup::Warmth::FirstFrame)
        << "asked again for the same size, it goes on";

    // The window changes size while the warm-up waits for its second batch, and again while the
    // new one has not begun its first: each time one for the new size takes its place at once,
    // and neither the window's thread nor the client's end waits for any, even with the new one
    // held for ever. The shaders of a size whose warm-up was replaced count as cold, so that no
    // objects of that size are handed to the window's device.
    DriverShaderWarmup::hold = [] { return true; };
    const DriverShaderWarmup::Target second { format, { 200, 150 }, { 200, 150 } };
    const DriverShaderWarmup::Target third { format, { 250, 150 }, { 250, 150 } };
    DriverShaderWarmup::start(device, second);
    EXPECT_EQ(DriverShaderWarmup::warmthFor(second), DriverShaderWarmup::Warmth::Cold) << "held for the new size";
    EXPECT_EQ(DriverShaderWarmup::warmthFor(first), DriverShaderWarmup::Warmth::Cold) << "replaced";
    EXPECT_EQ(DriverShaderWarmup::getFirstBatchProgress(), (std::pair<uint32_t, uint32_t>(0, 0)));
    DriverShaderWarmup::start(device, third);
    EXPECT_EQ(DriverShaderWarmup::warmthFor(third), DriverShaderWarmup::Warmth::Cold) << "held for the newest size";
    EXPECT_EQ(DriverShaderWarmup::warmthFor(second), DriverShaderWarmup::Warmth::Cold)
        << "one still in its first batch is replaced too";
    DriverShaderWarmup::finish();
    DriverShaderWarmup::hold = nullptr;
    EXPECT_EQ(DriverShaderWarmup::warmthFor(third), DriverShaderWarmup::Warmth::Whole) << "none runs any more";
}

TEST_F(ShaderWarmup, TheWindowsDeviceDrawsTheFirstFramesPipelinesALoadingFramesFewAtATimeAndThenIsDone)
{
    const std::shared_ptr<Vk::Device>& device = context->getDevice();
    const WorldSetLayouts layouts(device);
    const WorldRenderObjects objects(
        *context, layouts, frames->swapchain().getImageFormat(), { 320, 180 }, { 320, 180 });
    DriverShaderWarmup::FirstFramePrimer primer(*context, objects, layouts, frames->getGuiPipeline());

    // Each call records one pipeline's draw, as many calls into one command buffer as a loading
    // frame makes; the validation layer (synchronisation checks included) ends the test at a
    // fault in any of them, such as two draws of one command buffer writing the same targets.
    const auto drawAll = [&](DriverShaderWarmup::FirstFramePrimer& primer) {
        uint32_t drawn = 0;
        while (!primer.isDone()) {
            const std::shared_ptr<Vk::CommandBuffer> commands = context->createAsyncCommandBuffer();
            commands->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
            for (int call = 0; call < WorldDisplay::primedPipelinesPerFrame && !primer.isDone(); ++call, ++drawn)
                EXPECT_TRUE(primer.primeNext(*commands));
            commands->end();
            commands->submit(nullptr);
            device->waitIdle();
            if (drawn > objects.madePipelines.size() + 1) {
                ADD_FAILURE() << "at most every pipeline and the interface's";
                break;
            }
        }
        EXPECT_EQ(primer.drawnCount(), drawn);
        const std::shared_ptr<Vk::CommandBuffer> commands = context->createAsyncCommandBuffer();
        commands->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
        EXPECT_FALSE(primer.primeNext(*commands));
        commands->end();
        return drawn;
    };
    // The first frame's: all but the second batch's (the terrain without held hits, the debug
    // views, the models and the particles), and the interface's.
    EXPECT_EQ(drawAll(primer), objects.madePipelines.size() - 5 + 1);
    // Objects rebuilt inside a world: every pipeline they made, in submissions of their own.
    DriverShaderWarmup::FirstFramePrimer everyOne(
        *context, objects, layouts, nullptr, DriverShaderWarmup::FirstFramePrimer::Pipelines::Made);
    EXPECT_EQ(everyOne.totalCount(), objects.madePipelines.size());
    EXPECT_EQ(drawAll(everyOne), objects.madePipelines.size());
}

} // namespace quarrytide
