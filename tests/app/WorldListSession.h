#pragma once
// The client's screens from its loading screen to the world selection, for end-to-end tests that
// play a single-player world through the list in the session's own process (runInProcessClient):
// the window's graphics context, the frame loop, the loading tasks and the client's main loop,
// with a world the list opens shown as the client shows it (its player placed, at a view distance
// of 2) and kept in `opened`.
#include <SDL2/SDL.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientRunChecks.h"
#include "app/QuarrytideSession.h"
#include "app/ScreenUser.h"
#include "app/WorldDisplayBindings.h"
#include "entities/Player.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/LocalWorlds.h"
#include "screens/PreloaderDisplay.h"
#include "screens/WorldSelection.h"
#include "support/HangGuard.h"
#include "view/WorldDisplay.h"
#include "world/SinglePlayerWorld.h"

namespace quarrytide {

class WorldListSession {
public:
    ~WorldListSession()
    {
        opened.reset();
        LocalWorldView::show = {};
        while (!Display::navStack.empty())
            Display::navStack.pop();
        frames.reset();
    }

    // Opens the window and loads the assets up to the world list, whose files are read.
    void start()
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        frames = std::make_unique<FrameLoop>(*context);
        artLoader = std::make_unique<ArtLoader>(*context);
        std::vector<PreloaderDisplay::Task> tasks;
        addClientLoadingTasks(*context, *artLoader, tasks);
        LocalWorldView::show = [this](std::shared_ptr<SinglePlayerWorld> world, bool replaceCurrent) {
            opened = world;
            world->placeNewPlayer();
            const std::shared_ptr<Player> player = world->getThePlayer();
            player->setViewDistance(2, 2);
            if (replaceCurrent)
                Display::setCurrent<WorldDisplay>(world, player, worldRenderSettings, worldDisplayHooks());
            else
                Display::navPush<WorldDisplay>(world, player, worldRenderSettings, worldDisplayHooks());
        };
        Display::navPush<PreloaderDisplay>([] { Display::navPush<WorldSelection>(); }, std::move(tasks));
        loop = std::make_unique<ClientMainLoop>(*frames);
        user = std::make_unique<ScreenUser>(*loop);
        selection = user->runUntil<WorldSelection>(std::chrono::minutes(4));
        ASSERT_TRUE(selection) << "loading ends on the world selection";
        // The list reads the folder on a thread of its own.
        ASSERT_TRUE(user->passUntil([&] { return !selection->getEntries().empty(); }, hangGuard));
        user->passes(2);
    }

    // Double-clicks the world's row: the world's display once it is shown, or null.
    WorldDisplay* open(const std::string& name)
    {
        user->click(name, 2);
        return opened ? user->top<WorldDisplay>() : nullptr;
    }

    // "Save and quit" from the pause menu: true once the shutdown screen is back on the list.
    bool saveAndQuit()
    {
        user->press(SDLK_ESCAPE);
        user->click("Save and quit");
        const bool back = user->runUntil<WorldSelection>() == selection;
        opened.reset();
        return back;
    }

    std::unique_ptr<GraphicsContext> context;
    std::unique_ptr<FrameLoop> frames;
    std::unique_ptr<ArtLoader> artLoader;
    std::unique_ptr<ClientMainLoop> loop;
    std::unique_ptr<ScreenUser> user;
    WorldSelection* selection = nullptr;
    std::shared_ptr<SinglePlayerWorld> opened;
};

} // namespace quarrytide
