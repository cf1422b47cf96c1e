#include "blocks/FluidRegistry.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/Display.h"
#include "support/CaptureStdout.h"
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

// No texture exists: every fluid gets the placeholder, and each still counts once the main
// thread has run its upload.
TEST(FluidLoading, EveryFluidCountsOnceItsUploadHasRun)
{
    TempDir assets;
    const std::string savedAssetsDir = envVars.assetsDir;
    envVars.assetsDir = assets.path().string();
    writeTestAssets(assets.path());
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create();
        ASSERT_TRUE(context);
        FrameLoop frames(*context);
        Display::navPush<PlainDisplay>();
        FluidRegistry registry;
        ArtLoader loader;
        registry.registerAllFluids();
        std::vector<std::function<void(std::atomic<uint32_t>&)>> tasks;
        registry.addLoadingTasks(tasks, loader);
        std::atomic<uint32_t> progress { 0 };
        {
            CaptureStdout quiet;
            for (const auto& task : tasks)
                task(progress);
        }
        EXPECT_EQ(progress.load(), 0u);
        for (uint32_t frame = 1; frame <= tasks.size(); ++frame) {
            drawFrame(frames);
            EXPECT_EQ(progress.load(), frame);
        }
        EXPECT_EQ(progress.load(), static_cast<uint32_t>(registry.getTotalFluids()));
        registry.forEachFluid([](Fluid* fluid) { EXPECT_EQ(fluid->material.getComponents().size(), 1u); });
        Display::navStack.pop();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    envVars.assetsDir = savedAssetsDir;
}

} // namespace quarrytide
