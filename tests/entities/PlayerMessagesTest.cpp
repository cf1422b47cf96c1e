/*
 * Exercises the messages between two copies of one player: what a copy accepts, drops, hands on to
 * its world or sends back. The client's copy lives in a block world that is set to be not local,
 * the server's in a local world that checks movement states. Messages either go straight into a
 * copy's onMessage or are carried over from the outbox its world records. Controllers opened on
 * the way write to one shared event log, which the fixture empties before a test. The movement
 * tests put the server's copy back to a known state before a case, because a refusal leaves a mark
 * on it.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/ControllerRegistry.h"
#include "entities/ItemEntity.h"
#include "entities/MilestoneCatalogue.h"
#include "entities/PlayerFixture.h"
#include "entities/ProgressTestMilestones.h"
#include "foundation/Color.h"
#include "foundation/Format.h"
#include "items/ItemTestKinds.h"
#include "support/KindsOnce.h"

namespace quarrytide {

using namespace playerTest;
using itemTest::kinds;

namespace {
// Shared by the panels of all tests. A panel still open when a test ends logs its close during
// teardown, after the checks, so the fixture's constructor clears the log for the next test.
std::vector<std::string> panelEvents;

// Writes a space and the decimal value for each byte: { 1, 2 } gives " 1 2", and no bytes give an
// empty string. The text can therefore be appended directly to an event.
std::string bytesText(const uint8_t* data, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += formatString(" $+", static_cast<int>(data[i]));
    return text;
}

// A panel that reports what the player does with it.
class TestPanel : public Controller {
public:
    TestPanel(Player& player, std::string name)
        : Controller(player)
        , name(std::move(name))
    {
    }
    // Logging from the destructor shows the moment when the player lets go of a panel, also when
    // another one replaces it.
    ~TestPanel() override { panelEvents.push_back("close " + name); }

    void onConnect(const uint8_t* arguments, size_t length) override
    {
        panelEvents.push_back("connect " + name + bytesText(arguments, length));
    }
    void dispatch(uint64_t callId, std::string_view command, const uint8_t* arguments, size_t length) override
    {
        panelEvents.push_back(
            formatString("dispatch $+ $+", callId, std::string(command)) + bytesText(arguments, length));
    }
    void resolve(uint64_t callId, const uint8_t* result, size_t length) override
    {
        panelEvents.push_back(formatString("resolve $+", callId) + bytesText(result, length));
    }
    Widget* getWidget() override { return nullptr; }
    bool isBusy() override { return false; }

private:
    const std::string name;
};

// Worn equipment that shows the map at its level.
class TestMap : public BasicItem, public IEquipment {
public:
    // The id doubles as the display name. The level is kept as a plain number and cast when asked,
    // so a test can compare it with the byte that the map panel receives.
    TestMap(const std::string& id, uint8_t level)
        : BasicItem(id, id, testItemMaterial())
        , level(level)
    {
    }
    MapLevel getMapLevel() override { return static_cast<MapLevel>(level); }

private:
    const uint8_t level;
};

struct Maps {
    Item& low;
    Item& high;
};

// Registers the two maps and the two panel names on the first call. The function's static keeps
// later tests from registering them again.
const Maps& maps()
{
    static const Maps registered = [] {
        auto low = std::make_unique<TestMap>("main:testMapLow", 1);
        auto high = std::make_unique<TestMap>("main:testMapHigh", 3);
        // The references are taken before the pointers are moved into the registry, because the
        // moves leave low and high null.
        Maps result { *low, *high };
        kindsOnce::registerItemOnce(std::move(low));
        kindsOnce::registerItemOnce(std::move(high));
        // Both names build the same panel class. The panel carries the name it was registered
        // under, so the log tells which one was opened.
        for (const char* name : { "main:testPanel", "main:MapController" }) {
            controllerRegistry.registerController(
                name, [name = std::string(name)](Player& player) { return std::make_unique<TestPanel>(player, name); });
        }
        return result;
    }();
    return registered;
}

// The type goes first, where typeOf reads it back. The argument types decide the length of the
// message, so callers spell out int32_t or uint32_t where the size matters.
template <typename... Values> Message message(uint32_t type, const Values&... values)
{
    return serialize(type, values...);
}

// Works on its own copy and appends raw bytes, either to make a message too long or to give a call
// its arguments.
Message withBytes(Message message, std::initializer_list<uint8_t> bytes)
{
    message.insert(message.end(), bytes);
    return message;
}

void send(Player& player, const Message& bytes) { player.onMessage(bytes.data(), bytes.size()); }

// The movement state as a client or the server sends it.
Message movementState(glm::dvec3 position, glm::vec3 velocity, float yaw, float pitch, uint32_t flags, bool noclip)
{
    // The sizes add up to the movement state's 64 bytes: 4 type + 4 + 24 position + 12 velocity +
    // 4 yaw + 4 pitch + 4 flags + 1 noclip + 7 padding. At another length the test worlds would
    // not treat it as a movement state.
    return message(3u, uint32_t(0), position, velocity, yaw, pitch, flags, uint8_t(noclip), std::array<uint8_t, 7> {});
}

class PlayerMessages : public localWorldTest::LocalWorldFixture {
protected:
    // The client world and its player already exist when this body runs. Making the world not
    // local lets its copy take what a server sends, and ownPlayerId makes it adopt movement states
    // as the own player instead of as another user.
    PlayerMessages()
    {
        kinds();
        maps();
        panelEvents.clear();
        client.local = false;
        client.ownPlayerId = clientCopy->getId();
    }

    // The server's copy of the client's player, standing on the ground of a loaded chunk. The
    // server gives its first player the id the client's copy has.
    ServerWorld& openServer()
    {
        createWorld();
        ServerWorld& opened = openWorld<ServerWorld>();
        loadChunk({ 0, 0, 0 });
        serverCopy = std::make_shared<Player>(opened, "main:player", opened.allocEntityId(), "tester");
        EXPECT_EQ(serverCopy->getId(), clientCopy->getId());
        serverCopy->position = start;
        opened.addEntity(serverCopy);
        return opened;
    }

    // The order of these members matters: the initialiser of clientCopy uses both start and
    // client. The height of 0.01 puts the feet just above the stone, whose top is at z = 0.
    const glm::dvec3 start { 8.5, 8.5, 0.01 };
    BlockWorld client;
    std::shared_ptr<Player> clientCopy = client.addPlayer(start);
    std::shared_ptr<Player> serverCopy;
};
} // namespace

// Sends a well-formed message beside ones that are too short or too long, and checks that the
// wrong sizes change nothing.
TEST_F(PlayerMessages, EachTypeTakesOnlyItsOwnSizes)
{
    Player& player = *clientCopy;
    send(player, message(1u, int32_t(4)));
    EXPECT_EQ(player.getSelectedSlot(), 4);
    send(player, message(1u, int32_t(6), int32_t(0)));
    EXPECT_EQ(player.getSelectedSlot(), 4);

    send(player, message(2u, uint32_t(3)));
    EXPECT_TRUE(player.slots[3].isEmpty());
    send(player, withBytes(message(2u, uint32_t(3), ItemStack(kinds().stick, 7)), { 0 }));
    EXPECT_TRUE(player.slots[3].isEmpty());
    send(player, message(2u, uint32_t(3), ItemStack(kinds().stick, 7)));
    EXPECT_EQ(player.slots[3].count, 7);

    send(player, message(9u, uint32_t(1), glm::ivec3(4, 5, 6), 0.5f, 0.25f, 3.0f));
    EXPECT_EQ(player.digActive, 1u);
    EXPECT_EQ(player.digPosition, glm::ivec3(4, 5, 6));
    EXPECT_EQ(player.digRequired, 3.0f);
    // 4 + 4 + 12 + 4 + 4 = 28 bytes, one float short of the 32 that a dig state has.
    send(player, message(9u, uint32_t(0), glm::ivec3(0), 0.0f, 0.0f));

    // A milestone of the catalogue takes the achievement's bit modulo 64; an unknown one is dropped.
    progressTest::registerMilestones();
    send(player, message(12u, StoneAgeMilestone::ID, uint8_t(66)));
    // 66 modulo 64 is 2, and bit 2 has the value 4.
    EXPECT_EQ(player.progress[StoneAgeMilestone::ID], 4u);
    send(player, message(12u, std::string("main:firstSteps"), uint8_t(66)));
    // Uses count because the index operator would itself insert the key that must be absent.
    EXPECT_EQ(player.progress.count("main:firstSteps"), 0u);

    // What the player does not take reaches the world: SelectSlot of 12 bytes, DigState of 28.
    std::vector<std::pair<uint32_t, size_t>> handedOn;
    for (const Message& bytes : client.handedOn)
        handedOn.emplace_back(typeOf(bytes), bytes.size());
    // The list is exact: the malformed slot updates and the unknown milestone are missing from it,
    // so the player drops those itself without asking the world.
    EXPECT_EQ(handedOn, (std::vector<std::pair<uint32_t, size_t>> { { 1, 12 }, { 9, 28 } }));
}

// An open message must hold exactly one registered name. A call or a result reaches an open panel
// when at least one byte follows its fixed part.
TEST_F(PlayerMessages, PanelsOpenOnlyByExactMessagesAndCallsNeedAnArgument)
{
    Player& player = *clientCopy;
    send(player, message(4u));
    send(player, withBytes(message(4u, std::string("main:testPanel")), { 1 }));
    send(player, message(4u, std::string("main:unknownPanel")));
    EXPECT_EQ(player.getController(), nullptr);
    // No panel is open yet, so this call leaves no event. The two calls after the opening differ
    // by one argument byte, and the log has an entry for the second alone.
    send(player, message(6u, uint64_t(5), std::string("main:cmd")));
    send(player, message(4u, std::string("main:testPanel")));
    ASSERT_NE(player.getController(), nullptr);

    send(player, message(6u, uint64_t(5), std::string("main:cmd")));
    send(player, withBytes(message(6u, uint64_t(5), std::string("main:cmd")), { 9 }));
    send(player, message(7u, uint64_t(8)));
    send(player, withBytes(message(7u, uint64_t(8)), { 1, 2 }));
    // A second open replaces the first panel.
    send(player, message(4u, std::string("main:testPanel")));
    // There is no connect event, since a panel opened by a message is not connected on this side.
    // The second panel is still open here, so its close is not in the list.
    EXPECT_EQ(
        panelEvents, (std::vector<std::string> { "dispatch 5 main:cmd 9", "resolve 8 1 2", "close main:testPanel" }));
}

// A local world's copy does not open a panel on request but leaves the message to its world, which
// here just records it. The rest checks the layout of the two states that the copy sends.
TEST_F(PlayerMessages, ALocalWorldHandsOpenControllerOnAndSendsTheStatesAtTheirSizes)
{
    BlockWorld local;
    const auto player = local.addPlayer({ 1.0, 2.0, 3.0 });
    send(*player, message(4u, std::string("main:testPanel")));
    EXPECT_EQ(player->getController(), nullptr);
    ASSERT_EQ(local.handedOn.size(), 1u);

    player->velocity = { 0.5f, 0.25f, -1.0f };
    player->yaw = 1.5f;
    player->pitch = -0.5f;
    player->controlFlags = 0x144;
    // This sends the movement state at once, so the velocity, angles and flags above must be set
    // before it. With the dig update that makes two messages.
    player->setNoclip(true);
    player->sendDigUpdate();
    ASSERT_EQ(local.sent.size(), 2u);
    const Message& state = local.sent[0];
    ASSERT_EQ(state.size(), 64u);
    glm::dvec3 position { 0.0 };
    glm::vec3 velocity { 0.0f };
    float yaw = 0.0f;
    float pitch = 0.0f;
    uint32_t flags = 0;
    uint8_t noclip = 0;
    // Skips the 4 bytes of the type and the 4 after it. The fields read take 49 of the remaining
    // 56 bytes, and the last 7 are padding.
    deserialize(state.data() + 8, 56, position, velocity, yaw, pitch, flags, noclip);
    EXPECT_EQ(position, glm::dvec3(1.0, 2.0, 3.0));
    EXPECT_EQ(velocity, player->velocity);
    EXPECT_EQ(yaw, 1.5f);
    EXPECT_EQ(pitch, -0.5f);
    EXPECT_EQ(flags, 0x144u);
    EXPECT_EQ(noclip, 1);
    EXPECT_EQ(local.sent[1].size(), 32u);
}

TEST_F(PlayerMessages, AServerCopyDropsWhatOnlyTheServerSendsAndSlotsOutOfRange)
{
    ServerWorld& server = openServer();
    Player& player = *serverCopy;
    // Emptied first so that the check for an empty map below speaks for the milestone message
    // alone.
    player.progress.clear();
    send(player, message(2u, uint32_t(3), ItemStack(kinds().stick, 7)));
    send(player, message(4u, std::string("main:testPanel")));
    send(player, message(9u, uint32_t(1), glm::ivec3(4, 5, 6), 0.5f, 0.25f, 3.0f));
    send(player, message(12u, std::string("main:firstSteps"), uint8_t(1)));
    send(player, message(14u, std::vector<Player::MapPin> { { "x", { 1, 1 }, true, {} } }));
    // The slots that can be selected run from 0 to 9, so 10 and -1 lie just outside at either end.
    send(player, message(1u, int32_t(10)));
    send(player, message(1u, int32_t(-1)));
    EXPECT_TRUE(player.slots[3].isEmpty());
    EXPECT_EQ(player.getController(), nullptr);
    EXPECT_EQ(player.digActive, 0u);
    EXPECT_TRUE(player.progress.empty());
    EXPECT_TRUE(player.mapPins.empty());
    EXPECT_EQ(player.getSelectedSlot(), 0);
    // The copy drops these messages itself; they do not reach the world either.
    EXPECT_TRUE(server.handedOn.empty());
}

// The client names the stack it carried, but the server drops the one its own panel kept.
TEST_F(PlayerMessages, ClosingAPanelOnTheServerDropsTheServersHeldStack)
{
    ServerWorld& server = openServer();
    Player& player = *serverCopy;
    // The server holds 3 bricks while the message claims 64 sticks. Dropping what the message
    // names would let a client create items.
    player.heldStack = ItemStack(kinds().brick, 3);
    send(player, message(5u, ItemStack(kinds().stick, 64)));
    EXPECT_TRUE(player.heldStack.isEmpty());
    ASSERT_EQ(server.created.size(), 1u);
    std::shared_ptr<ItemEntity> dropped;
    server.forEachEntity([&](const std::shared_ptr<Entity>& entity) {
        if (auto item = std::dynamic_pointer_cast<ItemEntity>(entity))
            dropped = item;
    });
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->stack.item, &kinds().brick);
    EXPECT_EQ(dropped->stack.count, 3);
    EXPECT_NEAR(dropped->position.y, start.y + 1.2, 1e-6);
    // Nothing is held any more, so a repeated close drops nothing, whatever stack it names.
    send(player, message(5u, ItemStack(kinds().stick, 64)));
    EXPECT_EQ(server.created.size(), 1u);
}

// Follows the whole exchange: the teleport sets the forced bit on the server's copy and sends a
// correction, the client adopts it and answers, and that answer clears the bit so that reports
// count again.
TEST_F(PlayerMessages, AfterATeleportTheServerIgnoresTheClientUntilItEchoes)
{
    ServerWorld& server = openServer();
    client.loadAround({ 0, 0, 0 });
    // Close enough that the stale state below would pass every other check.
    serverCopy->teleport({ 7.5f, 8.5f, 0.01f });
    ASSERT_EQ(server.sent.size(), 1u);

    // A state the client made before it saw the correction.
    clientCopy->position.x += 0.2;
    clientCopy->sendPlayerState();
    deliver(client.sent, *serverCopy);
    // The expected value goes through float because teleport was given floats, and 0.01f widened
    // to double is not equal to 0.01.
    EXPECT_EQ(serverCopy->position, glm::dvec3(glm::vec3(7.5f, 8.5f, 0.01f)));

    deliver(server.sent, *clientCopy);
    EXPECT_EQ(clientCopy->position, serverCopy->position);
    EXPECT_EQ(clientCopy->controlFlags & Player::ControlFlag::forcedPosition, 0u);
    // Adopting the correction sends the echo without a further call. Delivery empties an outbox,
    // so the one message here is that echo.
    ASSERT_EQ(client.sent.size(), 1u);
    deliver(client.sent, *serverCopy);
    EXPECT_EQ(serverCopy->controlFlags & Player::ControlFlag::forcedPosition, 0u);

    clientCopy->position.x += 0.2;
    clientCopy->controlFlags = Player::ControlFlag::forward;
    clientCopy->sendPlayerState();
    deliver(client.sent, *serverCopy);
    EXPECT_EQ(serverCopy->position, clientCopy->position);
    EXPECT_EQ(serverCopy->controlFlags, uint32_t(Player::ControlFlag::forward));
    EXPECT_TRUE(server.sent.empty());
}

// Positions in blocks, or too far for the ticks since the last accepted one, are forced back.
TEST_F(PlayerMessages, TheServerRefusesPositionsItsCopyCannotReach)
{
    ServerWorld& server = openServer();
    // All targets stay in the loaded chunk, the farthest at x = 8.5 + 6 = 14.5, so a refusal does
    // not come from a missing chunk. The second one ends inside the stone.
    const struct {
        glm::dvec3 reported;
        bool noclip;
        bool accepted;
    } cases[] = {
        { start + glm::dvec3(0.3, 0.0, 0.0), false, true },
        { start + glm::dvec3(0.0, 0.0, -2.0), false, false },
        { start + glm::dvec3(6.0, 0.0, 0.0), false, false },
        { start + glm::dvec3(5.5, 0.0, 0.0), true, true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reported.x);
        serverCopy->position = start;
        // A refused case leaves the forced bit set, and the copy would then ignore the next report
        // while it waits for an echo.
        serverCopy->controlFlags = 0;
        serverCopy->noclip = test.noclip;
        server.sent.clear();
        // The report says no noclip throughout, so the accepted free flight rests on the server's
        // own flag and not on the client's word.
        send(*serverCopy, movementState(test.reported, glm::vec3(0.0f), 0.5f, 0.0f, 0, false));
        EXPECT_EQ(serverCopy->position, test.accepted ? test.reported : start);
        EXPECT_EQ((serverCopy->controlFlags & Player::ControlFlag::forcedPosition) != 0, !test.accepted);
        EXPECT_EQ(server.sent.size(), test.accepted ? 0u : 1u);
    }
}

// What a hostile client may send: speeds beyond a tick's reach, moves through walls. Each is
// forced back, leaves the copy where it was and makes the server load no chunk; the honest moves
// beside them pass.
TEST_F(PlayerMessages, TheServerRefusesSpeedsAndPathsNoTickAllows)
{
    ServerWorld& server = openServer();
    Chunk& chunk = *handles.front();
    const int stoneId = blockId("main:testStone");
    // A wall across x = 10, and a half-height step at x = 9, y = 12.
    for (int y = 0; y < 16; ++y) {
        for (int z = 0; z < 4; ++z)
            chunk.setBlockId({ 10, y, z }, stoneId);
    }
    const int halfId = blockId("main:playerTestHalf");
    // The half block was registered when the client world was built, before this server's world
    // was created. The check stops the test if the table still lacks its id.
    ASSERT_LT(halfId, int(server.getBlockTable().size()));
    chunk.setBlockId({ 9, 12, 0 }, halfId);
    // Rising by 0.5 from z = 0.01 ends at 0.51, just over the half block's top at 0.5.
    const glm::dvec3 beforeStep { 8.58, 12.5, 0.01 };
    // The moves of 3 through and along the wall have the same length, so the path decides between
    // them and not the distance. Squaring 3e38 overflows a float to infinity, which tests the
    // speed limit with a length that is no longer finite.
    const struct {
        const char* what;
        glm::dvec3 from;
        glm::dvec3 reported;
        glm::vec3 velocity;
        bool noclip;
        bool accepted;
    } cases[] = {
        { "speed 60", start, start + glm::dvec3(0.1, 0.0, 0.0), { 60.0f, 0.0f, 0.0f }, false, false },
        { "speed 1e5", start, start, { 0.0f, 1e5f, 0.0f }, false, false },
        { "speed 3e38", start, start, { 3e38f, 3e38f, 3e38f }, true, false },
        { "speed 60 in free flight", start, start, { 0.0f, 0.0f, -60.0f }, true, false },
        { "a fast fall", start, start, { 0.0f, 0.0f, -1.5f }, false, true },
        { "3 through the wall", start, start + glm::dvec3(3.0, 0.0, 0.0), glm::vec3(0.0f), false, false },
        { "3 through the wall flying", start, start + glm::dvec3(3.0, 0.0, 0.0), glm::vec3(0.0f), true, true },
        { "3 along the wall", start, start + glm::dvec3(0.0, 3.0, 0.0), glm::vec3(0.0f), false, true },
        { "a step up", beforeStep, beforeStep + glm::dvec3(0.12, 0.0, 0.5), glm::vec3(0.0f), false, true },
    };
    const uint32_t loadedBefore = server.getNumLoadedChunks();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        serverCopy->position = test.from;
        serverCopy->velocity = glm::vec3(0.0f);
        serverCopy->controlFlags = 0;
        serverCopy->noclip = test.noclip;
        server.sent.clear();
        send(*serverCopy, movementState(test.reported, test.velocity, 0.5f, 0.0f, 0, false));
        EXPECT_EQ(serverCopy->position, test.accepted ? test.reported : test.from);
        EXPECT_EQ(serverCopy->velocity, test.accepted ? test.velocity : glm::vec3(0.0f));
        EXPECT_EQ(server.sent.size(), test.accepted ? 0u : 1u);
    }
    EXPECT_EQ(server.getNumLoadedChunks(), loadedBefore);
}

// Ticks without a report widen the bound, but only for a few ticks of lag.
TEST_F(PlayerMessages, SilenceWidensTheBoundOnlyAFewTicks)
{
    ServerWorld& server = openServer();
    serverCopy->setViewDistance(0, 0);
    // If the bound grew without end, 20 blocks in 5 ticks would mean at least 4 a tick, or 320
    // after 80 ticks, and 150 would pass. Its refusal shows the cap. The refused case stands last
    // because this loop does not clear the forced bit.
    const struct {
        int silentTicks;
        double distance;
        bool accepted;
    } cases[] = { { 5, 20.0, true }, { 80, 150.0, false } };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.silentTicks);
        const glm::dvec3 target = start + glm::dvec3(test.distance, 0.0, 0.0);
        // The target lies outside the start's chunk, for example at x = 28.5, so its chunk is
        // loaded beforehand to leave distance as the thing under test.
        loadChunk(glm::ivec3(glm::floor(target)));
        serverCopy->position = start;
        serverCopy->noclip = true;
        // An accepted state starts the count afresh.
        send(*serverCopy, movementState(start, glm::vec3(0.0f), 0.0f, 0.0f, 0, false));
        ASSERT_EQ(serverCopy->position, start);
        for (int tick = 0; tick < test.silentTicks; ++tick)
            serverCopy->update();
        ASSERT_EQ(serverCopy->position, start) << "the copy waits for the chunks around it";
        server.sent.clear();
        send(*serverCopy, movementState(target, glm::vec3(0.0f), 0.0f, 0.0f, 0, false));
        EXPECT_EQ(serverCopy->position, test.accepted ? target : start);
        EXPECT_EQ(server.sent.size(), test.accepted ? 0u : 1u);
    }
}

// Beyond the world's coordinate range no copy takes a position, and the server cannot put one
// there.
TEST_F(PlayerMessages, PositionsBeyondTheWorldsRangeAreRefused)
{
    ServerWorld& server = openServer();
    client.loadAround({ 0, 0, 0 });
    const uint32_t forced = Player::ControlFlag::forcedPosition;
    for (const double far : { 1073741824.0, 2e9, 1e12, -1e300 }) {
        SCOPED_TRACE(far);
        const glm::dvec3 beyond(far, 8.5, 0.01);
        serverCopy->position = start;
        serverCopy->noclip = true;
        serverCopy->controlFlags = 0;
        server.sent.clear();
        send(*serverCopy, movementState(beyond, glm::vec3(0.0f), 0.0f, 0.0f, 0, false));
        EXPECT_EQ(serverCopy->position, start);

        // A client stuck in a block would take any state it can read; this one it cannot.
        clientCopy->position = { 8.5, 8.5, -3.0 };
        // The forced bit is a second reason for the own player to take the position, and the range
        // check still wins over both.
        send(*clientCopy, movementState(beyond, glm::vec3(0.0f), 0.0f, 0.0f, forced, false));
        EXPECT_EQ(clientCopy->position, glm::dvec3(8.5, 8.5, -3.0));

        EXPECT_FALSE(serverCopy->teleport(glm::vec3(beyond)));
        EXPECT_EQ(serverCopy->position, start);
        EXPECT_EQ(serverCopy->controlFlags & forced, 0u);
        // A position out of range is dropped without a correction, unlike one that is merely out
        // of reach, and the failed teleport sends nothing either.
        EXPECT_TRUE(server.sent.empty());
    }
    // Floats just below 2^30 are 64 apart, so this literal rounds to exactly -1073741824. The
    // lower end therefore belongs to the range, while +1073741824 above is refused.
    EXPECT_TRUE(serverCopy->teleport({ -1073741800.0f, 8.5f, 0.0f }));
    EXPECT_EQ(server.sent.size(), 1u);
}

TEST_F(PlayerMessages, AClientCopyInsideABlockTakesTheServersPosition)
{
    client.loadAround({ 0, 0, 0 });
    clientCopy->position = { 8.5, 8.5, -3.0 };
    clientCopy->yaw = 1.0f;
    send(*clientCopy, movementState(start, glm::vec3(0.1f), 2.0f, 0.0f, 0, true));
    EXPECT_EQ(clientCopy->position, start);
    EXPECT_EQ(clientCopy->velocity, glm::vec3(0.1f));
    EXPECT_TRUE(clientCopy->noclip);
    // The own player's view direction stays its own, even when position, velocity and noclip come
    // from the server.
    EXPECT_EQ(clientCopy->yaw, 1.0f);

    // Free, the own player keeps its place without the forced bit.
    send(*clientCopy, movementState(start + glm::dvec3(1.0, 0.0, 0.0), glm::vec3(0.0f), 2.0f, 0.0f, 0, false));
    EXPECT_EQ(clientCopy->position, start);
    // The noclip flag follows the server although the position in the same message was not taken.
    EXPECT_FALSE(clientCopy->noclip);
}

TEST_F(PlayerMessages, AnotherUsersCopySnapsOnlyWhenItDrifts)
{
    client.loadAround({ 0, 0, 0 });
    // This player gets the next id, which differs from ownPlayerId, so the client world adopts its
    // states as another user's.
    const auto other = client.addPlayer(start);
    other->velocity = { 0.2f, 0.0f, 0.0f };
    send(*other, movementState(start + glm::dvec3(0.9, 0.0, 0.0), glm::vec3(0.2f, 0.0f, 0.0f), 2.0f, 0.3f, 0x4, false));
    // A drift of 0.9 leaves the position alone while the angles and flags are taken; 1.1 below
    // makes the copy jump. The velocities are equal in both messages, so the distance decides.
    EXPECT_EQ(other->position, start);
    EXPECT_EQ(other->yaw, 2.0f);
    EXPECT_EQ(other->pitch, 0.3f);
    EXPECT_EQ(other->controlFlags, 0x4u);
    send(*other, movementState(start + glm::dvec3(1.1, 0.0, 0.0), glm::vec3(0.2f, 0.0f, 0.0f), 2.0f, 0.3f, 0x4, false));
    EXPECT_EQ(other->position, start + glm::dvec3(1.1, 0.0, 0.0));
}

TEST_F(PlayerMessages, OpenMapNeedsAMapAndOpensTheHighestLevel)
{
    BlockWorld local;
    const auto player = local.addPlayer(start);
    send(*player, message(13u));
    ASSERT_EQ(player->getChatLines().size(), 1u);
    EXPECT_EQ(player->getChatLines().back().text, "You do not have a map equipped.");
    EXPECT_EQ(player->getChatLines().back().color, glm::vec3(Color::error));

    // The lower map sits in the earlier slot, so taking the first map found would give 1 instead
    // of 3.
    player->slots[50] = ItemStack(maps().low, 1);
    player->slots[52] = ItemStack(maps().high, 1);
    // A map anywhere else is not worn.
    player->slots[3] = ItemStack(maps().high, 1);
    send(*player, message(13u));
    ASSERT_NE(player->getController(), nullptr);
    // The 3 is the level of the better map, passed to the panel as its one argument byte.
    EXPECT_EQ(panelEvents, std::vector<std::string> { "connect main:MapController 3" });
    ASSERT_EQ(local.sent.size(), 1u);
    EXPECT_EQ(local.sent[0], message(4u, std::string("main:MapController")));
}

TEST_F(PlayerMessages, ClosingAPanelInASinglePlayerWorldDropsTheHeldStackAheadOfTheFeet)
{
    createWorld();
    SinglePlayerWorld& world = openWorld<SinglePlayerWorld>();
    loadChunk({ 0, 0, 0 });
    Player& player = *world.getThePlayer();
    player.position = start;
    player.heldStack = ItemStack(kinds().brick, 5);
    // The test opens no panel before this, and the held stack is dropped all the same.
    player.disconnectController();
    EXPECT_TRUE(player.heldStack.isEmpty());
    std::vector<std::shared_ptr<ItemEntity>> dropped;
    world.forEachEntity([&](const std::shared_ptr<Entity>& entity) {
        if (auto item = std::dynamic_pointer_cast<ItemEntity>(entity))
            dropped.push_back(item);
    });
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]->stack.count, 5);
    // The stack lands 1.2 ahead along y, at 8.5 + 1.2 = 9.7, as on the server.
    EXPECT_NEAR(dropped[0]->position.y, start.y + 1.2, 1e-6);
    EXPECT_NEAR(dropped[0]->position.z, start.z, 1e-6);
}

} // namespace quarrytide
