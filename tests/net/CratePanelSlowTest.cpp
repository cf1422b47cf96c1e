// A crate's panel end to end: the shipped server program on a flat world that holds a crate beside
// the spot where a new player starts, and alice's remote world in this process, ticked every 16 ms
// by the test without a window. She uses the crate, the panel opens on her client with the
// crate's sixty slots mirrored, a shift click moves her stack into the crate on the server and back
// into her mirror; she takes the stack onto the cursor and walks away, the server asks her client
// to close the panel, the client closes it and tells the server, which drops the stack she held.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "controllers/MachineControllers.h"
#include "entities/ItemEntity.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "net/RemoteClients.h"
#include "net/ServerProgram.h"
#include "net/WorldFileBlocks.h"
#include "support/HangGuard.h"
#include "support/KindsOnce.h"
#include "support/LookAt.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPool.h"
#include "support/TimedLatch.h"
#include "world/Chunk.h"
#include "world/ChunkHandle.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

using namespace std::chrono_literals;

namespace {
// On the ground beside the origin, where a player without a record starts.
constexpr glm::ivec3 cratePos { 2, 1, 0 };

// The stack of the first item entity in the world that holds the item, if any.
std::optional<ItemStack> droppedStackOf(World& world, const std::string& item)
{
    std::optional<ItemStack> found;
    world.forEachEntity([&](const std::shared_ptr<Entity>& entity) {
        auto* const dropped = dynamic_cast<ItemEntity*>(entity.get());
        if (!found && dropped && dropped->stack.item && dropped->stack.item->getId() == item)
            found = dropped->stack;
    });
    return found;
}
} // namespace

TEST(CratePanels, AliceUsesACrateThroughARealServer)
{
    using remoteClients::tickUntil;
    remoteClients::registerCatalogue();
    TempDir dir;
    const std::filesystem::path worldFile = dir / "server/world.quarrytide";
    test::createFlatServerWorld(worldFile);
    test::placeBlockInWorldFile(worldFile, cratePos, "main:crate");
    std::string address;
    const std::unique_ptr<LaunchedProgram> server = test::startServerWithAlice(dir, address);
    ASSERT_FALSE(address.empty());

    TempDir clientDir;
    const remoteClients::WorkingDirectory inClientDir(clientDir.path());
    PasswordAuthenticator password("alice", "alicepass");
    remoteClients::Client client(remoteClients::logIn(address, password));
    Player& alice = client.player();
    ASSERT_TRUE(tickUntil({ &client }, [&] { return remoteClients::standsOnGround(alice); }));
    ASSERT_TRUE(tickUntil(
        { &client },
        [&] {
            const Block* block = client.world->findBlockAt(cratePos);
            return block && block->getId() == "main:crate";
        },
        hangGuard))
        << "the crate from the world file";

    alice.sendChat("/giveme main:stone");
    ASSERT_TRUE(tickUntil(
        { &client }, [&] { return !alice.getStackInSlot(0).isEmpty(); }, hangGuard));
    ItemStack carried = alice.getStackInSlot(0);

    // She uses the crate: the server opens its panel on her client with sixty mirrored slots.
    lookAt(alice, glm::dvec3(cratePos) + 0.5);
    client.world->update();
    alice.onRightClick();
    CrateController* panel = nullptr;
    ASSERT_TRUE(tickUntil(
        { &client },
        [&] {
            panel = dynamic_cast<CrateController*>(alice.getController());
            return panel && panel->getBoundStacks().size() == 60u;
        },
        hangGuard))
        << "no crate panel";
    // The crate holds nothing, so the stone was not placed into it by the click.
    EXPECT_TRUE(panel->getStack(100).isEmpty());

    // A shift click on her stack moves it into the crate's first slot.
    const auto moved = panel->shiftClick(0);
    ASSERT_TRUE(tickUntil(
        { &client }, [&] { return moved->resolved && !panel->getStack(100).isEmpty(); }, hangGuard));
    EXPECT_TRUE(panel->getStack(100) == carried) << panel->getStack(100).count;
    EXPECT_TRUE(alice.getStackInSlot(0).isEmpty());

    // She takes the crate's stack onto the cursor: the server takes it out of the crate.
    panel->onSlotLeftClick(100);
    ASSERT_TRUE(tickUntil(
        { &client }, [&] { return alice.heldStack == carried && panel->getStack(100).isEmpty(); }, hangGuard));

    // Walking away, past eight blocks the server asks her client to close the panel; the client
    // closes it and tells the server, whose copy closes and drops the stack it held for her.
    alice.controlFlags = Player::backwards;
    ASSERT_TRUE(tickUntil(
        { &client }, [&] { return alice.getController() == nullptr; }, hangGuard))
        << "the panel stayed open " << glm::distance(alice.position, glm::dvec3(cratePos)) << " blocks away";
    alice.controlFlags = 0;
    EXPECT_GT(glm::distance(alice.position, glm::dvec3(cratePos)), 8.0);
    EXPECT_TRUE(alice.heldStack.isEmpty());
    // The dropped stack lies in her world, unless she has already picked it up again.
    const auto stoneInSlots = [&] {
        int count = 0;
        for (int slot = 0; slot < Player::numSlots; ++slot) {
            ItemStack stack = alice.getStackInSlot(slot);
            if (stack.item == carried.item)
                count += stack.count;
        }
        return count;
    };
    std::optional<ItemStack> dropped;
    ASSERT_TRUE(tickUntil(
        { &client },
        [&] {
            dropped = droppedStackOf(*client.world, carried.item->getId());
            return dropped.has_value() || stoneInSlots() > 0;
        },
        hangGuard))
        << "the server never dropped the held stack";
    EXPECT_EQ(dropped ? dropped->count : stoneInSlots(), carried.count);
    EXPECT_EQ(client.world->getFatalError(), "");
}

} // namespace quarrytide
