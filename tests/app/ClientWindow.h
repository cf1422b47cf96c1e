#pragma once
// The client's window for GPU tests that play through its real main loop in this process: a
// window with the validation layer on (an invalid use, a missing barrier included, ends the
// process), its frame loop, the main loop over it and a ScreenUser that drives the loop with SDL
// events. The art is loaded either in part, straight from the test assets, or as the loading
// screen loads it. A fixture derives from ClientWindow beside its test base, opens the window in
// its SetUp and closes it last in its TearDown.

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ScreenUser.h"
#include "app/Settings.h"
#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "controllers/ControllerRegistry.h"
#include "entities/EntityRegistry.h"
#include "foundation/Material.h"
#include "foundation/Running.h"
#include "items/FuelRuleRegistry.h"
#include "items/ItemRecipeRegistry.h"
#include "items/ItemRegistry.h"
#include "items/MaceratorRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"
#include "render/ArtLoader.h"
#include "render/AssetTasks.h"
#include "render/CubemapAnimation.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/MaterialLoading.h"
#include "screens/Display.h"
#include "screens/PreloaderDisplay.h"
#include "support/CaptureStdout.h"
#include "support/GpuContextTest.h"
#include "support/KindsOnce.h"
#include "support/TestPool.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

// The tests' worker pool, then the game's catalogue as a session fills it, in its order: fluids,
// blocks, items, entities, controllers, recipes, the fuel, smelting and macerator rules, the world
// types and components.
inline void registerGameCatalogue()
{
    startTestPool();
    fluidRegistry.registerAllFluids();
    blockRegistry.registerAllBlocks();
    itemRegistry.registerAllItems();
    entityRegistry.registerAllEntities();
    controllerRegistry.registerAllControllers();
    itemRecipeRegistry.registerAllRecipies();
    fuelRuleRegistry.registerAllRules();
    smeltingRuleRegistry.registerAllRules();
    maceratorRuleRegistry.registerAllRules();
    worldTypeRegistry.registerAllWorldTypes();
    kindsOnce::registerWorldComponentsOnce();
    kindsOnce::releaseRuleStacksAtExit();
}

class ClientWindow {
protected:
    // SDL's video, the graphics context with its window at the size in window pixels (four to a
    // GUI pixel), the frame loop, the main loop and its user.
    void openWindow(glm::ivec2 size)
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        // Tests draw in windows smaller than a player's smallest, to keep the software driver quick.
        SDL_SetWindowMinimumSize(context->getWindow(), 1, 1);
        SDL_SetWindowSize(context->getWindow(), size.x, size.y);
        context->onResized();
        frames = std::make_unique<FrameLoop>(*context);
        loop = std::make_unique<ClientMainLoop>(*frames);
        user.emplace(*loop);
    }

    // The sky's and the sun's cube maps, the materials and the generic font from the test assets,
    // their uploads run at once; what loading logs is kept off the test's output.
    void loadSkyAndFont(std::initializer_list<Material*> materials)
    {
        {
            std::atomic<uint32_t> progress { 0 };
            CaptureStdout quiet;
            Cubemap::sky.load(*context, progress);
            Cubemap::sunmap.load(*context, progress);
            for (Material* material : materials)
                loadMaterial(*context, *material, progress);
            context->runAllPostedClosures();
            EXPECT_EQ(progress.load(), 2 + materials.size()) << "the uploads ran";
        }
        loadTestFont(*context);
    }

    // The loading screen with the rendering core's art and the block registry's, run by the main
    // loop until it hands over to the screen `then` makes current, at most `limit` long.
    bool preloadArt(std::function<void()> then, std::chrono::seconds limit)
    {
        std::vector<PreloaderDisplay::Task> tasks;
        addRenderAssetTasks(*context, tasks);
        loader = std::make_unique<ArtLoader>(*context);
        blockRegistry.addLoadingTasks(tasks, *loader);
        Display::navPush<PreloaderDisplay>(std::move(then), std::move(tasks));
        const Display* const preloader = Display::getCurrent().get();
        return user->passUntil([preloader] { return Display::getCurrent().get() != preloader; }, limit);
    }

    // A near view (two chunks each way) drawn at a quarter of the window's resolution keeps the
    // software driver quick and leaves few chunks to load and purge; the settings are put back
    // when the window closes.
    void useNearView()
    {
        savedView = { settings.framebufferResolution, settings.horizontalViewDistance, settings.verticalViewDistance };
        settings.framebufferResolution = 25;
        settings.horizontalViewDistance = 2;
        settings.verticalViewDistance = 2;
    }

    // Empties the screen stack, waits for the worker pool, then lets go of the loops, the art
    // (the animations' frames too, which loading appends to), the context and SDL's video, in
    // that order.
    void closeWindow()
    {
        while (!Display::navStack.empty())
            Display::navStack.pop();
        EXPECT_TRUE(waitForTestPool());
        if (savedView) {
            settings.framebufferResolution = savedView->resolution;
            settings.horizontalViewDistance = savedView->horizontal;
            settings.verticalViewDistance = savedView->vertical;
            savedView.reset();
        }
        running = true;
        user.reset();
        loop.reset();
        frames.reset();
        loader.reset();
        releaseRenderAssets();
        Animation::logo.frames.clear();
        Animation::pinging.frames.clear();
        context.reset();
        // Only this test's hold on the video subsystem.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
    std::unique_ptr<ClientMainLoop> loop;
    std::unique_ptr<ArtLoader> loader;
    std::optional<ScreenUser> user;

private:
    struct View {
        decltype(settings.framebufferResolution) resolution;
        decltype(settings.horizontalViewDistance) horizontal;
        decltype(settings.verticalViewDistance) vertical;
    };
    std::optional<View> savedView;
};

} // namespace quarrytide
