// The client's own start in process, over the generated assets with the validation layer on: the
// loading screen runs the whole task list, every block icon is drawn, and then a flat world is
// shown through the real main loop until an F10 screenshot has the sky above and grass below.
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientRunChecks.h"
#include "app/InProcessClient.h"
#include "app/MainMenuDisplay.h"
#include "app/NewWorldPicture.h"
#include "app/QuarrytideSession.h"
#include "app/ScreenUser.h"
#include "app/Settings.h"
#include "app/SettingsDisplay.h"
#include "app/TerrainDumpWorlds.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "controllers/ReactorPanels.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "foundation/Running.h"
#include "foundation/TaskGroup.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/GuiPainter.h"
#include "screens/ConnectingDisplay.h"
#include "screens/LocalWorlds.h"
#include "screens/PreloaderDisplay.h"
#include "screens/WorldCreation.h"
#include "screens/WorldSelection.h"
#include "sprites/Model.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "view/PauseMenu.h"
#include "view/WorldDisplay.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/FlatWorldType.h"
#include "worldgen/SurvivalWorldGenerator.h"

namespace quarrytide {

namespace {
// Every block kind's icon at its own size, ten units apart, rows of 48 on a grey ground.
class BlockIconsDisplay : public Display {
public:
    void draw(FrameLoop& frame) override
    {
        frame.clearGui({ 0.5f, 0.5f, 0.5f, 1.0f });
        GuiPainter& painter = frame.beginGui();
        int index = 0;
        blockRegistry.forEachBlock([&](Block& block) {
            painter.drawMaterial(block.icon, 4 + index % 48 * 10, 4 + index / 48 * 10);
            ++index;
        });
        frame.endGui();
    }
    void update() override { }
};

std::optional<Bitmap> newestScreenshot()
{
    std::optional<Bitmap> newest;
    std::filesystem::file_time_type newestTime;
    if (!std::filesystem::is_directory("screenshots"))
        return newest;
    for (const auto& entry : std::filesystem::directory_iterator("screenshots")) {
        if (newest && entry.last_write_time() <= newestTime)
            continue;
        if (std::optional<Bitmap> shot = Bitmap::fromFile(entry.path().string())) {
            newest = std::move(shot);
            newestTime = entry.last_write_time();
        }
    }
    return newest;
}
} // namespace

void pushF10()
{
    SDL_Event press {};
    press.type = SDL_KEYDOWN;
    press.key.keysym.scancode = SDL_SCANCODE_F10;
    press.key.keysym.sym = SDLK_F10;
    SDL_PushEvent(&press);
}

// The road back and on as a player walks it, by SDL events at the laid-out widgets: leaving the
// command line's world ends on the main menu; a new survival world made through the menu and the
// creation screen is drawn and left for the selection, whose "Back" returns to the menu; the
// settings screen's field of view slider, dragged past its right end, stores the maximum in the
// settings file; "Quit" ends the main loop.
void walkFromTheMainMenuToQuit(ClientMainLoop& loop, FrameLoop& frames)
{
    ScreenUser user(loop);
    user.press(SDLK_ESCAPE);
    user.click("Save and quit");
    MainMenuDisplay* const menu = user.runUntil<MainMenuDisplay>(std::chrono::seconds(90));
    ASSERT_TRUE(menu) << "the world was opened over the main menu";

    user.click("Single-player");
    ASSERT_TRUE(user.top<WorldSelection>());
    user.clickIcon(Material::create);
    ASSERT_TRUE(user.top<WorldCreation>());
    user.type("demo");
    // A fixed seed, whose ground at the origin is open above.
    user.clickIcon(Material::worldAdvanced);
    ASSERT_NO_FATAL_FAILURE(user.retypeNumber("42"));
    user.click("Create");
    WorldDisplay* const shown = user.top<WorldDisplay>();
    ASSERT_TRUE(shown) << "the new world is shown";
    ASSERT_NO_FATAL_FAILURE(expectSkyAboveTerrain(user, frames, *shown, std::chrono::minutes(3),
        std::filesystem::temp_directory_path() / "client-road-new-world.png"));

    user.press(SDLK_ESCAPE);
    user.click("Save and quit");
    ASSERT_TRUE(user.runUntil<WorldSelection>(std::chrono::seconds(90))) << "the shutdown screen pops back to the list";
    user.click("Back");
    ASSERT_EQ(user.top<MainMenuDisplay>(), menu);

    user.click("Settings");
    ASSERT_TRUE(user.top<SettingsDisplay>());
    const std::optional<RecordingGuiPainter::Draw> fovLabel = user.findText("Field of view:");
    ASSERT_TRUE(fovLabel);
    // The slider is the row's control at the right edge: its value text is the drawn text right of
    // the label on the label's line.
    std::optional<RecordingGuiPainter::Draw> fovValue;
    for (const RecordingGuiPainter::Draw& draw : user.record())
        if (draw.kind == RecordingGuiPainter::Kind::Text && draw.pos.x > fovLabel->pos.x + fovLabel->size.x
            && std::abs(draw.pos.y - fovLabel->pos.y) <= 2)
            fovValue = draw;
    ASSERT_TRUE(fovValue) << "the slider's value is drawn beside its label";
    const glm::ivec2 start = fovValue->pos + fovValue->size / 2;
    user.dragFromTo(start, { dynamic_cast<WidgetDisplay&>(*Display::getCurrent()).getScreenSize().x - 1, start.y });
    EXPECT_EQ(settings.fov, 120);
    EXPECT_NE(readWholeFile("quarrytide-client.conf").find("fov=120\n"), std::string::npos);
    user.click("Back");
    ASSERT_EQ(user.top<MainMenuDisplay>(), menu);

    user.click("Quit");
    EXPECT_FALSE(running) << "Quit ends the main loop";
    running = true;
    EXPECT_NE(
        readWholeFile("quarrytide-client.log").find("[INFO] Selected 'quit' from main menu!\n"), std::string::npos);
}

TEST(WorldOnScreen, TheClientLoadsEverythingShowsAFlatWorldOverTheMainMenuAndWalksTheMenusToQuit)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\n"
        // A coarse picture and a combine pass without FXAA and god rays keep frames short on the
        // software driver of a busy machine.
        "framebufferResolution=25\nfxaa=off\ngodRaySamples=0\n");
    runInProcessClient({ "quarrytide", "--singleplayer", "flat.quarrytide" }, [](InProcessClient&) {
        // On the grass at the origin, looking level.
        ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer("flat.quarrytide", { 0.5, 0.5, 0.0 }, 0.0f, 0.0f));
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        auto frames = std::make_unique<FrameLoop>(*context);
        ArtLoader artLoader(*context);
        installClientScreenHooks();
        const std::shared_ptr<PreloaderDisplay::Loading> loading = pushClientPreloader(*context, artLoader);
        auto preloader = std::static_pointer_cast<PreloaderDisplay>(Display::getCurrent());
        // Its own 273 (materials, animations, sounds, cube maps, models, font), then one task per
        // block, the fluids and the palette.
        size_t blocks = 0;
        blockRegistry.forEachBlock([&](Block&) { ++blocks; });
        EXPECT_GT(blocks, 400u);
        EXPECT_EQ(Material::catalogueSize + 2 + 60 + 2 + 15 + 1, 273u);
        EXPECT_EQ(preloader->getTaskCount(), 273 + blocks + size_t(fluidRegistry.getTotalFluids()) + 1);

        ClientMainLoop loop(*frames);
        const auto loadingDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (!preloader->isFinished() && std::chrono::steady_clock::now() < loadingDeadline)
            loop.runPass();
        ASSERT_TRUE(preloader->isFinished()) << preloader->getProgress() << " of " << preloader->getTaskCount();
        // The menu took the loading screen's place before the command line's world was opened on it.
        ASSERT_EQ(Display::navStack.size(), 2u);
        {
            // Held only here: a world display kept past its world's shutdown keeps its chunks.
            const std::shared_ptr<Display> shownWorld = Display::getCurrent();
            Display::navStack.pop();
            EXPECT_NE(std::dynamic_pointer_cast<MainMenuDisplay>(Display::getCurrent()), nullptr);
            Display::navStack.push(shownWorld);
        }
        const std::string loadingLog = readWholeFile("quarrytide-client.log");
        EXPECT_EQ(warningsAndErrors(loadingLog), "") << loadingLog;
        const size_t lastMaterial = loadingLog.find("Loading material 'plutoniumFissionCell' ...");
        const size_t firstSound = loadingLog.find("Loading sound 'fire' ...");
        const size_t lastSound = loadingLog.find("Loading sound 'select' ...");
        const size_t firstCubemap = loadingLog.find("Loading cubemap 'sky' ...");
        EXPECT_LT(lastMaterial, firstSound);
        EXPECT_LT(firstSound, lastSound);
        EXPECT_LT(lastSound, firstCubemap);
        EXPECT_NE(firstCubemap, std::string::npos);
        EXPECT_NE(loadingLog.find("[INFO] Preloading complete.\n  VRAM usage:            "), std::string::npos);
        EXPECT_NE(loadingLog.find("\n  World types:           2\n"), std::string::npos) << loadingLog;
        for (const Model::BuiltIn& builtIn : Model::builtInModels)
            EXPECT_NE(*builtIn.model, nullptr) << builtIn.name;
        int withoutArt = 0;
        blockRegistry.forEachBlock([&](Block& block) { withoutArt += block.itemModel && block.icon.gpuData ? 0 : 1; });
        EXPECT_EQ(withoutArt, 0);
        EXPECT_GT(blockRegistry.getNumVoxels(), 1u);
        ASSERT_NE(std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent()), nullptr)
            << "the command line's world is shown once loading is over";

        // Every icon, drawn over the world for one picture.
        Display::navPush<BlockIconsDisplay>();
        const std::optional<Bitmap> icons = drawAndShoot(*frames);
        Display::navStack.pop();
        ASSERT_TRUE(icons);
        EXPECT_EQ(countMagenta(*icons), 0);

        // F10 goes through the loop's own event handling; the screenshots are looked at until one
        // shows the chunks drawn.
        std::optional<Bitmap> shot;
        bool seen = false;
        const auto drawingDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        for (int pass = 0; !seen && std::chrono::steady_clock::now() < drawingDeadline; ++pass) {
            if (pass % 10 == 0)
                pushF10();
            loop.runPass();
            shot = newestScreenshot();
            if (!shot)
                continue;
            const auto [top, bottom] = topAndBottom(*shot);
            seen = top.b > top.r && top.b > top.g && bottom.g > bottom.r && bottom.g > bottom.b;
        }
        ASSERT_TRUE(shot);
        if (!seen)
            shot->writeToPNG((std::filesystem::temp_directory_path() / "world-on-screen-failed.png").string());
        EXPECT_TRUE(seen) << "see " << (std::filesystem::temp_directory_path() / "world-on-screen-failed.png");
        EXPECT_EQ(countMagenta(*shot), 0);

        walkFromTheMainMenuToQuit(loop, *frames);

        LocalWorldView::show = {};
        ConnectingDisplay::showWorld = {};
        setPauseSettingsFactory({});
        onPanelTemperatureScaleChosen = {};
        while (!Display::navStack.empty())
            Display::navStack.pop();
        loading->waitForThread();
        frames.reset();
    });
}

} // namespace quarrytide
