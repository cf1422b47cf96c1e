// A single-player world whose stored chunk cannot be read, opened through the local world screens
// in the client's own session and main loop: the chunk is generated anew, the player is told in
// the chat, and the damaged bytes are kept under a name of their own in the commit that stores the
// chunk's new grid. A dig there and "Save and quit" store the grid as changed; the developer
// tool's wtest then finds no problem and lists the kept copy.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/ClientMainLoop.h"
#include "app/ClientRunChecks.h"
#include "app/InProcessClient.h"
#include "app/QuarrytideSession.h"
#include "app/ScreenUser.h"
#include "app/WorldDisplayBindings.h"
#include "blocks/Block.h"
#include "entities/Player.h"
#include "render/ArtLoader.h"
#include "render/FrameLoop.h"
#include "render/GraphicsContext.h"
#include "screens/LocalWorlds.h"
#include "screens/PreloaderDisplay.h"
#include "screens/WorldSelection.h"
#include "storage/AtomicDataStore.h"
#include "support/LookAt.h"
#include "support/ResultText.h"
#include "support/RunProgram.h"
#include "support/StoreImage.h"
#include "support/TempDir.h"
#include "view/WorldDisplay.h"
#include "world/SinglePlayerWorld.h"

namespace quarrytide {

namespace {
// The grid file of the chunk under the player's feet at the origin.
const std::string gridFile = "wgrid/lvl0/x0/y0/z-16/grid.dat";

// Stores a grid file for the chunk and damages its stored stream, so that reading it fails; the
// damaged bytes as they lie in the file.
std::vector<uint8_t> storeDamagedGrid(const std::filesystem::path& world)
{
    {
        AtomicDataStore store;
        EXPECT_EQ(errorText(store.open(world.string(), true)), "");
        std::vector<uint8_t> grid(600);
        for (size_t index = 0; index < grid.size(); ++index)
            grid[index] = static_cast<uint8_t>(index * 7);
        EXPECT_EQ(errorText(store.update({ { gridFile, grid } }, 100)), "");
    }
    StoreImage image = StoreImage::load(world);
    std::vector<uint8_t> damaged = image.damageStream(gridFile);
    image.save(world);
    return damaged;
}
} // namespace

TEST(DamagedChunk, IsGeneratedAnewTheBytesAreKeptAndThePlayerIsTold)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeWholeFile(work / "quarrytide-client.conf",
        "validationLayers=on\nhorizontalViewDistance=2\nverticalViewDistance=2\nframebufferResolution=25\n");
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    std::filesystem::create_directories(work / "worlds");
    const std::filesystem::path worldFile = work / "worlds/cracked.quarrytide";
    const std::string keptName = gridFile + ".damaged";
    const std::string told = "The chunk at (0, 0, -16) could not be read (Failed to uncompress file data.); it was "
                             "generated anew, and its damaged file was kept as '"
        + keptName + "'.";
    // The session runs in a process of its own: the damaged bytes come back through a file.
    const std::filesystem::path damagedCopy = work.path() / "damaged-grid.bin";

    runInProcessClient({ "quarrytide" }, [&](InProcessClient&) {
        const glm::dvec3 standing(0.5, 0.5, 0.0);
        ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer(worldFile, standing, 0.0f, 0.0f));
        const std::vector<uint8_t> damaged = storeDamagedGrid(worldFile);
        ASSERT_FALSE(damaged.empty());
        std::ofstream(damagedCopy, std::ios::binary)
            .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));

        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        const std::unique_ptr<GraphicsContext> context = GraphicsContext::create(ValidationLayers::On);
        ASSERT_TRUE(context);
        auto frames = std::make_unique<FrameLoop>(*context);
        ArtLoader artLoader(*context);
        std::vector<PreloaderDisplay::Task> tasks;
        addClientLoadingTasks(*context, artLoader, tasks);
        std::shared_ptr<SinglePlayerWorld> opened;
        LocalWorldView::show = [&opened](std::shared_ptr<SinglePlayerWorld> world, bool replaceCurrent) {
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
        ClientMainLoop loop(*frames);
        ScreenUser user(loop);

        WorldSelection* const selection = user.runUntil<WorldSelection>(std::chrono::minutes(4));
        ASSERT_TRUE(selection) << "loading ends on the world selection";
        // The list reads the folder on a thread of its own.
        ASSERT_TRUE(user.passUntil([&] { return !selection->getEntries().empty(); }, hangGuard));
        user.passes(2);
        user.click("cracked", 2);
        ASSERT_TRUE(user.top<WorldDisplay>()) << "the world is shown";
        ASSERT_TRUE(opened);
        Player& player = *opened->getThePlayer();
        const auto toldInChat = [&] {
            for (const Player::ChatEntry& line : player.getChatLines())
                if (line.text == told)
                    return true;
            return false;
        };
        ASSERT_TRUE(user.passUntil(toldInChat, hangGuard)) << "the player is told";

        // A dig in the chunk: the grid stored in place of the damaged one changes again.
        const glm::ivec3 dug(1, 0, -1);
        ASSERT_TRUE(user.passUntil([&] { return opened->findBlockAt(dug) != nullptr; }, hangGuard));
        ASSERT_NE(opened->findBlockAt(dug)->getId(), "main:air");
        lookAt(player, glm::dvec3(dug) + 0.5);
        player.controlFlags |= Player::dig;
        ASSERT_TRUE(user.passUntil(
            [&] {
                lookAt(player, glm::dvec3(dug) + 0.5);
                const Block* block = opened->findBlockAt(dug);
                return block && block->getId() == "main:air";
            },
            hangGuard))
            << "the ground was dug out";
        player.controlFlags &= ~static_cast<uint32_t>(Player::dig);

        user.press(SDLK_ESCAPE);
        user.click("Save and quit");
        ASSERT_EQ(user.runUntil<WorldSelection>(), selection) << "the shutdown screen pops back to the list";
        opened.reset();

        LocalWorldView::show = {};
        while (!Display::navStack.empty())
            Display::navStack.pop();
        frames.reset();
    });

    const std::string log = readWholeFile(work / "quarrytide-client.log");
    EXPECT_NE(log.find("[WARN] " + told), std::string::npos) << log;

    const ProgramResult checked = runDevTool({ "wtest", "worlds/cracked.quarrytide" }, work.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    EXPECT_NE(checked.output.find(
                  "Found 0 problems in this file.\nIt keeps 1 copies of damaged files:\n  '" + keptName + "'\n"),
        std::string::npos)
        << checked.output;

    AtomicDataStore store;
    ASSERT_EQ(errorText(store.open(worldFile.string(), true)), "");
    std::vector<uint8_t> kept;
    ASSERT_TRUE(*store.read(keptName, kept));
    std::ifstream copy(damagedCopy, std::ios::binary);
    const std::vector<uint8_t> damagedBytes { std::istreambuf_iterator<char>(copy), std::istreambuf_iterator<char>() };
    ASSERT_FALSE(damagedBytes.empty());
    EXPECT_EQ(kept, damagedBytes);
    std::vector<uint8_t> grid;
    EXPECT_TRUE(*store.read(gridFile, grid)) << "the new grid replaced the damaged one";
    unsetenv("XDG_DATA_HOME");
}

} // namespace quarrytide
