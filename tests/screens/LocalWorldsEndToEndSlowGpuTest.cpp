// The local world screens in the client's own session and main loop, over the generated assets
// with the validation layer on, driven by SDL mouse, key and text events at the widgets as they
// are laid out on screen: a world made from an empty folder is played, saved and quit, then
// cloned and the original trashed; a damaged world's error is shown over the list.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientRunChecks.h"
#include "app/InProcessClient.h"
#include "app/NewWorldPicture.h"
#include "app/QuarrytideSession.h"
#include "app/ScreenUser.h"
#include "app/WorldDisplayBindings.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/RecordingGuiPainter.h"
#include "screens/LocalWorlds.h"
#include "screens/MessageDisplay.h"
#include "screens/PreloaderDisplay.h"
#include "screens/ShutdownDisplay.h"
#include "screens/WorldCloning.h"
#include "screens/WorldCreation.h"
#include "screens/WorldSelection.h"
#include "storage/AtomicDataStore.h"
#include "support/HangGuard.h"
#include "support/RunProgram.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "view/WorldDisplay.h"
#include "view/WorldRenderObjects.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/SurvivalWorldGenerator.h"

namespace quarrytide {

namespace {
std::vector<std::string> listedNames(WorldSelection& selection)
{
    std::vector<std::string> names;
    for (const WorldSelection::WorldListEntry& entry : selection.getEntries())
        names.push_back(entry.name);
    return names;
}
} // namespace

TEST(LocalWorldsEndToEnd, AWorldIsCreatedPlayedQuitClonedAndTrashedThroughTheScreens)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeSmallClientSettings(work.path());
    const std::filesystem::path kept = std::filesystem::temp_directory_path() / "local-worlds-end-to-end.png";

    runInProcessClient({ "quarrytide" }, [&](InProcessClient&) {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        auto frames = std::make_unique<FrameLoop>(*context);
        ArtLoader artLoader(*context);
        std::vector<PreloaderDisplay::Task> tasks;
        addClientLoadingTasks(*context, artLoader, tasks);
        // As the client shows a local world: its settings, key bindings and view distance, and
        // behind the loading screen.
        enterWorldsBehindLoadingScreen = true;
        LocalWorldView::show = [](std::shared_ptr<SinglePlayerWorld> world, bool replaceCurrent) {
            world->placeNewPlayer();
            const std::shared_ptr<Player> player = world->getThePlayer();
            player->setViewDistance(2, 2);
            if (replaceCurrent)
                Display::setCurrent<WorldDisplay>(world, player, worldRenderSettings, worldDisplayHooks());
            else
                Display::navPush<WorldDisplay>(world, player, worldRenderSettings, worldDisplayHooks());
        };
        // The selection is pushed where the client puts its main menu (the menus' own walk is the
        // client's end to end).
        Display::navPush<PreloaderDisplay>([] { Display::navPush<WorldSelection>(); }, std::move(tasks));
        // The client's loop starts building the world's render objects while loading shows.
        const uint32_t madeBefore = WorldRenderObjects::madeCount;
        ClientMainLoop loop(*frames);
        ScreenUser user(loop);

        WorldSelection* const selection = user.runUntil<WorldSelection>(std::chrono::minutes(4));
        ASSERT_TRUE(selection) << "loading ends on the world selection";
        // The loading screen hands over while it draws: the list is laid out by its first frame.
        user.passes(2);
        EXPECT_TRUE(selection->getEntries().empty());
        user.clickIcon(Material::create);
        ASSERT_TRUE(user.top<WorldCreation>());
        user.type("demo");
        // The seed is chosen on the "Advanced" page: the random one the form starts with can put
        // a tall tree where the eye is held, and the picture would then never show the sky.
        user.clickIcon(Material::worldAdvanced);
        user.retypeNumber("42");
        const std::optional<glm::ivec2> create = user.whereText("Create");
        ASSERT_TRUE(create);
        user.clickInOnePass(*create);
        // The world opens behind the loading screen (its store, the spawn column and the leaf
        // table on a thread of their own) and is then entered behind it: frames keep being
        // presented and its progress moves (pipelines, the octree's upload, the chunks around the
        // player) until the world is drawn. The frames counted are those of the passes after the
        // click's own.
        const uint64_t framesAfterClick = FrameLoop::getFrameCounter();
        WorldDisplay* const shown = user.runUntil<WorldDisplay>();
        ASSERT_TRUE(shown) << "the new world is shown";
        ASSERT_TRUE(shown->isEntering());
        const uint64_t framesBefore = FrameLoop::getFrameCounter();
        EXPECT_GE(framesBefore - framesAfterClick, 1u) << "frames were presented while the world opened";
        std::set<uint32_t> progressSeen;
        ASSERT_TRUE(user.passUntil(
            [&] {
                if (!shown->isEntering())
                    return true;
                const auto [done, count] = shown->getEnteringProgress();
                EXPECT_LE(done, count);
                progressSeen.insert(done);
                return false;
            },
            hangGuard));
        EXPECT_GE(FrameLoop::getFrameCounter() - framesBefore, 2u) << "frames were presented while it entered";
        ASSERT_FALSE(progressSeen.empty());
        EXPECT_GT(*progressSeen.rbegin(), *progressSeen.begin()) << "the loading screen's progress moved";
        ASSERT_NO_FATAL_FAILURE(expectSkyAboveTerrain(user, *frames, *shown, std::chrono::minutes(4), kept));
        EXPECT_EQ(WorldRenderObjects::madeCount - madeBefore, 1u)
            << "the world took the render objects made while the loading screen showed";

        // Escape opens the pause menu; "Save and quit" closes the world behind the shutdown screen.
        const auto saveAndQuit = [&] {
            user.press(SDLK_ESCAPE);
            user.click("Save and quit");
            EXPECT_TRUE(user.top<ShutdownDisplay>() || user.top<WorldSelection>());
            ASSERT_EQ(user.runUntil<WorldSelection>(), selection) << "the shutdown screen pops back to the list";
            user.runFor(std::chrono::milliseconds(1100));
        };
        ASSERT_NO_FATAL_FAILURE(saveAndQuit());
        // The list reads the folder on a thread of its own: its entries come while frames go on.
        ASSERT_TRUE(
            user.passUntil([&] { return listedNames(*selection) == std::vector<std::string> { "demo" }; }, hangGuard));
        EXPECT_TRUE(user.whereText("Survival"));

        // Entered again from the list, the world takes the objects the last one left: no
        // pipeline is built again.
        user.click("demo", 2);
        WorldDisplay* const again = user.runUntil<WorldDisplay>();
        ASSERT_TRUE(again) << "the saved world is entered again";
        ASSERT_TRUE(user.passUntil([&] { return !again->isEntering(); }, hangGuard));
        EXPECT_EQ(WorldRenderObjects::madeCount - madeBefore, 1u) << "the objects of the last world were taken";
        enterWorldsBehindLoadingScreen = false;
        ASSERT_NO_FATAL_FAILURE(saveAndQuit());

        user.click("demo");
        user.clickIcon(Material::clone);
        ASSERT_TRUE(user.top<WorldCloning>());
        user.type("copy");
        user.click("Clone");
        // The copy runs on a thread of its own while the screen draws; its message follows.
        ASSERT_TRUE(user.runUntil<MessageDisplay>());
        EXPECT_TRUE(user.whereText("World successfully cloned.")) << user.shownTexts();
        user.click("OK");
        ASSERT_EQ(user.top<WorldSelection>(), selection);

        user.clickIcon(Material::trash);
        user.click("Move to trash");
        ASSERT_EQ(user.top<WorldSelection>(), selection);
        EXPECT_TRUE(
            user.passUntil([&] { return listedNames(*selection) == std::vector<std::string> { "copy" }; }, hangGuard));
        EXPECT_FALSE(std::filesystem::exists("worlds/demo.quarrytide"));

        const std::string log = readWholeFile("quarrytide-client.log");
        EXPECT_EQ(warningsAndErrors(log), "") << log;

        // A world file whose store has no index cannot be opened: its error comes over the list.
        ASSERT_TRUE(AtomicDataStore::create("worlds/broken.quarrytide"));
        // The list is rescanned once a second; on a loaded machine one pass can take longer.
        const auto rescanDeadline = std::chrono::steady_clock::now() + hangGuard;
        while (listedNames(*selection).size() < 2 && std::chrono::steady_clock::now() < rescanDeadline)
            user.passes(1);
        user.passes(2);
        // Opened behind the loading screen, its error takes the opening screen's place.
        enterWorldsBehindLoadingScreen = true;
        user.click("broken", 2);
        ASSERT_TRUE(user.runUntil<MessageDisplay>()) << "activating the damaged world shows why it failed";
        enterWorldsBehindLoadingScreen = false;
        // Laid out by its first frame.
        user.passes(2);
        user.click("OK");
        EXPECT_EQ(user.top<WorldSelection>(), selection);

        LocalWorldView::show = {};
        while (!Display::navStack.empty())
            Display::navStack.pop();
        frames.reset();
    });

    const ProgramResult checked = runDevTool({ "wtest", "worlds/copy.quarrytide" }, work.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    unsetenv("XDG_DATA_HOME");
}

} // namespace quarrytide
