// Two clients in one server world, end to end: the shipped server program on a flat world, and two
// remote worlds in this process that log in over loopback and are ticked every 16 ms by the test,
// without a window.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "controllers/ControllerRegistry.h"
#include "controllers/InventoryController.h"
#include "entities/EntityRegistry.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "items/ItemRecipeRegistry.h"
#include "items/ItemRegistry.h"
#include "net/Handshake.h"
#include "net/LoginData.h"
#include "net/RemoteClients.h"
#include "net/RemoteWorld.h"
#include "net/ServerLogin.h"
#include "net/ServerProgram.h"
#include "net/ServerSession.h"
#include "net/Socket.h"
#include "storage/AtomicDataStore.h"
#include "support/HangGuard.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"

namespace quarrytide {

using namespace std::chrono_literals;

namespace {
using namespace remoteClients;

std::string describe(Client& client)
{
    Player& player = client.player();
    return formatString("[$+ at $+ $+ $+ moving $+ $+ $+ loaded $+ chunks $+ fatal '$+'] ", player.getName(),
        player.position.x, player.position.y, player.position.z, player.velocity.x, player.velocity.y,
        player.velocity.z, player.areChunksLoaded(), client.world->getNumLoadedChunks(), client.world->getFatalError());
}

// The items of that kind in the player's slots.
int countItems(Player& player, const std::string& itemId)
{
    int count = 0;
    for (int slot = 0; slot < player.getNumSlots(); ++slot) {
        const ItemStack stack = player.getStackInSlot(slot);
        if (!stack.isEmpty() && stack.item->getId() == itemId)
            count += stack.count;
    }
    return count;
}

// The first slot of the player's inventory that holds nothing; -1 when all are taken.
int firstEmptySlot(Player& player)
{
    for (int slot = 0; slot < Player::firstEquipmentSlot; ++slot)
        if (player.getStackInSlot(slot).isEmpty())
            return slot;
    return -1;
}
} // namespace

// One server for the whole exchange: two players who see each other's building and steps, a
// logout and a login again with the saved session, crafting through alice's inventory panel and a
// click whose forged cursor creates nothing, and a refused password.
TEST(RemoteWorlds, TwoClientsSeeEachOtherBuildAndWalkAndLogInAgainWithTheirSession)
{
    registerCatalogue();
    TempDir dir;
    test::createFlatServerWorld(dir / "server/world.quarrytide");
    std::string address;
    const std::unique_ptr<LaunchedProgram> server
        = test::startServerWithAlice(dir, address, "motto=Two clients, one world\n");
    ASSERT_FALSE(address.empty());

    // The client's side: its own directory for servers.dat.
    TempDir clientDir;
    const WorkingDirectory inClientDir(clientDir.path());
    initServerSessionTable();

    // bob registers (approved at once); both log in with their passwords.
    EXPECT_EQ(registerOnServer(address, "bob", "bobpass", hangGuard),
        "Account created and automatically approved. You can now log in.");
    PasswordAuthenticator alicePassword("alice", "alicepass");
    PasswordAuthenticator bobPassword("bob", "bobpass");
    const RemoteWorld::ConnectionData aliceLogin = logIn(address, alicePassword);
    const RemoteWorld::ConnectionData bobLogin = logIn(address, bobPassword);
    ASSERT_GE(aliceLogin.socket, 0);
    ASSERT_GE(bobLogin.socket, 0);
    Client alice(aliceLogin);
    auto bob = std::make_unique<Client>(bobLogin);
    const uint64_t aliceId = aliceLogin.login.playerId;

    ASSERT_TRUE(tickUntil({ &alice, bob.get() },
        [&] { return standsOnGround(alice.player()) && standsOnGround(bob->player()) && bob->copyOf(aliceId); }))
        << describe(alice) << describe(*bob) << " copy " << bool(bob->copyOf(aliceId));

    // alice takes stone and uses it on the ground two blocks ahead of her feet.
    alice.player().sendChat("/giveme main:stone");
    ASSERT_TRUE(tickUntil({ &alice, bob.get() }, [&] { return !alice.player().getStackInSlot(0).isEmpty(); }));
    alice.player().yaw = 0.0f;
    alice.player().pitch = 0.9f;
    alice.player().onRightClick();
    // The server casts the ray; the stone lands on the grass a block or two ahead of her.
    std::optional<glm::ivec3> placed;
    const auto stoneIn = [](Client& client) -> std::optional<glm::ivec3> {
        const glm::ivec3 feet = glm::ivec3(glm::floor(client.player().position));
        for (int x = -3; x <= 3; ++x)
            for (int y = -3; y <= 3; ++y) {
                const Block* block = client.world->findBlockAt(feet + glm::ivec3(x, y, 0));
                if (block && block->getId() == "main:stone")
                    return feet + glm::ivec3(x, y, 0);
            }
        return std::nullopt;
    };
    ASSERT_TRUE(tickUntil(
        { &alice, bob.get() }, [&] { return (placed = stoneIn(*bob)).has_value(); }, hangGuard))
        << "bob does not see the stone";
    // Each client reads the server's block update on its own tick, so alice may see it a tick later.
    EXPECT_TRUE(tickUntil(
        { &alice, bob.get() }, [&] { return stoneIn(alice) == placed; }, hangGuard));
    EXPECT_GT(placed->y, 0) << "ahead of her";

    // alice walks back a few steps; her copy in bob's world follows her.
    const glm::dvec3 start = alice.player().position;
    alice.player().controlFlags = Player::backwards;
    ASSERT_TRUE(tickUntil(
        { &alice, bob.get() }, [&] { return glm::distance(alice.player().position, start) > 3.0; }, hangGuard));
    alice.player().controlFlags = 0;
    EXPECT_TRUE(tickUntil(
        { &alice, bob.get() },
        [&] {
            const std::shared_ptr<Player> copy = bob->copyOf(aliceId);
            return copy && glm::distance(copy->position, alice.player().position) < 0.5;
        },
        hangGuard))
        << describe(alice) << " copy at " << bob->copyOf(aliceId)->position.x << " " << bob->copyOf(aliceId)->position.y
        << " " << bob->copyOf(aliceId)->position.z << " moving " << bob->copyOf(aliceId)->velocity.y;

    // bob leaves and comes back with the session id that servers.dat keeps, without a password.
    bob->leave();
    initServerSessionTable();
    const UserDB::SessionID saved = getLastKnownSessionID(address, "bob");
    EXPECT_EQ(saved.bytes, bobLogin.login.sessionId.bytes);
    SessionAuthenticator bobSession("bob", saved);
    const RemoteWorld::ConnectionData again = logIn(address, bobSession);
    ASSERT_GE(again.socket, 0);
    bob = std::make_unique<Client>(again);
    EXPECT_EQ(bob->player().getName(), "bob");
    EXPECT_TRUE(tickUntil({ &alice, bob.get() }, [&] {
        const Block* block = bob->world->findBlockAt(*placed);
        return block && block->getId() == "main:stone";
    }));
    EXPECT_EQ(alice.world->getFatalError(), "");
    EXPECT_EQ(bob->world->getFatalError(), "");

    // alice opens her inventory as the inventory key does: the server opens the panel on her
    // client, which crafts sticks from planks through it.
    const int emptyBefore = firstEmptySlot(alice.player());
    ASSERT_GE(emptyBefore, 0);
    alice.player().sendChat("/giveme main:planks");
    ASSERT_TRUE(
        tickUntil({ &alice, bob.get() }, [&] { return !alice.player().getStackInSlot(emptyBefore).isEmpty(); }));
    ItemRecipe* sticks = nullptr;
    for (uint32_t id = 0; id < static_cast<uint32_t>(itemRecipeRegistry.getTotalRecipies()) && !sticks; ++id) {
        ItemRecipe* const recipe = itemRecipeRegistry.getRecipeByID(id);
        if (recipe->identity.output.item && recipe->identity.output.item->getId() == "main:stick"
            && recipe->isOfferedAt(ItemRecipe::Level::PlayerInventory))
            sticks = recipe;
    }
    ASSERT_NE(sticks, nullptr);
    ASSERT_TRUE(sticks->canBeMade(alice.player()));
    alice.player().onOpenInventory();
    InventoryController* panel = nullptr;
    ASSERT_TRUE(tickUntil(
        { &alice, bob.get() },
        [&] { return (panel = dynamic_cast<InventoryController*>(alice.player().getController())) != nullptr; },
        hangGuard));
    EXPECT_EQ(panel->getLevel(), ItemRecipe::Level::PlayerInventory);
    const auto made = panel->execRecipe(sticks->identity.id);
    ASSERT_TRUE(tickUntil(
        { &alice, bob.get() }, [&] { return made->resolved && countItems(alice.player(), "main:stick") > 0; },
        hangGuard));
    EXPECT_EQ(made->value, 0u);
    EXPECT_EQ(countItems(alice.player(), "main:stick"), sticks->identity.output.count);

    // A left click on an empty slot that claims to carry 64 diamonds: the server uses its own
    // cursor, which is empty, so the slot stays empty and no diamond appears.
    const int target = firstEmptySlot(alice.player());
    ASSERT_GE(target, 0);
    const auto click = panel->leftClickWithStack(static_cast<uint32_t>(target), ItemStack("main:diamond", 64));
    ASSERT_TRUE(tickUntil(
        { &alice, bob.get() }, [&] { return click->resolved; }, hangGuard));
    // The answer follows every slot the click changed; a few more ticks let any later push in.
    const auto settle = std::chrono::steady_clock::now() + 500ms;
    tickUntil({ &alice, bob.get() }, [&] { return std::chrono::steady_clock::now() > settle; });
    EXPECT_TRUE(click->value.isEmpty()) << click->value.count;
    EXPECT_TRUE(alice.player().getStackInSlot(target).isEmpty());
    EXPECT_EQ(countItems(alice.player(), "main:diamond"), 0);
    EXPECT_EQ(alice.player().getController(), panel) << "the panel stays open";

    // The server list's ping reads the motto; a wrong password is refused with the screen's text.
    Pinger pinger(address, hangGuard);
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while (pinger.getState() == Pinger::State::Pending && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(pinger.getState(), Pinger::State::Answered) << pinger.getError();
    EXPECT_EQ(pinger.getMotto(), "Two clients, one world");
    PasswordAuthenticator wrong("bob", "notbobs");
    const LoginOutcome refused = logInToServer(address, wrong, hangGuard);
    EXPECT_EQ(refused.kind, LoginOutcome::Kind::Failed);
    EXPECT_EQ(refused.message, "Wrong username or password.");
}

} // namespace quarrytide
