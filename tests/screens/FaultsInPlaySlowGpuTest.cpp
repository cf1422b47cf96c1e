// Faults that a single player meets in play, in one session of the client's own (its session and
// main loop), the world opened through the local world screens.
// A stored chunk that cannot be read: the chunk is generated anew, the player is told in the chat,
// and the damaged bytes are kept under a name of their own in the commit that stores the chunk's
// new grid. A dig there and "Save and quit" store the grid as changed; the developer tool's wtest
// then finds no problem and lists the kept copy.
// A disk that fills while the world is shown (the store's test hook makes every write fail as on a
// full disk while a marker file exists): the player reads a red line in the chat that says so and
// stays in full view however long the disk stays full, and a green one once a save goes through.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/InProcessClient.h"
#include "app/ScreenUser.h"
#include "app/WorldListSession.h"
#include "blocks/Block.h"
#include "entities/Player.h"
#include "foundation/Color.h"
#include "render/GraphicsContext.h"
#include "render/RecordingGuiPainter.h"
#include "storage/AtomicDataStore.h"
#include "support/HangGuard.h"
#include "support/LookAt.h"
#include "support/ResultText.h"
#include "support/RunProgram.h"
#include "support/StoreImage.h"
#include "support/TempDir.h"
#include "ui/WidgetPlatform.h"
#include "view/OverlayLayout.h"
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

// The rows of the line that the display's 2D pass draws over the window, joined again, with the
// colour of the first; empty when it draws none.
std::pair<std::string, glm::vec4> drawnLine(GraphicsContext& context, WorldDisplay& shown, const std::string& line)
{
    glm::ivec2 window { 0 };
    SDL_GetWindowSize(context.getWindow(), &window.x, &window.y);
    RecordingGuiPainter painter(window, shown.getScale());
    shown.drawOverlays(painter);
    std::string joined;
    glm::vec4 colour { 0.0f };
    for (const RecordingGuiPainter::Draw& draw : painter.getDraws()) {
        if (draw.kind != RecordingGuiPainter::Kind::Text || draw.text.empty()
            || line.find(draw.text) == std::string::npos)
            continue;
        if (joined.empty())
            colour = draw.colour;
        joined += (joined.empty() ? "" : " ") + draw.text;
    }
    return { joined, colour };
}
} // namespace

TEST(FaultsInPlay, ADamagedChunkAndSavesThatFailAreToldToThePlayer)
{
    TempDir work;
    ScopedWorkingDirectory inWork(work.path());
    writeSmallClientSettings(work.path());
    const std::filesystem::path marker = work / "disk-is-full";
    setenv("QUARRYTIDE_TEST_HOOK_FAIL_STORE_WRITES_WHILE_EXISTS", marker.c_str(), 1);
    std::filesystem::create_directories(work / "worlds");
    const std::filesystem::path worldFile = work / "worlds/cracked.quarrytide";
    const std::string keptName = gridFile + ".damaged";
    const std::string told = "The chunk at (0, 0, -16) could not be read (Failed to uncompress file data.); it was "
                             "generated anew, and its damaged file was kept as '"
        + keptName + "'.";
    const std::string failing = "Saving the world failed: Failed to write the world file: No space left on device. "
                                "What happened since the last save is not stored until a save goes through.";
    // The session runs in a process of its own: the damaged bytes come back through a file.
    const std::filesystem::path damagedCopy = work.path() / "damaged-grid.bin";

    runInProcessClient({ "quarrytide" }, [&](InProcessClient&) {
        const glm::dvec3 standing(0.5, 0.5, 0.0);
        ASSERT_NO_FATAL_FAILURE(writeFlatWorldWithPlayer(worldFile, standing, 0.0f, 0.0f));
        const std::vector<uint8_t> damaged = storeDamagedGrid(worldFile);
        ASSERT_FALSE(damaged.empty());
        std::ofstream(damagedCopy, std::ios::binary)
            .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));

        WorldListSession session;
        ASSERT_NO_FATAL_FAILURE(session.start());
        ScreenUser& user = *session.user;
        WorldDisplay* const shown = session.open("cracked");
        ASSERT_TRUE(shown) << "the world is shown";
        const std::shared_ptr<SinglePlayerWorld> opened = session.opened;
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

        // The disk fills between two saves (a commit starts only in a tick of this thread): the
        // next save fails, and its line stays in full view past the time in which every other
        // chat line fades away.
        const auto lineAge = [&](const std::string& text) -> int64_t {
            for (const Player::ChatEntry& line : player.getChatLines())
                if (line.text == text)
                    return static_cast<uint32_t>(IWidgetPlatform::current().getTicks() - line.time);
            return -1;
        };
        const auto drawn = [&](const std::string& line) { return drawnLine(*session.context, *shown, line); };
        ASSERT_TRUE(user.passUntil([&] { return !opened->isCommitInFlight(); }, hangGuard));
        std::ofstream(marker) << "full\n";
        ASSERT_TRUE(user.passUntil([&] { return lineAge(failing) >= 0; }, hangGuard)) << "the player is told";
        EXPECT_EQ(drawn(failing), std::make_pair(failing, Color::error));
        ASSERT_TRUE(user.passUntil([&] { return lineAge(failing) > chatLineLifetime + 500; }, hangGuard));
        EXPECT_EQ(drawn(failing), std::make_pair(failing, Color::error)) << "the line still stands";

        // Space returns: the next try goes through, and the player is told so.
        std::filesystem::remove(marker);
        const auto savedLine = [&]() -> std::string {
            for (const Player::ChatEntry& line : player.getChatLines())
                if (line.text.rfind("The world was saved again after ", 0) == 0)
                    return line.text;
            return {};
        };
        ASSERT_TRUE(user.passUntil([&] { return !savedLine().empty(); }, hangGuard)) << "the player is told";
        EXPECT_EQ(drawn(savedLine()), std::make_pair(savedLine(), Color::success));
        EXPECT_TRUE(savedLine().ends_with("; nothing was lost.")) << savedLine();

        EXPECT_TRUE(session.saveAndQuit()) << "the shutdown screen pops back to the list";
    });

    const std::string log = readWholeFile(work / "quarrytide-client.log");
    EXPECT_NE(log.find("[WARN] " + told), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR] Saving the world failed: Failed to write the world file: No space left on device\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("[INFO] Saved the world after "), std::string::npos) << log;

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
    unsetenv("QUARRYTIDE_TEST_HOOK_FAIL_STORE_WRITES_WHILE_EXISTS");
    unsetenv("XDG_DATA_HOME");
}

} // namespace quarrytide
