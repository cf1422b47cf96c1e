#include "net/ServerWorld.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "entities/Player.h"
#include "net/ServerWorldFixture.h"
#include "support/CaptureStdout.h"
#include "support/HangGuard.h"
#include "support/StoreImage.h"

namespace quarrytide {

using namespace localWorldTest;
using Protocol::Frame;
using Protocol::MessageType;
using test::ServerWorldFixture;

namespace {
class ServerWorldPlayers : public ServerWorldFixture { };

const std::vector<uint8_t> successColour { 0, 204, 0 };
const std::vector<uint8_t> white { 255, 255, 255 };
} // namespace

TEST_F(ServerWorldPlayers, JoiningAndLeavingIsAnnouncedToTheOthersOnly)
{
    openServer();
    join("alice");
    const uint64_t bobId = join("bob").getId();
    EXPECT_EQ(nextChat("alice"), std::make_pair(successColour, std::string("'bob' joined the game.")));
    EXPECT_FALSE(client("bob").readFrame(ServerWorldFixture::quiet)) << "the newcomer hears nothing of its own joining";
    EXPECT_FALSE(server->addPlayer("alice", {})) << "a name is in the game once";
    EXPECT_EQ(server->getPlayerCount(), 2u);

    server->removePlayer("bob");
    const std::optional<Frame> deleted = client("alice").readFrame();
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->type, uint32_t(MessageType::DeleteEntity));
    EXPECT_EQ(deleted->payload, serialize(bobId));
    EXPECT_EQ(nextChat("alice"), std::make_pair(successColour, std::string("'bob' left the game.")));
    EXPECT_TRUE(client("bob").waitForClose()) << "the removal disconnects the messenger";
    EXPECT_FALSE(server->getPlayer("bob"));
    EXPECT_EQ(server->getPlayerNames(), std::vector<std::string> { "alice" });
}

TEST_F(ServerWorldPlayers, TheBlockChangesOfATickGoOutAsOneFrameAndNoneWithoutPlayers)
{
    openServer();
    loadChunk({ 0, 0, 0 });
    const int stone = blockId("main:testStone");
    server->setBlockAt({ 1, 2, 3 }, stone, 0, false);
    EXPECT_TRUE(server->getPendingBlockUpdates().empty());

    join("alice");
    server->setBlockAt({ 1, 2, 3 }, 0, 0, false);
    server->setBlockAt({ 4, 5, 6 }, stone, 7, false);
    server->update();
    const std::optional<Frame> updates = client("alice").readFrameOfType(MessageType::BlockUpdates);
    ASSERT_TRUE(updates);
    std::vector<uint8_t> expected
        = serialize(glm::ivec3(1, 2, 3), int32_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0));
    serializeInto(expected, glm::ivec3(4, 5, 6), int32_t(stone), uint8_t(7), uint8_t(0), uint8_t(0), uint8_t(0));
    EXPECT_EQ(updates->payload, expected);
    EXPECT_TRUE(server->getPendingBlockUpdates().empty());

    server->update();
    EXPECT_FALSE(client("alice").readFrameOfType(MessageType::BlockUpdates, ServerWorldFixture::quiet))
        << "a tick without changes sends none";
}

TEST_F(ServerWorldPlayers, ChatIsCleanedLoggedAndSentToAllButCommandsAnswerOnlyTheirTyper)
{
    openServer();
    Player& alice = join("alice");
    join("bob");
    nextChat("alice"); // bob's joining
    const struct {
        std::string typed;
        std::string shown;
    } cases[] = {
        { "a\nb", "a b" },
        // The colour escape, other control characters and DEL become spaces.
        { std::string("x\x1b[31my\x01z\x7f!"), "x [31my z !" },
        { std::string("cut\0after", 9), "cut" },
    };
    for (const auto& chat : cases) {
        CaptureStdout log;
        type(alice, chat.typed);
        EXPECT_NE(log.finish().find("[INFO] [CHAT] <alice> " + chat.shown + "\n"), std::string::npos);
        EXPECT_EQ(nextChat("alice"), std::make_pair(white, "<alice> " + chat.shown));
        EXPECT_EQ(nextChat("bob"), std::make_pair(white, "<alice> " + chat.shown));
    }

    type(alice, std::string("\0hidden", 7));
    type(alice, "/help");
    // The command's echo and replies reach alice's client through her chat; bob sees nothing.
    const auto echo = nextChat("alice");
    EXPECT_EQ(echo.second, "/help");
    EXPECT_EQ(echo.first, std::vector<uint8_t>({ 255, 255, 127 }));
    EXPECT_EQ(alice.getChatLines().front().text, "/help");
    EXPECT_FALSE(client("bob").readFrame(ServerWorldFixture::quiet));
}

TEST_F(ServerWorldPlayers, APlayersStateIsSavedUnderItsNameAndRestoredAtItsNextLogin)
{
    openServer();
    Player& alice = join("alice");
    alice.position = { 3.5, -2.0, 40.25 };
    alice.slots[4] = ItemStack(pebble(), 9);
    server->update();
    // The tick may have moved her (gravity, once her chunks are ready): her state after it is saved.
    const glm::dvec3 saved = alice.position;
    server->removePlayer("alice");
    closeWorld();
    server = nullptr;
    EXPECT_FALSE(readStoredFile(worldPath(), "players/alice.dat").empty());

    openServer();
    const std::shared_ptr<Player> restored = server->addPlayer("alice", {});
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->getName(), "alice");
    EXPECT_EQ(restored->slots[4].count, 9);
    EXPECT_EQ(restored->position, saved);
    EXPECT_NEAR(restored->position.x, 3.5, 1e-9);
    // A player without a file stands on the highest solid block of the column (0, 0): the
    // ground (stone below z = 0), then the top of what was built there, gaps and all.
    const std::shared_ptr<Player> fresh = server->addPlayer("bob", {});
    EXPECT_EQ(fresh->position, glm::dvec3(0.5, 0.5, 0.0));
    // His view keeps the column's chunks loaded for the blocks set next.
    server->update();
    for (const int z : { 0, 1, 2, 9, 21 })
        server->setBlockAt({ 0, 0, z }, "main:testStone", 0, true);
    server->setBlockAt({ 1, 0, 40 }, "main:testStone", 0, true);
    const std::shared_ptr<Player> carol = server->addPlayer("carol", {});
    EXPECT_EQ(carol->position, glm::dvec3(0.5, 0.5, 22.0)) << "a block beside the column does not count";
}

// A damaged player file is kept under a damaged name before the player's next save replaces it:
// the log names the player and the copy, and the player's client is told once it has joined. A
// record that decodes in part keeps what it could; a stream that does not inflate (kept as it is
// stored) and an empty file give a new player on the ground of the spawn column.
// The operators (players who may configure the server) read in the chat that the saves fail, once,
// and that a save went through after; one who joins while they fail reads it as it joins; the
// other players, whatever else they may do, read neither.
TEST_F(ServerWorldPlayers, OperatorsReadOfFailingSavesAndOfTheSaveThatGoesThrough)
{
    openServer();
    UserPermissions operatorRights;
    operatorRights.set(UserPermission::ConfigServer);
    const std::shared_ptr<Player> first = server->addPlayer("first", operatorRights);
    // Every other permission makes no operator.
    UserPermissions guestRights = UserPermissions::all();
    guestRights.reset(UserPermission::ConfigServer);
    const std::shared_ptr<Player> guest = server->addPlayer("guest", guestRights);
    RefusingObserver fullDisk;
    server->getStore().setFileObserver(&fullDisk);
    const auto commit = [&] {
        now += 2001;
        server->update();
        ASSERT_TRUE(waitForTestPool());
        server->update();
    };
    CaptureStdout quiet;
    commit();
    commit();
    const std::shared_ptr<Player> late = server->addPlayer("late", operatorRights);
    fullDisk.refuse = false;
    commit();
    quiet.finish();
    server->getStore().setFileObserver(nullptr);

    const auto texts = [](const Player& player) {
        std::vector<std::string> lines;
        for (const Player::ChatEntry& line : player.getChatLines())
            lines.push_back(line.text);
        return lines;
    };
    const std::vector<std::string> told {
        "Saving the world failed: Failed to write the world file: No space left on device. What happened since the "
        "last save is not stored until a save goes through.",
        "The world was saved again after 2 failed tries; nothing was lost.",
    };
    EXPECT_EQ(texts(*first), told);
    EXPECT_EQ(texts(*late), told);
    EXPECT_EQ(texts(*guest), std::vector<std::string> {});
}

TEST_F(ServerWorldPlayers, ADamagedPlayerFileIsKeptLoggedAndToldToThePlayer)
{
    openServer();
    Player& first = join("alice");
    first.slots[4] = ItemStack(pebble(), 9);
    server->update();
    server->removePlayer("alice");
    closeWorld();
    server = nullptr;
    const std::vector<uint8_t> sound = readStoredFile(worldPath(), "players/alice.dat");
    ASSERT_GT(sound.size(), 3u);

    const std::string kept = "its damaged file was kept as 'players/alice.dat.damaged'";
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>()> plant; // stores the file; the bytes a world keeps of it
        std::string damage;
        int pebbles;
    } cases[] = {
        { "a record cut short",
            [&] {
                const std::vector<uint8_t> cut(sound.begin(), sound.end() - 3);
                writeStoredFiles(worldPath(), { { "players/alice.dat", cut } });
                return cut;
            },
            "is damaged; what could be read was kept, and " + kept, 9 },
        { "a stream that does not inflate",
            [&] {
                writeStoredFiles(worldPath(), { { "players/alice.dat", sound } });
                StoreImage image = StoreImage::load(worldPath());
                std::vector<uint8_t> stream = image.damageStream("players/alice.dat");
                image.save(worldPath());
                return stream;
            },
            "could not be read (Failed to uncompress file data.); the player starts afresh, and " + kept, 0 },
        { "an empty file",
            [&] {
                writeStoredFiles(worldPath(), { { "players/alice.dat", {} } });
                return std::vector<uint8_t> {};
            },
            "is empty; the player starts afresh", 0 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(worldPath());
        createWorld();
        const std::vector<uint8_t> damaged = test.plant();
        CaptureStdout capture;
        openServer();
        const std::shared_ptr<Player> alice = joinAsLogin("alice");
        ASSERT_TRUE(alice);
        EXPECT_EQ(nextChat("alice").second, "Your saved player " + test.damage + ".");
        EXPECT_EQ(alice->slots[4].count, test.pebbles);
        if (test.pebbles == 0) {
            EXPECT_EQ(alice->position, glm::dvec3(0.5, 0.5, 0.0)) << "on the ground of the spawn column";
        }
        // She leaves before a tick of her own: her record is stored all the same.
        server->removePlayer("alice");
        closeWorld();
        server = nullptr;
        const std::string log = capture.finish();
        EXPECT_NE(log.find("[WARN] The state of player 'alice' " + test.damage + ".\n"), std::string::npos) << log;
        EXPECT_EQ(readStoredFile(worldPath(), "players/alice.dat.damaged"), damaged);

        // The record stored in the same commit reads whole: the next login is quiet.
        CaptureStdout again;
        openServer();
        EXPECT_TRUE(server->addPlayer("alice", {}));
        server->removePlayer("alice");
        closeWorld();
        server = nullptr;
        EXPECT_EQ(again.finish().find("The state of player"), std::string::npos);
    }
}

TEST_F(ServerWorldPlayers, ARestoredPlayerInsideSolidBlocksComesBackOnTheFirstFreePlaceAbove)
{
    // Both stood on the ground when they left; blocks were built where they stood (as a chunk
    // generated anew may put them), two high with a one-block gap and another above it.
    openServer();
    const glm::dvec3 alicePlace(3.5, -2.0, 0.0);
    const glm::dvec3 bobPlace(6.5, -2.0, 0.0);
    join("alice");
    join("bob");
    server->update();
    // Their states as the end of their updates saves them.
    for (const auto& [name, place] : { std::pair { "alice", alicePlace }, std::pair { "bob", bobPlace } }) {
        Player& player = *server->getPlayer(name);
        player.position = place;
        server->onPlayerUpdateOver(player);
    }
    server->removePlayer("alice");
    server->removePlayer("bob");
    for (const glm::dvec3 place : { alicePlace, bobPlace })
        for (const int z : { 0, 1, 3 }) {
            const glm::ivec3 cell(glm::floor(place.x), glm::floor(place.y), z);
            loadChunk(cell);
            server->setBlockAt(cell, "main:testStone", 0, true);
        }
    closeWorld();
    server = nullptr;

    openServer();
    const std::shared_ptr<Player> alice = server->addPlayer("alice", {});
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->position, alicePlace + glm::dvec3(0.0, 0.0, 4.0));
    // A login's join waits for the look at the saved place while the world ticks.
    std::shared_ptr<Player> bob;
    ASSERT_TRUE(server->joinPlayer("bob", {}, [&](const std::shared_ptr<Player>& joined) { bob = joined; }));
    const auto joinStarted = std::chrono::steady_clock::now();
    while (!bob && std::chrono::steady_clock::now() - joinStarted < hangGuard) {
        server->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->position, bobPlace + glm::dvec3(0.0, 0.0, 4.0));
    EXPECT_EQ(server->getPlayer("bob"), bob);
}

TEST_F(ServerWorldPlayers, ClosingKicksEveryPlayerAndShutdownWaitsUntilAllAreRemoved)
{
    openServer();
    join("alice");
    join("bob");
    nextChat("alice");
    server->close();
    EXPECT_TRUE(server->isClosed());
    for (const std::string name : { "alice", "bob" }) {
        const std::optional<Frame> kick = client(name).readFrameOfType(MessageType::KickedFromServer);
        ASSERT_TRUE(kick) << name;
        EXPECT_EQ(test::frameText(*kick), "The server is shutting down.");
        EXPECT_TRUE(server->getConnection(name)->kicked);
    }
    EXPECT_FALSE(server->isShutdownReady());
    server->removePlayer("alice");
    EXPECT_FALSE(server->isShutdownReady());
    server->removePlayer("bob");
    // Closed once: the fixture only waits for the final commit, which readiness waits for too.
    EXPECT_TRUE(waitForTestPool());
    EXPECT_TRUE(server->isShutdownReady());
    world.reset();
    server = nullptr;
}

namespace {
// The player message types of the EntityMessage frames a client reads for the entity until the
// marker chat line, in order; a slot update also names its slot, as 2 * 1000 + slot.
std::vector<uint32_t> entityMessagesUntilMarker(test::TestClient& client, uint64_t entityId, const std::string& marker)
{
    std::vector<uint32_t> types;
    while (std::optional<Frame> frame = client.readFrame(std::chrono::minutes(2))) {
        if (frame->type == uint32_t(MessageType::Chat) && test::frameText(*frame, 3) == marker)
            return types;
        uint64_t id = 0;
        uint32_t type = 0;
        if (frame->type != uint32_t(MessageType::EntityMessage)
            || deserialize(frame->payload.data(), frame->payload.size(), id, type) != 12 || id != entityId)
            continue;
        uint32_t slot = 0;
        if (type == uint32_t(Player::MessageType::SlotUpdate))
            deserialize(frame->payload.data() + 12, frame->payload.size() - 12, slot);
        types.push_back(type == uint32_t(Player::MessageType::SlotUpdate) ? 2000 + slot : type);
    }
    ADD_FAILURE() << "no marker " << marker;
    return types;
}
} // namespace

// What others see of a player (its movement, its digging, its hotbar) reaches every client; the
// slot it uses, which its own client chose, every other client; its inventory, panels, milestones
// and pins its own client alone. Another entity's messages reach everyone.
TEST_F(ServerWorldPlayers, APlayersPrivateMessagesReachOnlyItsOwnClient)
{
    openServer();
    Player& alice = join("alice");
    join("bob");
    ASSERT_EQ(nextChat("alice"), std::make_pair(successColour, std::string("'bob' joined the game.")));
    ItemStack nothing;
    const auto send = [&](Player::MessageType type, const std::vector<uint8_t>& payload) {
        alice.sendPlayerMessage(type, payload.data(), payload.size());
    };
    alice.sendPlayerState();
    alice.sendSlotUpdate(3, nothing);
    alice.sendSlotUpdate(Player::numHotbarSlots, nothing);
    alice.sendSlotUpdate(Player::firstEquipmentSlot, nothing);
    alice.sendDigUpdate();
    send(Player::MessageType::SelectSlot, serialize(int32_t { 4 }));
    send(Player::MessageType::OpenController, serialize(std::string("main:PlayerInventoryController")));
    send(Player::MessageType::ControllerCall,
        serialize(uint64_t { 7 }, std::string("main:Controller:requestClose"), uint32_t { 0 }));
    send(Player::MessageType::ControllerReturn, serialize(uint64_t { 7 }, uint32_t { 0 }));
    send(Player::MessageType::AchievementUnlocked, serialize(std::string("main:firstSteps"), uint8_t { 1 }));
    alice.onMapPinsUpdated();
    // A message too short to name its slot is kept to its player too.
    send(Player::MessageType::SlotUpdate, { 1, 0 });
    server->sendChatToAllPlayers("end", glm::vec3(1.0f));

    using Type = Player::MessageType;
    const auto code = [](Type type) { return uint32_t(type); };
    const std::vector<uint32_t> others { code(Type::PlayerState), 2003, code(Type::DigState), code(Type::SelectSlot) };
    const std::vector<uint32_t> own { code(Type::PlayerState), 2003, 2010, 2050, code(Type::DigState),
        code(Type::OpenController), code(Type::ControllerCall), code(Type::ControllerReturn),
        code(Type::AchievementUnlocked), code(Type::MapPins), 2000 };
    EXPECT_EQ(entityMessagesUntilMarker(client("alice"), alice.getId(), "end"), own);
    EXPECT_EQ(entityMessagesUntilMarker(client("bob"), alice.getId(), "end"), others);

    // An entity that is no player: its messages go to every client, whatever their type.
    const uint64_t crateCartId = alice.getId() + 100;
    const std::vector<uint8_t> message = serialize(code(Type::OpenController), std::string("main:whatever"));
    server->sendMessageToEntity(crateCartId, message.data(), message.size());
    server->sendChatToAllPlayers("after", glm::vec3(1.0f));
    for (const char* name : { "alice", "bob" })
        EXPECT_EQ(entityMessagesUntilMarker(client(name), crateCartId, "after"),
            std::vector<uint32_t> { code(Type::OpenController) })
            << name;
}

} // namespace quarrytide
