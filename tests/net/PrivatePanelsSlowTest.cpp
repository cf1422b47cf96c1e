// Two players' panels on the shipped server program. alice plays through a headless remote world;
// bob is a client of the protocol made of the test client, which records every frame the server
// sends him and walks by sending movement states. alice keeps a crate's panel open while bob opens
// another crate and walks away from it without ever closing his panel: the server asks bob's client
// to close it, gives up waiting and closes its own copy, alice's panel stays open, and none of her
// panel traffic reaches bob. Then a pump takes no command sent from 200 blocks away, nor one sent
// once it has been dug away.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "controllers/MachineControllers.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "net/RemoteClients.h"
#include "net/ServerLogin.h"
#include "net/ServerProgram.h"
#include "net/ServerSession.h"
#include "net/TestClient.h"
#include "support/KindsOnce.h"
#include "support/LookAt.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPool.h"
#include "support/TimedLatch.h"
#include "world/ChunkHandle.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace privatePanelsTest {

using namespace std::chrono_literals;
using Type = Player::MessageType;

// Machines on the ground around the origin, where a player without a record starts.
constexpr glm::ivec3 aliceCrate { 2, 1, 0 };
constexpr glm::ivec3 bobCrate { -2, -1, 0 };
constexpr glm::ivec3 pumpPos { 1, -2, 0 };
// Only guards against a hang: every wait ends on the event it waits for.
constexpr auto hangGuard = std::chrono::minutes(3);

// Opens the world file in this process, puts the blocks there and closes it with its final commit,
// before any server holds the file.
void placeMachines(const std::filesystem::path& path, const std::vector<std::pair<glm::ivec3, std::string>>& blocks)
{
    startTestPool();
    kindsOnce::registerWorldComponentsOnce();
    worldTypeRegistry.registerAllWorldTypes();
    SinglePlayerWorld world(path.string());
    ASSERT_EQ(world.getFatalError(), "");
    {
        std::vector<ChunkHandle> chunks;
        for (const auto& [pos, block] : blocks)
            chunks.push_back(world.requestChunk(pos & ~15, nullptr, 0.0f));
        ASSERT_TRUE(waitUntil([&] {
            for (const ChunkHandle& handle : chunks)
                if (!handle->isReady())
                    return false;
            return true;
        }));
        for (const auto& [pos, block] : blocks) {
            world.setBlockAt(pos, block, 0, true);
            ASSERT_NE(world.getMachine(pos), nullptr) << block;
        }
    }
    world.setClosing();
    world.close();
    ASSERT_TRUE(waitForTestPool());
}

// A player message about an entity as an EntityMessage frame carries it.
struct EntityMessage {
    uint64_t id = 0;
    uint32_t type = 0;
    std::vector<uint8_t> message;
};

std::optional<EntityMessage> entityMessageOf(const Protocol::Frame& frame)
{
    EntityMessage decoded;
    if (frame.type != uint32_t(Protocol::MessageType::EntityMessage)
        || deserialize(frame.payload.data(), frame.payload.size(), decoded.id, decoded.type) != 12)
        return std::nullopt;
    decoded.message.assign(frame.payload.begin() + 8, frame.payload.end());
    return decoded;
}

// The command name of a panel call (message 6); empty for anything else.
std::string commandOf(const EntityMessage& message)
{
    std::string name;
    if (message.type != uint32_t(Type::ControllerCall) || message.message.size() <= 12)
        return name;
    deserialize(message.message.data() + 12, message.message.size() - 12, name);
    return name;
}

// bob: a client of the protocol that keeps every frame the server sends him and moves by reporting
// movement states the way a client's player does.
class ProtocolPlayer {
public:
    bool logIn(const std::string& address, const std::string& name, const std::string& password)
    {
        if (client.logIn(address, name, password) != GreetingStatus::LoginAccepted)
            return false;
        id = client.login.playerId;
        return true;
    }

    // Reads what has come for a moment and keeps it: the server's last state of this player and
    // every frame. Answers a forced position as a client does, by echoing it.
    void readForAMoment()
    {
        std::optional<Protocol::Frame> frame = client.readFrame(50ms);
        if (!frame)
            return;
        if (const std::optional<EntityMessage> message = entityMessageOf(*frame); message && message->id == id
            && message->type == uint32_t(Type::PlayerState)
            && message->message.size() == Player::playerStateMessageSize) {
            uint32_t type = 0;
            uint32_t padding = 0;
            deserialize(message->message.data(), message->message.size(), type, padding, position, velocity);
            deserialize(message->message.data() + 52, 4, flags);
            stateKnown = true;
            if (flags & Player::ControlFlag::forcedPosition)
                report(position, Player::ControlFlag::forcedPosition);
        }
        frames.push_back(std::move(*frame));
    }

    // The server's own copy of this player standing still on loaded ground.
    bool isSettled() const { return stateKnown && glm::length(velocity) < 0.05f; }

    void report(glm::dvec3 at, uint32_t withFlags = 0)
    {
        std::vector<uint8_t> state = serialize(
            uint32_t(Type::PlayerState), uint32_t { 0 }, at, glm::vec3(0.0f), 0.0f, 0.0f, withFlags, uint8_t { 0 });
        state.resize(Player::playerStateMessageSize);
        client.sendEntityMessage(id, state);
    }

    // Uses the block the ray from the server's eye of this player towards the target meets first.
    void useBlock(glm::dvec3 target)
    {
        const glm::dvec3 eye = position + glm::dvec3(0.0, 0.0, Player::standingHeight - Player::eyeBelowTop);
        client.sendEntityMessage(
            id, serialize(uint32_t(Type::Interact), glm::vec3(eye), glm::vec3(glm::normalize(target - eye))));
    }

    // The messages about this player, or about another entity, of one type, in order.
    std::vector<EntityMessage> messages(uint64_t about, std::optional<Type> type = std::nullopt) const
    {
        std::vector<EntityMessage> found;
        for (const Protocol::Frame& frame : frames) {
            std::optional<EntityMessage> message = entityMessageOf(frame);
            if (message && message->id == about && (!type || message->type == uint32_t(*type)))
                found.push_back(std::move(*message));
        }
        return found;
    }

    // Calls a command of this player's open panel (message 6); the call's id.
    uint64_t call(const std::string& command, const std::vector<uint8_t>& arguments)
    {
        std::vector<uint8_t> message = serialize(uint32_t(Type::ControllerCall), nextCallId, command);
        message.insert(message.end(), arguments.begin(), arguments.end());
        client.sendEntityMessage(id, message);
        return nextCallId++;
    }

    // The u32 answer to the call, once it has come.
    std::optional<uint32_t> answerTo(uint64_t callId) const
    {
        for (const EntityMessage& message : messages(id, Type::ControllerReturn)) {
            uint64_t answered = 0;
            uint32_t value = 0;
            if (deserialize(message.message.data() + 4, message.message.size() - 4, answered, value) == 12
                && answered == callId)
                return value;
        }
        return std::nullopt;
    }

    // Sends a KeepAlive, which the server answers after every frame sent before it.
    void sendKeepAlive()
    {
        client.send(Protocol::MessageType::KeepAlive);
        ++keepAlivesSent;
    }
    bool allAnswered() const
    {
        size_t answered = 0;
        for (const Protocol::Frame& frame : frames)
            answered += frame.type == uint32_t(Protocol::MessageType::KeepAlive);
        return answered >= keepAlivesSent;
    }

    // Whether a BlockUpdates frame has reported a change at the position.
    bool sawBlockChangeAt(glm::ivec3 pos) const
    {
        for (const Protocol::Frame& frame : frames) {
            if (frame.type != uint32_t(Protocol::MessageType::BlockUpdates))
                continue;
            for (size_t at = 0; at + 20 <= frame.payload.size(); at += 20) {
                glm::ivec3 changed(0);
                deserialize(frame.payload.data() + at, 12, changed);
                if (changed == pos)
                    return true;
            }
        }
        return false;
    }

    test::TestClient client;
    uint64_t id = 0;
    uint64_t nextCallId = 1;
    size_t keepAlivesSent = 0;
    std::vector<Protocol::Frame> frames;
    glm::dvec3 position { 0.0 };
    glm::vec3 velocity { 0.0f };
    uint32_t flags = 0;
    bool stateKnown = false;
};

// Ticks alice's world and reads bob's frames until the condition holds; false only on a hang.
bool runUntil(remoteClients::Client& alice, ProtocolPlayer& bob, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    auto nextKeepAlive = std::chrono::steady_clock::now();
    while (!condition()) {
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline)
            return false;
        if (now >= nextKeepAlive) {
            bob.sendKeepAlive();
            nextKeepAlive = now + 1s;
        }
        alice.world->update();
        bob.readForAMoment();
    }
    return true;
}

// bob walks there in half-block steps along the ground, each step taken by the server before the
// next; false only on a hang.
bool walk(remoteClients::Client& alice, ProtocolPlayer& bob, glm::dvec3 target)
{
    while (glm::distance(bob.position, target) > 0.05) {
        const glm::dvec3 step
            = bob.position + (target - bob.position) * std::min(1.0, 0.5 / glm::distance(bob.position, target));
        bob.report(step);
        if (!runUntil(alice, bob, [&] { return glm::distance(bob.position, step) < 0.01; }))
            return false;
    }
    return true;
}

} // namespace privatePanelsTest

TEST(PrivatePanels, APanelsTrafficStaysWithItsPlayerAndAMachineTakesNoCommandFromAfar)
{
    using namespace privatePanelsTest;
    remoteClients::registerCatalogue();
    TempDir dir;
    const std::filesystem::path worldFile = dir / "server/world.quarrytide";
    test::createFlatServerWorld(worldFile);
    placeMachines(worldFile, { { aliceCrate, "main:crate" }, { bobCrate, "main:crate" }, { pumpPos, "main:pump" } });
    std::string address;
    const std::unique_ptr<LaunchedProgram> server = test::startServerWithAlice(dir, address);
    ASSERT_FALSE(address.empty());

    TempDir clientDir;
    const remoteClients::WorkingDirectory inClientDir(clientDir.path());
    initServerSessionTable();
    ASSERT_EQ(registerOnServer(address, "bob", "bobpass", 60000ms),
        "Account created and automatically approved. You can now log in.");
    ProtocolPlayer bob;
    ASSERT_TRUE(bob.logIn(address, "bob", "bobpass"));
    PasswordAuthenticator password("alice", "alicepass");
    remoteClients::Client alice(remoteClients::logIn(address, password));
    Player& alicePlayer = alice.player();
    const uint64_t aliceId = alicePlayer.getId();
    ASSERT_TRUE(runUntil(alice, bob, [&] {
        return remoteClients::standsOnGround(alicePlayer) && bob.isSettled() && alice.copyOf(bob.id);
    })) << "alice and bob on the ground";
    const glm::dvec3 bobStart = bob.position;

    // bob opens his crate; the server tells his client alone.
    const auto bobPanelsOpened = [&] { return bob.messages(bob.id, Type::OpenController).size(); };
    ASSERT_TRUE(runUntil(alice, bob, [&] {
        if (bobPanelsOpened() > 0)
            return true;
        bob.useBlock(glm::dvec3(bobCrate) + 0.5);
        return false;
    })) << "bob's crate panel";

    // alice opens hers and moves a stack into it: panel calls and answers both ways.
    alicePlayer.sendChat("/giveme main:stone");
    ASSERT_TRUE(runUntil(alice, bob, [&] { return !alicePlayer.getStackInSlot(0).isEmpty(); }));
    lookAt(alicePlayer, glm::dvec3(aliceCrate) + 0.5);
    alice.world->update();
    alicePlayer.onRightClick();
    CrateController* panel = nullptr;
    ASSERT_TRUE(runUntil(alice, bob, [&] {
        panel = dynamic_cast<CrateController*>(alicePlayer.getController());
        return panel && panel->getBoundStacks().size() == 60u;
    })) << "alice's crate panel";
    const auto moved = panel->shiftClick(0);
    ASSERT_TRUE(runUntil(alice, bob, [&] { return moved->resolved && !panel->getStack(100).isEmpty(); }));

    // bob walks more than 8 blocks from his crate and never answers: the server asks his client to close
    // the panel, then stops waiting and closes its own copy.
    ASSERT_TRUE(walk(alice, bob, bobStart + glm::dvec3(0.0, 10.0, 0.0)));
    const auto closeRequests = [&] {
        size_t count = 0;
        for (const EntityMessage& message : bob.messages(bob.id, Type::ControllerCall))
            count += commandOf(message) == "main:Controller:requestClose";
        return count;
    };
    ASSERT_TRUE(runUntil(alice, bob, [&] { return closeRequests() > 0; })) << "no close request for bob";
    // Back at his crate he opens it again: a second panel, which the server makes only once its
    // copy of the first has closed.
    ASSERT_TRUE(walk(alice, bob, bobStart));
    ASSERT_TRUE(runUntil(alice, bob, [&] {
        if (bobPanelsOpened() > 1)
            return true;
        bob.useBlock(glm::dvec3(bobCrate) + 0.5);
        return false;
    })) << "the server kept bob's first panel open";
    EXPECT_LE(closeRequests(), size_t(Controller::closeGraceTicks) + 1);

    // alice's panel stayed open, her copy of bob never had one, and bob got nothing of her panel:
    // of her messages only her movement, her digging and her hotbar.
    EXPECT_EQ(alicePlayer.getController(), panel);
    ASSERT_TRUE(alice.copyOf(bob.id));
    EXPECT_EQ(alice.copyOf(bob.id)->getController(), nullptr);
    size_t movements = 0;
    for (const EntityMessage& message : bob.messages(aliceId)) {
        movements += message.type == uint32_t(Type::PlayerState);
        uint32_t slot = 0;
        const bool hotbar = message.type == uint32_t(Type::SlotUpdate)
            && deserialize(message.message.data() + 4, message.message.size() - 4, slot)
            && slot < Player::numHotbarSlots;
        EXPECT_TRUE(message.type == uint32_t(Type::PlayerState) || message.type == uint32_t(Type::DigState) || hotbar)
            << "bob got alice's message of type " << message.type << " " << commandOf(message);
    }
    EXPECT_GT(movements, 0u) << "bob sees alice move";

    // alice's pump: a rate and a filter sent right after she teleports 200 blocks away answer that
    // no pump is in reach, if her panel is still there to answer, and the pump keeps its settings.
    alicePlayer.disconnectController();
    lookAt(alicePlayer, glm::dvec3(pumpPos) + 0.5);
    alice.world->update();
    alicePlayer.onRightClick();
    PumpController* pump = nullptr;
    ASSERT_TRUE(runUntil(alice, bob, [&] {
        return (pump = dynamic_cast<PumpController*>(alicePlayer.getController()));
    })) << "alice's pump panel";
    const glm::ivec3 home = glm::ivec3(glm::floor(alicePlayer.position));
    alicePlayer.sendChat("/tp 200 0 0");
    const auto rate = pump->setPumpRate(5);
    const auto filter = pump->setFluidFilter(std::optional<std::string>("main:water"));
    alicePlayer.sendChat(formatString("/tp $+ $+ $+", home.x, home.y, home.z));
    const auto teleports = [&] {
        size_t count = 0;
        for (const Player::ChatEntry& line : alicePlayer.getChatLines())
            count += line.text.rfind("Teleported to", 0) == 0;
        return count;
    };
    ASSERT_TRUE(runUntil(alice, bob, [&] { return teleports() == 2; })) << "alice's teleports";
    if (rate->resolved) {
        EXPECT_EQ(rate->value, PumpController::noPump);
    }
    if (filter->resolved) {
        EXPECT_EQ(filter->value, PumpController::noPump);
    }

    // Back beside it she switches it on, which the server pushes with the pump's own settings.
    if (alicePlayer.getController())
        alicePlayer.disconnectController();
    ASSERT_TRUE(runUntil(alice, bob, [&] { return remoteClients::standsOnGround(alicePlayer); }));
    lookAt(alicePlayer, glm::dvec3(pumpPos) + 0.5);
    alice.world->update();
    alicePlayer.onRightClick();
    ASSERT_TRUE(runUntil(alice, bob, [&] {
        return (pump = dynamic_cast<PumpController*>(alicePlayer.getController()));
    })) << "alice's pump panel again";
    const auto on = pump->setSwitch(true);
    ASSERT_TRUE(runUntil(alice, bob, [&] { return on->resolved && pump->switchedOn; })) << "the switch in reach";
    EXPECT_EQ(on->value, 0u);
    EXPECT_EQ(pump->pumpRate, 1000u);
    EXPECT_EQ(pump->fluidFilter, std::nullopt);
    alicePlayer.disconnectController();

    // bob closes his crate and opens the pump; alice digs the pump away. The rate bob sends once
    // he sees it gone is answered, if his panel is still there to answer, with no pump.
    bob.client.sendEntityMessage(bob.id, serialize(uint32_t(Type::CloseController)));
    ASSERT_TRUE(runUntil(alice, bob, [&] {
        if (bobPanelsOpened() > 2)
            return true;
        bob.useBlock(glm::dvec3(pumpPos) + 0.5);
        return false;
    })) << "bob's pump panel";
    std::string opened;
    const std::vector<EntityMessage> opens = bob.messages(bob.id, Type::OpenController);
    deserialize(opens.back().message.data() + 4, opens.back().message.size() - 4, opened);
    ASSERT_EQ(opened, "main:PumpController");
    lookAt(alicePlayer, glm::dvec3(pumpPos) + 0.5);
    alicePlayer.controlFlags |= Player::ControlFlag::dig;
    ASSERT_TRUE(runUntil(alice, bob, [&] { return bob.sawBlockChangeAt(pumpPos); })) << "the pump dug away";
    alicePlayer.controlFlags &= ~uint32_t(Player::ControlFlag::dig);
    const uint64_t afterRemoval = bob.call("main:PumpController:setPumpRate", serialize(uint32_t { 5 }));
    bob.sendKeepAlive();
    ASSERT_TRUE(runUntil(alice, bob, [&] { return bob.allAnswered(); }));
    if (const std::optional<uint32_t> answer = bob.answerTo(afterRemoval)) {
        EXPECT_EQ(*answer, PumpController::noPump);
    }
    EXPECT_EQ(alice.world->getFatalError(), "");
}

} // namespace quarrytide
