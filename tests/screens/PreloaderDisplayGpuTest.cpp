// The loading screen with the render assets' tasks over the test assets, on Mesa's software
// driver with the validation layer on.
#include "screens/PreloaderDisplay.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "render/AssetTasks.h"
#include "render/CubemapAnimation.h"
#include "render/Font.h"
#include "app/ClientMainLoop.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "support/CaptureStdout.h"
#include "support/Screenshots.h"
#include "support/TestAssets.h"

namespace quarrytide {

TEST(Preloader, RunsEveryTaskInOrderThenHandsOverOnce)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        const TestAssets assets;
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        FrameLoop frames(*context);
        int handovers = 0;
        std::vector<PreloaderDisplay::Task> tasks;
        addRenderAssetTasks(*context, tasks);
        ASSERT_EQ(tasks.size(), Material::catalogueSize + 5);
        CaptureStdout capture;
        Display::navPush<PreloaderDisplay>([&] { ++handovers; }, std::move(tasks));
        auto& preloader = static_cast<PreloaderDisplay&>(*Display::getCurrent());
        for (int pass = 0; pass < 5000 && !preloader.isFinished(); ++pass) {
            drawFrame(frames);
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

TEST(Preloader, DrawsTheIconAboveABarFilledByTheTasksDone)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        const TestAssets assets;
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        FrameLoop frames(*context);
        // One task done, the second held until the picture is taken: the bar is half full.
        std::atomic<bool> release { false };
        std::vector<PreloaderDisplay::Task> tasks;
        tasks.push_back([](std::atomic<uint32_t>& progress) { ++progress; });
        tasks.push_back([&release](std::atomic<uint32_t>& progress) {
            while (!release)
                SDL_Delay(1);
            ++progress;
        });
        Display::navPush<PreloaderDisplay>(nullptr, std::move(tasks));
        // Loading starts with the first frame.
        while (PreloaderDisplay::progress.load() < 1)
            drawFrame(frames);
        const std::optional<Bitmap> shot = drawAndShoot(frames);
        release = true;
        ASSERT_TRUE(shot);
        // Virtual pixels are 4 x 4 window pixels; each is read at its centre.
        const int centreX = context->getVirtualWidth() / 2;
        const int centreY = context->getVirtualHeight() / 2;
        const auto at = [&](int x, int y) {
            return shot->getColor({ static_cast<uint32_t>(x * 4 + 2), static_cast<uint32_t>(y * 4 + 2) });
        };
        const RGBABytes black { 0, 0, 0, 255 };
        const RGBABytes icon { 0x30, 0x80, 0xC0, 255 };
        const RGBABytes white { 255, 255, 255, 255 };
        // A quarter grey, as the sRGB swapchain stores it.
        const RGBABytes grey { 137, 137, 137, 255 };
        const std::tuple<const char*, int, int, RGBABytes> expected[] = {
            { "corner", 0, 0, black },
            { "icon's top left", centreX - 32, centreY - 64, icon },
            { "icon's bottom right", centreX + 31, centreY - 1, icon },
            { "gap under the icon", centreX, centreY + 4, black },
            { "bar's start", centreX - 32, centreY + 8, white },
            { "end of the part done", centreX - 1, centreY + 11, white },
            { "start of the part to do", centreX, centreY + 8, grey },
            { "bar's end", centreX + 31, centreY + 11, grey },
            { "under the bar", centreX, centreY + 12, black },
            { "left of the bar", centreX - 33, centreY + 8, black },
        };
        for (const auto& [where, x, y, colour] : expected)
            EXPECT_EQ(at(x, y), colour) << where;
        Display::navStack.pop();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace quarrytide
