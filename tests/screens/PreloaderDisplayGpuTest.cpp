// The loading screen with the render assets' tasks over the test assets, on Mesa's software
// driver with the validation layer on.
#include "screens/PreloaderDisplay.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "foundation/Material.h"
#include "render/AssetTasks.h"
#include "render/CubemapAnimation.h"
#include "render/Font.h"
#include "render/GraphicsContext.h"
#include "support/CaptureStdout.h"
#include "support/TestAssets.h"

namespace quarrytide {

TEST(Preloader, RunsEveryTaskInOrderThenHandsOverOnce)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        const TestAssets assets;
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        int handovers = 0;
        std::vector<PreloaderDisplay::Task> tasks;
        addRenderAssetTasks(tasks);
        ASSERT_EQ(tasks.size(), Material::catalogueSize + 5);
        CaptureStdout capture;
        Display::navPush<PreloaderDisplay>([&] { ++handovers; }, std::move(tasks));
        auto& preloader = static_cast<PreloaderDisplay&>(*Display::getCurrent());
        for (int pass = 0; pass < 5000 && !preloader.isFinished(); ++pass) {
            context->drawFrame();
            preloader.update();
        }
        preloader.update();
        const std::string log = capture.finish();
        EXPECT_TRUE(preloader.isFinished());
        EXPECT_EQ(handovers, 1);
        EXPECT_EQ(PreloaderDisplay::progress.load(), Material::catalogueSize + 5);
        EXPECT_NE(Material::plutoniumFissionCell.gpuData, nullptr);
        EXPECT_EQ(Font::generic.glyphHeight, 7);
        EXPECT_EQ(Animation::logo.frames.size(), 2u);
        EXPECT_NE(Cubemap::sunmap.view, nullptr);
        const size_t first = log.find("Loading material 'crosshair' ...");
        const size_t lastMaterial = log.find("Loading material 'plutoniumFissionCell' ...");
        const size_t sky = log.find("Loading cubemap 'sky' ...");
        const size_t sunmap = log.find("Loading cubemap 'sunmap' ...");
        EXPECT_LT(first, lastMaterial);
        EXPECT_LT(lastMaterial, sky);
        EXPECT_LT(sky, sunmap);
        EXPECT_NE(sunmap, std::string::npos) << log;
        Display::navStack.pop();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace quarrytide
