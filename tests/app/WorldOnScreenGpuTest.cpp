// The client's own start in process, over the generated assets with the validation layer on: the
// loading screen runs the whole task list, every block icon is drawn, and then a flat world is
// shown through the real main loop until an F10 screenshot has the sky above and grass below.
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/QuarrytideSession.h"
#include "app/ClientRunChecks.h"
#include "app/InProcessClient.h"
#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "entities/Player.h"
#include "foundation/Bitmap.h"
#include "foundation/Material.h"
#include "foundation/TaskGroup.h"
#include "foundation/Utilities.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "render/GuiPainter.h"
#include "screens/PreloaderDisplay.h"
#include "sprites/Model.h"
#include "support/Screenshots.h"
#include "support/TempDir.h"
#include "app/TerrainDumpWorlds.h"
#include "view/WorldDisplay.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/FlatWorldType.h"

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

TEST(WorldOnScreen, TheClientLoadsEveryBlockAndShowsAFlatWorldWithSkyAboveAndGrassBelow)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\n");
    runInProcessClient({ "quarrytide", "--singleplayer", "flat.quarrytide" }, [](InProcessClient& client) {
        // On the grass at the origin, looking level.
        ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer("flat.quarrytide", { 0.5, 0.5, 0.0 }, 0.0f, 0.0f));
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        auto frames = std::make_unique<FrameLoop>(*context);
        ArtLoader artLoader(*context);
        std::vector<PreloaderDisplay::Task> tasks;
        addClientLoadingTasks(*context, artLoader, tasks);
        // The render assets, the fifteen models, the font, then one task per block, the fluids
        // and the palette.
        size_t blocks = 0;
        blockRegistry.forEachBlock([&](Block&) { ++blocks; });
        EXPECT_GT(blocks, 400u);
        EXPECT_EQ(tasks.size(),
            Material::catalogueSize + 4 + 15 + 1 + blocks + size_t(fluidRegistry.getTotalFluids()) + 1);

        ClientMainLoop loop(*frames);
        ASSERT_TRUE(runLoadingScreen(loop, client, std::move(tasks), std::chrono::minutes(4)));
        const std::string loadingLog = readWholeFile("quarrytide-client.log");
        EXPECT_EQ(warningsAndErrors(loadingLog), "") << loadingLog;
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
        // The world in a small window: the software rasteriser draws it quickly even on a busy
        // machine, so the screenshots keep coming until the chunks are drawn.
        SDL_SetWindowSize(context->getWindow(), 320, 180);
        context->onResized();

        // F10 goes through the loop's own event handling; the screenshots are looked at until one
        // shows the chunks drawn.
        std::optional<Bitmap> shot;
        bool seen = false;
        const auto drawingDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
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

        while (!Display::navStack.empty())
            Display::navStack.pop();
        frames.reset();
    });
}

}  // namespace quarrytide
