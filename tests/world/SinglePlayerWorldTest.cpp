/*
 * Runs a single-player world against real world files and checks what its one local player sees,
 * stores and gets back. Most tests create a file, open a world on it, act through the player or
 * its messages, close the world, and then read the stored files or open it again. Tests of damage
 * plant broken bytes while no world is open, then compare the log, the chat and the copy kept
 * aside. Closing matters for the order: stored files are read or replaced only after the world has
 * let go of them. Time comes from the fixture's clock, and work on the pool is waited for, so
 * results do not hang on real time.
 */
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <sstream>

#include "storage/DataUpdatePlanner.h"
#include "world/LocalWorldFixture.h"

#include "app/DevToolCommands.h"
#include "foundation/Color.h"
#include "foundation/Sound.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"
#include "support/ResultText.h"
#include "support/StoreImage.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {
// Adds to the shared world fixture what a single player needs: opening a world of that kind,
// typing chat lines and reading the chat back.
class SinglePlayer : public LocalWorldFixture {
protected:
    // The file has to exist before the world is opened on it, so this suits only tests that start
    // from a new world; those that plant files first call createWorld and openWorld themselves.
    SinglePlayerWorld& openSinglePlayer(bool cheats = false)
    {
        createWorld(cheats);
        return openWorld<SinglePlayerWorld>();
    }

    // Types a line the way the chat field sends it: message 10 and the text without a 0 byte.
    static void type(Player& player, const std::string& text)
    {
        std::vector<uint8_t> bytes = serialize(uint32_t { 10 });
        bytes.insert(bytes.end(), text.begin(), text.end());
        player.onMessage(bytes.data(), bytes.size());
    }

    // Gives the texts alone, oldest first; tests that care about colour, time or the standing flag
    // read the entries themselves.
    static std::vector<std::string> chatTexts(const Player& player)
    {
        std::vector<std::string> texts;
        for (const Player::ChatEntry& entry : player.getChatLines())
            texts.push_back(entry.text);
        return texts;
    }
};

using Lines = std::vector<std::string>;
} // namespace

TEST_F(SinglePlayer, ThePlayerIsTheFirstEntityAndHoldsEveryPermissionOnlyWithCheats)
{
    SinglePlayerWorld& world = openSinglePlayer(true);
    const Player* player = world.getThePlayer().get();
    ASSERT_TRUE(player);
    // Id 1 belongs to the player from the start; the allocation below yields 2, which shows that
    // opening the world used up exactly one id.
    EXPECT_EQ(player->getId(), 1u);
    EXPECT_EQ(player->getName(), "");
    EXPECT_EQ(player->getTypeName(), "main:player");
    EXPECT_EQ(player->permissions, UserPermissions::all());
    EXPECT_EQ(world.allocEntityId(), 2u);
    closeWorld();

    createWorldFile(dir / "plain.qtw", false);
    // This world is a local of the test and not the fixture's, so the test has to announce the
    // closing, close it and wait for the pool by itself.
    SinglePlayerWorld plain((dir / "plain.qtw").string(), clock());
    EXPECT_EQ(plain.getThePlayer()->permissions.getBits(), 0u);
    EXPECT_FALSE(plain.getThePlayer()->hasPermission(UserPermission::SetTimeOfDay));
    plain.setClosing();
    plain.close();
    // Closing drops the world's own hold on the player, so the pointer is empty even though the
    // world object still exists.
    EXPECT_FALSE(plain.getThePlayer());
    EXPECT_TRUE(waitForTestPool());
}

TEST_F(SinglePlayer, AFailedOpenHasNoPlayer)
{
    createWorld();
    // Holding the file open in another store makes the world's own open fail. The world object
    // still comes into being, with an error text and no player, so callers must check the pointer.
    AtomicDataStore holder;
    EXPECT_EQ(errorText(holder.open(worldPath().string(), true)), "");
    SinglePlayerWorld& world = openWorld<SinglePlayerWorld>();
    EXPECT_NE(world.getFatalError(), "");
    EXPECT_FALSE(world.getThePlayer());
    closeWorld();
}

TEST_F(SinglePlayer, ThePlayersStateIsPlannedAtTheEndOfItsUpdateAndComesBack)
{
    SinglePlayerWorld& world = openSinglePlayer();
    Player& player = *world.getThePlayer();
    // A new world's player stands on the ground of the column (0, 0), stone below z = 0, once
    // placed; placing it again changes nothing.
    EXPECT_EQ(player.position, glm::dvec3(0.0));
    world.placeNewPlayer();
    EXPECT_EQ(player.position, glm::dvec3(0.5, 0.5, 0.0));
    player.position = { 1.0, 2.0, 3.0 };
    world.placeNewPlayer();
    EXPECT_EQ(player.position, glm::dvec3(1.0, 2.0, 3.0));
    player.position = { 3.5, -7.25, 12.0 };
    player.slots[4] = ItemStack(pebble(), 9);
    player.mapPins.push_back({ "home", { 3, -7 }, true, {} });
    // The end of an update hands the serialized state to the planner. It is read back through the
    // planner here because the world is still open; after closeWorld the same bytes must lie in
    // the file.
    world.onPlayerUpdateOver(player);
    std::vector<uint8_t> planned;
    std::string error;
    ASSERT_TRUE(foundOrError(world.getPlanner().read("singleplayer.dat", world.getStore(), planned), error));
    std::vector<uint8_t> expected;
    player.serializeState(expected);
    EXPECT_EQ(planned, expected);
    const std::vector<Player::MapPin> pins = player.mapPins;
    closeWorld();

    EXPECT_EQ(readStoredFile(worldPath(), "singleplayer.dat"), expected);
    // Opening again must restore the fields that were set, not just give equal bytes: 9 pebbles in
    // slot 4, the pin and the exact position.
    SinglePlayerWorld& reopened = openWorld<SinglePlayerWorld>();
    const Player& restored = *reopened.getThePlayer();
    EXPECT_EQ(restored.position, glm::dvec3(3.5, -7.25, 12.0));
    EXPECT_EQ(restored.slots[4].count, 9);
    EXPECT_EQ(restored.mapPins, pins);
}

TEST_F(SinglePlayer, ASavedPlayerInsideSolidBlocksNowStandsOnTheFirstFreePlaceAbove)
{
    // Stone fills every cell below z = 0; the blocks are built where the player stood after it was
    // saved, as a chunk generated anew may put them.
    struct Case {
        const char* name;
        glm::dvec3 saved;
        std::vector<glm::ivec3> built;
        glm::dvec3 placed;
    };
    // In the fifth case blocks fill z = 0, 1 and 3, which leaves a gap one cell high at z = 2;
    // that is too low for the player, so it stands on top at 4.0. In the fourth the player at x =
    // 15.9 reaches over x = 16 into the next chunk, so both chunks count. The last shows that a
    // block at x = 4 does not move a player at x = 3.5.
    const Case cases[] = {
        { "in the air", { 3.5, -2.0, 40.25 }, {}, { 3.5, -2.0, 40.25 } },
        { "on the ground", { 3.5, -2.0, 0.0 }, {}, { 3.5, -2.0, 0.0 } },
        { "deep in the ground", { 0.5, 0.5, -20.5 }, {}, { 0.5, 0.5, 0.0 } },
        { "across two chunks", { 15.9, 0.5, -1.5 }, {}, { 15.9, 0.5, 0.0 } },
        { "under built blocks, past a gap too low", { 3.5, -2.0, 0.0 }, { { 3, -2, 0 }, { 3, -2, 1 }, { 3, -2, 3 } },
            { 3.5, -2.0, 4.0 } },
        { "beside built blocks", { 3.5, -2.0, 0.0 }, { { 4, -2, 0 }, { 4, -2, 1 } }, { 3.5, -2.0, 0.0 } },
    };
    for (const Case& place : cases) {
        SCOPED_TRACE(place.name);
        // Each case needs a file without the blocks and the player record of the case before it.
        std::filesystem::remove(worldPath());
        createWorld();
        {
            SinglePlayerWorld& world = openWorld<SinglePlayerWorld>();
            world.getThePlayer()->position = place.saved;
            // The position is saved before the blocks are built, so the record knows nothing of
            // them.
            world.onPlayerUpdateOver(*world.getThePlayer());
            for (const glm::ivec3 block : place.built) {
                // The chunk must be there before a block can be set in it.
                loadChunk(block);
                world.setBlockAt(block, "main:testStone", 0, true);
            }
        }
        closeWorld();
        SinglePlayerWorld& reopened = openWorld<SinglePlayerWorld>();
        // The check happens in this call, not while the record is read; a position that is still
        // free comes out unchanged.
        reopened.placeNewPlayer();
        EXPECT_EQ(reopened.getThePlayer()->position, place.placed);
        closeWorld();
    }
}

TEST_F(SinglePlayer, ADamagedPlayerRecordKeepsWhatItCouldRead)
{
    createWorld();
    // The record starts with the position, the velocity and two floats, all sound here.
    std::vector<uint8_t> state = serialize(glm::dvec3(1.0, 2.0, 3.0), glm::vec3(0.0f), 0.0f, 0.0f);
    // These four bytes read as 0x7FFFFFFF in little-endian order, and the record ends right after
    // them, so reading fails at this point. What came before is kept, and the slots still number
    // 54.
    state.insert(state.end(), { 0xFF, 0xFF, 0xFF, 0x7F });
    writeStoredFiles(worldPath(), { { "singleplayer.dat", state } });
    SinglePlayerWorld& world = openWorld<SinglePlayerWorld>();
    ASSERT_EQ(world.getFatalError(), "");
    const Player& player = *world.getThePlayer();
    EXPECT_EQ(player.position, glm::dvec3(1.0, 2.0, 3.0));
    EXPECT_EQ(player.slots.size(), 54u);
}

TEST_F(SinglePlayer, ADamagedPlayerFileIsKeptAsideBeforeItIsWrittenAgain)
{
    createWorld();
    std::vector<uint8_t> state = serialize(glm::dvec3(1.0, 2.0, 3.0), glm::vec3(0.0f), 0.0f, 0.0f);
    state.insert(state.end(), { 0xFF, 0xFF, 0xFF, 0x7F });
    // An older copy already holds the plain '.damaged' name. It must not be overwritten, so the
    // new copy gets '.damaged.2'.
    const std::vector<uint8_t> older { 1, 2, 3 };
    writeStoredFiles(worldPath(), { { "singleplayer.dat", state }, { "singleplayer.dat.damaged", older } });
    // The warning is printed while the world opens, so the capture has to start before that.
    CaptureStdout capture;
    SinglePlayerWorld& world = openWorld<SinglePlayerWorld>();
    const std::string output = capture.finish();
    ASSERT_EQ(world.getFatalError(), "");
    EXPECT_NE(output.find("kept as 'singleplayer.dat.damaged.2'"), std::string::npos) << output;
    // Plans a new record, which replaces the damaged one when the world closes. By then the only
    // trace of the old bytes is the copy.
    world.onPlayerUpdateOver(*world.getThePlayer());
    closeWorld();

    EXPECT_EQ(readStoredFile(worldPath(), "singleplayer.dat.damaged.2"), state);
    EXPECT_EQ(readStoredFile(worldPath(), "singleplayer.dat.damaged"), older);
    EXPECT_NE(readStoredFile(worldPath(), "singleplayer.dat"), state);

    // The record written since is sound: nothing more is kept aside.
    CaptureStdout quiet;
    openWorld<SinglePlayerWorld>();
    EXPECT_EQ(quiet.finish().find("damaged"), std::string::npos);
    closeWorld();
}

// A record whose stream no longer inflates is kept as it lies in the file; the player starts
// afresh at the spawn column and is told.
TEST_F(SinglePlayer, AnUnreadablePlayerFileIsKeptAsStoredAndThePlayerStartsAfresh)
{
    createWorld();
    std::vector<uint8_t> state = serialize(glm::dvec3(1.0, 2.0, 3.0), glm::vec3(0.0f), 0.0f, 0.0f);
    state.resize(400, 7);
    writeStoredFiles(worldPath(), { { "singleplayer.dat", state } });
    StoreImage image = StoreImage::load(worldPath());
    // Answers the stream's bytes as they now lie in the file. As nothing can be inflated from
    // them, the kept copy has to equal these and not the 400 bytes of state written above.
    const std::vector<uint8_t> stored = image.damageStream("singleplayer.dat");
    image.save(worldPath());

    CaptureStdout capture;
    SinglePlayerWorld& world = openWorld<SinglePlayerWorld>();
    const std::string output = capture.finish();
    ASSERT_EQ(world.getFatalError(), "");
    // The log and the chat share this part and differ only in how the sentence begins.
    const std::string damage = "could not be read (Failed to uncompress file data.); the player starts afresh, and "
                               "its damaged file was kept as 'singleplayer.dat.damaged'";
    EXPECT_NE(output.find("[WARN] The single player's state " + damage + ".\n"), std::string::npos) << output;
    EXPECT_EQ(chatTexts(*world.getThePlayer()), Lines { "Your saved player " + damage + "." });
    world.getThePlayer()->setViewDistance(1, 1);
    // With no position to restore, the player is treated like that of a new world and is put on
    // the ground at (0.5, 0.5, 0).
    world.placeNewPlayer();
    EXPECT_EQ(world.getThePlayer()->position, glm::dvec3(0.5, 0.5, 0.0)) << "on the ground of the spawn column";
    world.onPlayerUpdateOver(*world.getThePlayer());
    closeWorld();

    EXPECT_EQ(readStoredFile(worldPath(), "singleplayer.dat.damaged"), stored);
    // The file must check clean although the copy inside it is made of damaged bytes: the copy is
    // stored as ordinary file content.
    EXPECT_EQ(worldTestProblems(worldPath().string()), 0);
}

// A chunk whose stored grid cannot be read, opened twice without a change: the first opening
// keeps the damaged bytes once, tells the player and stores the chunk's grid in the same commit,
// so the file checks clean and the second opening reads a sound grid without a word.
TEST_F(SinglePlayer, ADamagedChunkIsKeptAndStoredAnewOnceAndTheNextOpeningIsQuiet)
{
    // The chunk with its lowest corner at z = -16 covers z = -16 to -1, so the block at (0, 0, -1)
    // checked below lies in its top layer.
    const std::string grid = "wgrid/lvl0/x0/y0/z-16/grid.dat";
    const std::string kept = grid + ".damaged";
    // The two kinds of damage end differently. A stream that cannot be inflated gives nothing to
    // keep, so the chunk is generated anew and stone stands there; a grid that inflates but does
    // not decode keeps what could be read, here nothing but air.
    const struct {
        const char* name;
        // Stores the damaged grid and answers the bytes a world keeps of it.
        std::function<std::vector<uint8_t>(const std::filesystem::path&)> plant;
        std::string told;
        const char* standing; // the block at (0, 0, -1) afterwards
    } cases[] = {
        { "a stream that does not inflate",
            [&](const std::filesystem::path& path) {
                writeStoredFiles(path, { { grid, std::vector<uint8_t>(600, 3) } });
                StoreImage image = StoreImage::load(path);
                std::vector<uint8_t> stream = image.damageStream(grid);
                image.save(path);
                return stream;
            },
            "The chunk at (0, 0, -16) could not be read (Failed to uncompress file data.); it was generated anew, "
            "and its damaged file was kept as '"
                + kept + "'.",
            "main:testStone" },
        { "a grid that does not decode",
            [&](const std::filesystem::path& path) {
                // The first four bytes read as 129 in little-endian order, one more than the 128
                // ids a palette may hold, so decoding stops before a single cell is read.
                const std::vector<uint8_t> bytes { 0x81, 0, 0, 0, 1, 2, 3 };
                writeStoredFiles(path, { { grid, bytes } });
                return bytes;
            },
            "The chunk at (0, 0, -16) is damaged (its palette holds more than 128 ids); what could be read was "
            "kept, and its damaged file was kept as '"
                + kept + "'.",
            "main:air" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(worldPath());
        createWorld();
        const std::vector<uint8_t> damaged = test.plant(worldPath());
        // The file is not touched between the two openings, so the second one sees just what the
        // first left behind.
        for (int opening = 0; opening < 2; ++opening) {
            CaptureStdout capture;
            SinglePlayerWorld& world = openWorld<SinglePlayerWorld>();
            world.getThePlayer()->setViewDistance(1, 1);
            loadChunk({ 0, 0, -1 });
            // The tick comes before the chat is read, so that what was found while loading can
            // reach the player.
            world.update();
            EXPECT_EQ(world.findBlockAt({ 0, 0, -1 })->getId(), test.standing);
            // Only the first opening has something to tell; a message at the second would mean
            // that the sound grid was not stored.
            const Lines told = opening == 0 ? Lines { test.told } : Lines {};
            EXPECT_EQ(chatTexts(*world.getThePlayer()), told);
            // Closing happens inside the capture, so a warning printed while saving would be
            // counted too.
            closeWorld();
            const std::string output = capture.finish();
            EXPECT_EQ(countOccurrences(output, "[WARN] " + test.told + "\n"), opening == 0 ? 1u : 0u) << output;
            EXPECT_EQ(output.find("The grid file of the chunk"), std::string::npos) << output;

            std::ostringstream out;
            std::ostringstream err;
            EXPECT_EQ(DevTool::testWorldFile(worldPath().string(), out, err), 0) << out.str() << err.str();
            EXPECT_NE(out.str().find("It keeps 1 copies of damaged files:\n  '" + kept + "'\n"), std::string::npos)
                << out.str();
            // Checked after both openings: the second must neither replace the copy nor add
            // another, which the count of 1 above confirms.
            EXPECT_EQ(readStoredFile(worldPath(), kept), damaged);
        }
    }
}

// A damaged record may hold any position: a non-finite one, or one beyond the world's coordinate
// range, is refused (the player keeps its start), and the world ticks either way.
TEST_F(SinglePlayer, PositionsFromADamagedRecordAreFiniteAndInsideTheWorld)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // One bad component refuses the whole position: { 1, -infinity, 3 } gives the origin, not { 1,
    // 0, 3 }. The value 2e9 is finite and would still fit a 32-bit int, whose limit is 2147483647,
    // so a test for overflow alone would let it through.
    const struct {
        glm::dvec3 stored;
        glm::dvec3 expected;
    } cases[] = {
        { { nan, 2.0, 3.0 }, { 0.0, 0.0, 0.0 } },
        { { 1.0, -infinity, 3.0 }, { 0.0, 0.0, 0.0 } },
        { { 1e300, -1e300, 5.0 }, { 0.0, 0.0, 0.0 } },
        { { 2e9, 2.0, 5.0 }, { 0.0, 0.0, 0.0 } },
    };
    createWorld();
    for (const auto& test : cases) {
        const std::vector<uint8_t> state
            = serialize(test.stored, glm::vec3(std::numeric_limits<float>::quiet_NaN()), 0.0f, 0.0f);
        // One world file serves all cases; only the player record is replaced, which needs the
        // world closed, as it is at the end of each round.
        writeStoredFiles(worldPath(), { { "singleplayer.dat", state } });
        SinglePlayerWorld& world = openWorld<SinglePlayerWorld>();
        ASSERT_EQ(world.getFatalError(), "");
        const Player& player = *world.getThePlayer();
        EXPECT_EQ(player.position, test.expected);
        EXPECT_EQ(player.velocity, glm::vec3(0.0f));
        // A position that is not finite would first do harm when the world computes with it, hence
        // a tick and not just a look at the fields.
        world.update();
        closeWorld();
    }
}

TEST_F(SinglePlayer, MessagesToEntitiesArriveAtOnce)
{
    SinglePlayerWorld& world = openSinglePlayer();
    // Message 1 carries a slot number. The change is visible right after the send, with no tick in
    // between.
    const std::vector<uint8_t> select = serialize(uint32_t { 1 }, int32_t { 7 });
    world.sendMessageToEntity(1, select.data(), select.size());
    EXPECT_EQ(world.getThePlayer()->getSelectedSlot(), 7);
    // The player has 54 slots, numbered 0 to 53, so 54 is the first number past the end. The
    // message is ignored and slot 7 stays selected.
    const std::vector<uint8_t> outOfRange = serialize(uint32_t { 1 }, int32_t { 54 });
    world.sendMessageToEntity(1, outOfRange.data(), outOfRange.size());
    EXPECT_EQ(world.getThePlayer()->getSelectedSlot(), 7);
    // No entity has id 99; the message has to vanish without a crash.
    world.sendMessageToEntity(99, select.data(), select.size());
}

// A player held past its world (a panel, a connection or the chunk window still holds it) leaves
// the gone world alone when its panel disconnects and when it goes. The world's memory is filled
// with a pattern once the world is destroyed, as the allocator would reuse it: any read of the
// world through the player would fault.
TEST_F(SinglePlayer, APlayerHeldPastItsWorldLeavesTheGoneWorldAlone)
{
    createWorld();
    // The world is built in the test's own buffer, so the memory stays valid to write to after the
    // destructor has run. With an ordinary delete, filling it would itself be an error.
    alignas(SinglePlayerWorld) std::array<std::byte, sizeof(SinglePlayerWorld)> storage;
    auto* const world = new (storage.data()) SinglePlayerWorld(worldPath().string(), clock());
    std::shared_ptr<Player> player = world->getThePlayer();
    ASSERT_TRUE(player);
    player->setViewDistance(1, 1);
    world->onPlayerUpdateBegins(*player);
    // Makes sure that the player really has a view registered with the world. Without one, the
    // disconnect below would have nothing to give back and the test would prove little.
    ASSERT_TRUE(world->getViews().at(0).hasBox);
    world->setClosing();
    world->close();
    // Jobs on the pool may still refer to the world, so they must be finished before it is
    // destroyed.
    EXPECT_TRUE(waitForTestPool());
    world->~SinglePlayerWorld();
    std::memset(storage.data(), 0xA5, storage.size());

    // Disconnecting would normally return the view to the world; here it has to notice that the
    // world is gone and only tidy up the player itself.
    player->disconnectController();
    EXPECT_TRUE(player->heldStack.isEmpty());
    player.reset();
}

TEST_F(SinglePlayer, EveryChatLineIsACommand)
{
    SinglePlayerWorld& world = openSinglePlayer(true);
    Player& player = *world.getThePlayer();
    type(player, "/time 6");
    // Time is counted in seconds from 18 hours before midnight: (6 + 18) * 3600 = 86400, and hour
    // 0 gives 18 * 3600 = 64800.
    EXPECT_EQ(world.getTimeOfDay(), 86400);
    type(player, "time 0");
    EXPECT_EQ(world.getTimeOfDay(), 64800);
    // The line break is turned into a space, so the command still finds its argument and the echo
    // stays on one line.
    type(player, "time\n2");
    EXPECT_EQ(world.getTimeOfDay(), 72000);
    EXPECT_EQ(chatTexts(player),
        (Lines { "/time 6", "Time of day set to 6:00", "/time 0", "Time of day set to 0:00", "/time 2",
            "Time of day set to 2:00" }));

    player.chatLines.clear();
    type(player, "hello there");
    // A lone slash, an empty text and a message without text leave nothing in the chat, not even
    // an echo.
    type(player, "/");
    type(player, "");
    std::vector<uint8_t> bare = serialize(uint32_t { 10 });
    player.onMessage(bare.data(), bare.size());
    EXPECT_EQ(chatTexts(player), (Lines { "/hello there", "Unknown command 'hello'" }));

    player.chatLines.clear();
    // The length of 12 takes in the 0 byte and the seven letters behind it; the text ends at the 0
    // byte, so only "help" is run.
    type(player, std::string("help\0ignored", 12));
    EXPECT_EQ(chatTexts(player),
        (Lines { "/help", "Available commands:", "  /compdump - Dump debugging information about the current chunk.",
            "  /giveme <name> - Give yourself a block or item by internal name.",
            "  /noclip <on|off> - Turn noclip mode on or off.", "  /set <key> <value> - Change a setting.",
            "  /time <hour> - Set the time to the specified hour.",
            "  /tp <x> <y> <z> - Teleport yourself to coordinates." }));
}

TEST_F(SinglePlayer, CommandsCheckPermissionsFirst)
{
    SinglePlayerWorld& world = openSinglePlayer(false);
    Player& player = *world.getThePlayer();
    // Without its argument this line would be a syntax error. The answer speaks of the permission
    // instead, which shows the order of the two checks.
    type(player, "time");
    type(player, "time 6");
    // The time a new world starts with; the refused commands left it alone.
    EXPECT_EQ(world.getTimeOfDay(), 3600);
    EXPECT_EQ(chatTexts(player),
        (Lines { "/time", "You do not have permission to use this command.", "/time 6",
            "You do not have permission to use this command." }));

    player.permissions.set(UserPermission::SetTimeOfDay);
    player.chatLines.clear();
    // With the permission granted the argument is looked at: "6x" begins with a number but is not
    // one as a whole, so the syntax is shown and not hour 6 set.
    type(player, "time 6x");
    EXPECT_EQ(
        chatTexts(player), (Lines { "/time 6x", "SYNTAX:", "  /time <hour> - Set the time to the specified hour." }));
}

TEST_F(SinglePlayer, TheRayOfTheSinglePlayerIsTakenAsSent)
{
    SinglePlayerWorld& world = openSinglePlayer();
    loadChunk({ 0, 0, 0 });
    world.setBlockAt({ 8, 8, 5 }, "main:testRecorder", 0, false);
    Player& player = *world.getThePlayer();
    // Far from the block on purpose: if the ray were measured against the player's position, it
    // would be refused.
    player.position = { 100.0, 100.0, 100.0 };
    // Message 0 carries the origin and the direction of the ray. From (8.5, 8.5, 8.5) straight
    // down it first meets the block at z = 5, on its upper side.
    const std::vector<uint8_t> bytes
        = serialize(uint32_t { 0 }, glm::vec3(8.5f, 8.5f, 8.5f), glm::vec3(0.0f, 0.0f, -1.0f));
    // Drops what the block recorded while it was placed, so only the ray's event remains.
    hooks.events.clear();
    player.onMessage(bytes.data(), bytes.size());
    EXPECT_EQ(hooks.events, (std::vector<std::string> { "interact 8 8 5 5" }));
}

// Tells which sounds the world played, as the client's chunk window would hear them.
class SoundRecorder final : public IWorldObserver {
public:
    struct Played {
        // Held as a pointer because the tests compare which sound object it is, not its content.
        Sound* sound;
        glm::vec3 position;
        glm::vec3 velocity;
        float pitch;
        float gain;
    };

    // Writes into a list that belongs to the test. The world owns the recorder and may destroy it
    // at a time of its own, so the results have to live outside it.
    explicit SoundRecorder(std::vector<Played>& played)
        : played(played)
    {
    }
    // The tests here ask about sounds only, so the other notices are ignored.
    void onBlockChanged(glm::ivec3, int, uint8_t) override { }
    void onChunkHasEffects(std::shared_ptr<Chunk>) override { }
    void onChunkPurged(Chunk&) override { }
    uint32_t onBeltViewAdded() override { return 0; }
    void onBeltViewRemoved(uint32_t) override { }
    void onSoundPlayed(Sound& sound, glm::vec3 position, glm::vec3 velocity, float pitch, float gain) override
    {
        played.push_back({ &sound, position, velocity, pitch, gain });
    }

private:
    std::vector<Played>& played;
};

TEST_F(SinglePlayer, SoundsPlayAtTheBlockCentre)
{
    SinglePlayerWorld& world = openSinglePlayer();
    // Without an observer (a world nobody shows) nothing is told and nothing breaks.
    world.playSound(Sound::explosion, { 1, 2, 3 }, { 0.0f, 0.0f, 0.0f });

    std::vector<SoundRecorder::Played> played;
    world.setObserver(std::make_unique<SoundRecorder>(played));
    world.playSound(Sound::explosion, { 1, 2, -3 }, { 0.5f, 0.0f, 0.0f });
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].sound, &Sound::explosion);
    // Half a block is added on each axis: (1, 2, -3) becomes (1.5, 2.5, -2.5). For negative
    // coordinates too the centre lies upwards from the block's corner.
    EXPECT_EQ(played[0].position, glm::vec3(1.5f, 2.5f, -2.5f));
    EXPECT_EQ(played[0].velocity, glm::vec3(0.5f, 0.0f, 0.0f));
    EXPECT_EQ(played[0].pitch, 1.0f);
    EXPECT_EQ(played[0].gain, 1.0f);

    // A landing's share of a sound keeps its point and its gain.
    world.playSoundAt(Sound::fallingOnGrass, { 1.25f, 2.0f, 3.1f }, glm::vec3(0.0f), 1.0f, 0.375f);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].sound, &Sound::fallingOnGrass);
    EXPECT_EQ(played[1].position, glm::vec3(1.25f, 2.0f, 3.1f));
    EXPECT_EQ(played[1].gain, 0.375f);
    // Destroys the recorder while the list it refers to still exists; the world itself outlives
    // this test body.
    world.setObserver(nullptr);
}

TEST_F(SinglePlayer, EveryCutOfThePlayerRecordAndOfItsMessagesIsSafe)
{
    SinglePlayerWorld& world = openSinglePlayer();
    loadChunk({ 0, 0, 0 });
    Player& player = *world.getThePlayer();
    // Gives each variable part of the record some content, so that cuts also fall inside a slot, a
    // progress entry, a pin and the avatar.
    player.slots[3] = ItemStack(pebble(), 2);
    player.progress["main:firstSteps"] = 5;
    player.mapPins.push_back({ "pin", { 1, 2 }, false, {} });
    player.avatar.clear({ 2, 1, 1 });
    std::vector<uint8_t> record;
    player.serializeState(record);
    for (size_t length = 0; length < record.size(); ++length) {
        const auto cut = std::make_unique<uint8_t[]>(length + 1);
        std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length), cut.get());
        // A cut record reports 0 bytes read, whatever was taken from it, and the slot list keeps
        // its length even when the cut falls within it.
        EXPECT_EQ(player.deserializeState(cut.get(), length), 0u) << length;
        EXPECT_EQ(player.slots.size(), 54u);
    }
    // Only the whole record is consumed to its last byte; it also puts the player back in order
    // before the messages.
    EXPECT_EQ(player.deserializeState(record.data(), record.size()), record.size());

    // Every message type, cut at every length up to 40 bytes, with arbitrary content.
    std::vector<uint8_t> noise(40);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>(i * 37 + 11);
    for (uint32_t type = 0; type < 16; ++type) {
        std::vector<uint8_t> bytes = serialize(type);
        bytes.insert(bytes.end(), noise.begin(), noise.end());
        // The four bytes of the type are cut too, so lengths run from 0 to 44.
        for (size_t length = 0; length <= bytes.size(); ++length) {
            const auto cut = std::make_unique<uint8_t[]>(length + 1);
            std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), cut.get());
            player.onMessage(cut.get(), length);
        }
    }
    // The noise may well have sent slot numbers; whatever got through has to lie between 0 and 9.
    EXPECT_GE(player.getSelectedSlot(), 0);
    EXPECT_LT(player.getSelectedSlot(), 10);
}

TEST_F(SinglePlayer, AnyLoadedLookAngleIsWrappedIntoOneTurn)
{
    SinglePlayerWorld& world = openSinglePlayer();
    Player& player = *world.getThePlayer();
    // Adding or taking off single turns would never finish for 1e30, where a turn is far below the
    // spacing of floats, and NaN fails both comparisons below, so it must be replaced by a number.
    for (const float yaw : { 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
             std::numeric_limits<float>::infinity(), -0.5f, 7.0f }) {
        player.yaw = yaw;
        player.wrapYaw();
        EXPECT_GE(player.yaw, 0.0f) << yaw;
        EXPECT_LT(player.yaw, 6.283f) << yaw;
    }
    player.yaw = -0.5f;
    player.wrapYaw();
    // A turn counts as 6.283, not as the full 2 pi, so -0.5 becomes 5.783.
    EXPECT_FLOAT_EQ(player.yaw, 6.283f - 0.5f);
}

// Saves that fail are told to the player once, in a red line that stands in the chat (it does not
// fade) until a save goes through, and again, in green, when one does.
TEST_F(SinglePlayer, FailingSavesAreToldInAStandingLineUntilOneGoesThrough)
{
    RefusingObserver fullDisk;
    SinglePlayerWorld& world = openSinglePlayer();
    Player& player = *world.getThePlayer();
    player.chatClock = [this] { return now.load(); };
    // The store refers to this local object, so the world has to be closed before the test
    // returns.
    world.getStore().setFileObserver(&fullDisk);
    // One try at saving: the clock moves on, the first update starts the commit, the pool carries
    // it out, and the second update takes in how it ended.
    const auto commit = [&] {
        now += 2001;
        world.update();
        ASSERT_TRUE(waitForTestPool());
        world.update();
    };
    const auto standing = [&] {
        Lines lines;
        for (const Player::ChatEntry& entry : player.getChatLines())
            if (entry.standing)
                lines.push_back(entry.text);
        return lines;
    };
    const std::string failing = "Saving the world failed: Failed to write the world file: No space left on device. "
                                "What happened since the last save is not stored until a save goes through.";
    CaptureStdout quiet;
    // Three failures must leave a single line. The count of 3 shows up only in the message that
    // follows the first success.
    for (int tries = 0; tries < 3; ++tries)
        commit();
    EXPECT_EQ(chatTexts(player), Lines { failing });
    EXPECT_EQ(standing(), Lines { failing });
    EXPECT_EQ(player.getChatLines().front().color, glm::vec3(Color::error));

    fullDisk.refuse = false;
    commit();
    const std::string saved = "The world was saved again after 3 failed tries; nothing was lost.";
    EXPECT_EQ(chatTexts(player), (Lines { failing, saved }));
    // The failure stays in the chat as an ordinary line; it has only lost its standing flag, and
    // its time is reset so that it does not vanish at once.
    EXPECT_EQ(standing(), Lines {});
    EXPECT_EQ(player.getChatLines().back().color, glm::vec3(Color::success));
    EXPECT_EQ(player.getChatLines().front().time, now.load()) << "the failure fades from when it ended";
    quiet.finish();
    closeWorld();
}

// A machine file found damaged as the world opens is logged once and told to the player at the
// first tick, as a damaged chunk is, whether it decodes in part or does not inflate at all.
TEST_F(SinglePlayer, ADamagedMachineFileIsLoggedOnceAndToldInTheChat)
{
    // The path names the chunk and then the machine's position in it; for the chunk at the origin
    // that is the same as its place in the world.
    const std::string machineFile = "wgrid/lvl0/x0/y0/z0/mach_2_1_1.dat";
    const struct {
        const char* what;
        std::function<void()> damage;
        std::string told;
    } cases[] = {
        { "cut short",
            [&] {
                std::vector<uint8_t> file = readStoredFile(worldPath(), machineFile);
                // One byte less is enough: the beginning can still be read, so the machine keeps
                // that part and does not start anew.
                file.pop_back();
                writeStoredFiles(worldPath(), { { machineFile, file } });
            },
            "The machine file '" + machineFile
                + "' of the machine at (2, 1, 1) is damaged; what could be read was kept, and its damaged file was "
                  "kept as '"
                + machineFile + ".damaged'." },
        { "not inflating",
            [&] {
                writeStoredFiles(worldPath(), { { machineFile, std::vector<uint8_t>(600, 4) } });
                StoreImage image = StoreImage::load(worldPath());
                image.damageStream(machineFile);
                image.save(worldPath());
            },
            "The machine file '" + machineFile
                + "' of the machine at (2, 1, 1) could not be read (Failed to uncompress file data.); the machine "
                  "starts anew, and its damaged file was kept as '"
                + machineFile + ".damaged'." },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        std::filesystem::remove(worldPath());
        SinglePlayerWorld& first = openSinglePlayer();
        loadChunk({ 0, 0, 0 });
        first.setBlockAt({ 2, 1, 1 }, "main:testMachine", 0, false);
        // The machine's file is written by the time the world has closed; only then is there
        // something to damage.
        closeWorld();
        test.damage();

        CaptureStdout opening;
        SinglePlayerWorld& world = openWorld<SinglePlayerWorld>();
        // The chunk is not loaded here, so the report has to come from opening the world; the tick
        // brings it into the chat.
        world.update();
        const std::string log = opening.finish();
        // The phrase occurs once in the expected message, so a count of 1 rules out both a second
        // warning and one in other words.
        EXPECT_EQ(countOccurrences(log, "machine file"), 1u) << log;
        EXPECT_NE(log.find("[WARN] " + test.told + "\n"), std::string::npos) << log;
        EXPECT_EQ(chatTexts(*world.getThePlayer()), Lines { test.told });
        closeWorld();
    }
}

} // namespace quarrytide
