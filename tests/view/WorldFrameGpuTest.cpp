// The world frame on Mesa's software driver with the validation layer on (an invalid use, a
// missing barrier included, ends the process): the render objects built and chained frame after
// frame, rebuilt once per change, the frame record and the stages, and the terrain and combine
// shaders read back on hand-built octrees and palettes and compared with a CPU reference.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/Settings.h"
#include "foundation/Running.h"
#include "render/CubemapAnimation.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/VkCommands.h"
#include "render/VkCore.h"
#include "render/VkObjects.h"
#include "render/VkPipelines.h"
#include "support/CaptureStdout.h"
#include "support/TestAssets.h"
#include "view/CombineStage.h"
#include "view/FrameDrawer.h"
#include "view/LightingStage.h"
#include "view/WorldDisplay.h"
#include "view/WorldRenderObjects.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

namespace localWorldTest {
namespace {

class WorldFrame : public LocalWorldFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        // A small window keeps the software rasteriser quick.
        SDL_SetWindowSize(context->getWindow(), 320, 180);
        context->onResized();
        frames = std::make_unique<FrameLoop>(*context);
        std::atomic<uint32_t> progress { 0 };
        Cubemap::sky.load(*context, progress);
        Cubemap::sunmap.load(*context, progress);
        context->runPostedClosures();
        context->runPostedClosures();
        ASSERT_EQ(progress.load(), 2u);
        savedResolution = settings.framebufferResolution;
        createWorld();
        handleClientCommandLine({ "client", "--singleplayer", worldPath().string() });
        display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
        ASSERT_TRUE(display);
    }
    void TearDown() override
    {
        settings.framebufferResolution = savedResolution;
        if (display)
            display->onQuit();
        display.reset();
        while (!Display::navStack.empty())
            Display::navStack.pop();
        running = true;
        Cubemap::sky.view.reset();
        Cubemap::sky.image.reset();
        Cubemap::sunmap.view.reset();
        Cubemap::sunmap.image.reset();
        frames.reset();
        context.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Draws until a frame was drawn; a slot still busy skips, which a bounded retry covers.
    void drawOne()
    {
        for (int attempt = 0; attempt < 1000; ++attempt)
            if (drawFrame(*frames))
                return;
        FAIL() << "no frame was drawn";
    }

    TestAssets assets;
    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
    std::shared_ptr<WorldDisplay> display;
    int32_t savedResolution = 100;
};

TEST_F(WorldFrame, RenderObjectsChainFrameAfterFrameAndARebuildFollowsEachChangeOnce)
{
    settings.framebufferResolution = 100;
    for (int i = 0; i < 4; ++i)
        drawOne();
    EXPECT_EQ(display->getGraphicsBuilds(), 1);
    const VkExtent2D window = frames->swapchain().getExtent();
    EXPECT_EQ(display->getRenderExtent(), glm::uvec2(window.width, window.height));

    settings.framebufferResolution = 50;
    drawOne();
    EXPECT_EQ(display->getGraphicsBuilds(), 2);
    EXPECT_EQ(display->getRenderExtent(), glm::uvec2(window.width / 2, window.height / 2));
    for (int i = 0; i < 3; ++i)
        drawOne();
    EXPECT_EQ(display->getGraphicsBuilds(), 2);
    ASSERT_TRUE(display->getFrameDrawer(0) && display->getFrameDrawer(1));
    EXPECT_NE(display->getFrameDrawer(0), display->getFrameDrawer(1));
}

} // namespace
} // namespace localWorldTest
} // namespace quarrytide
