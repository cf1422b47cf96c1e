/*
 * Loads the textures of the registered fluids through an ArtLoader on a real SDL video and
 * graphics context, twice in a row. The registry hands out loading tasks, which the test runs
 * itself; the progress counter then rises only as frames are drawn. After each round the test
 * looks at the fluids' materials, first for their GPU side and pixels, then for a component count
 * that has not grown.
 */
#include "blocks/FluidRegistry.h"

#include <SDL2/SDL.h>

#include <chrono>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/MaterialGpu.h"
#include "screens/Display.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/TempDir.h"
#include "support/TestAssets.h"

namespace quarrytide {

namespace {
class PlainDisplay : public Display {
public:
    void draw(FrameLoop&) override { }
    void update() override { }
};
} // namespace

// No texture exists: every fluid gets the placeholder, its upload runs as block art's do, and it
// counts once the GPU holds its texture, which then has a GPU side to draw from.
TEST(FluidLoading, EveryFluidCountsOnceItsUploadHasRun)
{
    TempDir assets;
    const std::string savedAssetsDir = envVars.assetsDir;
    envVars.assetsDir = assets.path().string();
    writeTestAssets(assets.path());
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        // The inner block destroys the loader, frame loop and context, in reverse order of
        // creation, before SDL's video subsystem is shut down.
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create();
        ASSERT_TRUE(context);
        FrameLoop frames(*context);
        Display::navPush<PlainDisplay>();
        FluidRegistry registry;
        ArtLoader loader(*context);
        registry.registerAllFluids();
        std::vector<std::function<void(std::atomic<uint32_t>&)>> tasks;
        registry.addLoadingTasks(tasks, loader);
        std::atomic<uint32_t> progress { 0 };
        {
            CaptureStdout quiet;
            for (const auto& task : tasks)
                task(progress);
        }
        EXPECT_EQ(progress.load(), 0u) << "nothing counts before the main thread has submitted the uploads";
        // Drawing frames is what lets the uploads finish. The deadline ends the wait if one never
        // does, so the test fails on the count below instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        while (progress.load() < tasks.size() && std::chrono::steady_clock::now() < deadline)
            drawFrame(frames);
        EXPECT_EQ(progress.load(), static_cast<uint32_t>(registry.getTotalFluids()));
        registry.forEachFluid([](Fluid* fluid) {
            SCOPED_TRACE(fluid->name);
            EXPECT_NE(findMaterialGpu(fluid->material), nullptr) << "the texture is on the GPU";
            // Guards the index 0 used next. A failed ASSERT leaves only this lambda call, so the
            // remaining fluids are still visited.
            ASSERT_EQ(fluid->material.getComponents().size(), 1u);
            EXPECT_TRUE(fluid->material.getComponents()[0].staging.empty()) << "its upload copy is gone";
            EXPECT_NE(fluid->material.getPixels(), nullptr) << "its picture stays for the CPU side";
        });
        // Loading again in the same process replaces the texture instead of adding a component.
        tasks.clear();
        registry.addLoadingTasks(tasks, loader);
        // The wait below compares this counter with the number of tasks, so a value left from the
        // first round could end it before a frame is drawn.
        progress = 0;
        {
            CaptureStdout quiet;
            for (const auto& task : tasks)
                task(progress);
        }
        const auto again = std::chrono::steady_clock::now() + hangGuard;
        while (progress.load() < tasks.size() && std::chrono::steady_clock::now() < again)
            drawFrame(frames);
        registry.forEachFluid([](Fluid* fluid) { EXPECT_EQ(fluid->material.getComponents().size(), 1u); });
        // The display stack is static and outlives this block, so the display is taken off while
        // the context still exists.
        Display::navStack.pop();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    envVars.assetsDir = savedAssetsDir;
}

} // namespace quarrytide
