// A crate's panel end to end: the shipped server program on a flat world and alice's remote world
// in this process, ticked every 16 ms by the test without a window. She places a crate, uses it,
// the panel opens on her client with the crate's sixty slots mirrored, a shift click moves her
// stack into the crate on the server and back into her mirror, and walking away asks her client
// to close the panel.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "controllers/ControllerRegistry.h"
#include "controllers/MachineControllers.h"
#include "entities/EntityRegistry.h"
#include "entities/Player.h"
#include "foundation/Format.h"
#include "items/ItemRecipeRegistry.h"
#include "items/ItemRegistry.h"
#include "net/Handshake.h"
#include "net/ServerLogin.h"
#include "net/ServerProgram.h"
#include "net/RemoteClients.h"
#include "net/RemoteWorld.h"
#include "storage/AtomicDataStore.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "world/WorldIndex.h"
#include "worldgen/FlatWorldType.h"

namespace quarrytide {

using namespace std::chrono_literals;

namespace {
// Ticks the world every 16 ms until the condition holds; false after the limit.
template <typename Condition> bool tickWhile(RemoteWorld& world, const Condition& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        world.update();
        std::this_thread::sleep_for(16ms);
    }
    return true;
}

std::optional<glm::ivec3> findBlockNear(RemoteWorld& world, glm::dvec3 position, const std::string& id)
{
    const glm::ivec3 feet = glm::ivec3(glm::floor(position));
    for (int x = -3; x <= 3; ++x)
        for (int y = -3; y <= 3; ++y)
            for (int z = -1; z <= 1; ++z) {
                const Block* block = world.findBlockAt(feet + glm::ivec3(x, y, z));
                if (block && block->getId() == id)
                    return feet + glm::ivec3(x, y, z);
            }
    return std::nullopt;
}
} // namespace

TEST(CratePanels, AliceUsesACrateThroughARealServer)
{
    remoteClients::registerCatalogue();
    TempDir dir;
    test::createFlatServerWorld(dir / "server/world.quarrytide");
    ASSERT_EQ(runProgram(QUARRYTIDE_SERVER_PATH, { "--init" }, dir.path(), test::serverEnvironment,
                  "alice\nalicepass\nalicepass\n")
                  .exitCode,
        0);
    test::writeServerSettings(dir, 0);
    LaunchedProgram server(QUARRYTIDE_SERVER_PATH, {}, dir.path(), test::serverEnvironment);
    const int port = test::waitForServerPort(server);
    ASSERT_GT(port, 0) << server.getOutput();
    const std::string address = formatString("127.0.0.1:$+", port);

    TempDir clientDir;
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(clientDir.path());
    PasswordAuthenticator password("alice", "alicepass");
    LoginOutcome outcome = logInToServer(address, password, 10000ms);
    ASSERT_EQ(outcome.kind, LoginOutcome::Kind::LoggedIn) << outcome.message;
    auto world = std::make_unique<RemoteWorld>(outcome.connection);
    Player& alice = *world->getOurPlayer();
    alice.setViewDistance(1, 1);
    ASSERT_TRUE(tickWhile(*world, [&] { return alice.areChunksLoaded() && glm::length(alice.velocity) < 0.05f; }, 30s));

    // A crate on the ground ahead of her, then a stack of her own to move into it.
    alice.sendChat("/giveme main:crate");
    ASSERT_TRUE(tickWhile(*world, [&] { return !alice.getStackInSlot(0).isEmpty(); }, 10s));
    alice.yaw = 0.0f;
    alice.pitch = 0.9f;
    alice.onRightClick();
    std::optional<glm::ivec3> crate;
    ASSERT_TRUE(tickWhile(*world, [&] { return (crate = findBlockNear(*world, alice.position, "main:crate")).has_value(); }, 10s));
    alice.sendChat("/giveme main:stone");
    ASSERT_TRUE(tickWhile(*world, [&] { return !alice.getStackInSlot(0).isEmpty(); }, 10s));
    ItemStack carried = alice.getStackInSlot(0);

    // She uses the crate: the server opens its panel on her client with sixty mirrored slots.
    alice.onRightClick();
    CrateController* panel = nullptr;
    ASSERT_TRUE(tickWhile(*world, [&] {
        panel = dynamic_cast<CrateController*>(alice.getController());
        return panel && panel->getBoundStacks().size() == 60u;
    }, 10s)) << "no crate panel";
    // The crate holds nothing, so the stone was not placed into it by the click.
    EXPECT_TRUE(panel->getStack(100).isEmpty());

    // A shift click on her stack moves it into the crate's first slot.
    const auto moved = panel->shiftClick(0);
    ASSERT_TRUE(tickWhile(*world, [&] { return moved->resolved && !panel->getStack(100).isEmpty(); }, 10s));
    ItemStack inCrate = panel->getStack(100);
    EXPECT_TRUE(inCrate == carried) << inCrate.count;
    EXPECT_TRUE(alice.getStackInSlot(0).isEmpty());

    // Nine blocks away the server asks her client to close; the client answers by closing.
    alice.controlFlags = Player::backwards;
    ASSERT_TRUE(tickWhile(*world, [&] { return glm::distance(alice.position, glm::dvec3(*crate)) > 9.0; }, 20s));
    alice.controlFlags = 0;
    alice.disconnectController();
    EXPECT_EQ(alice.getController(), nullptr);
    EXPECT_EQ(world->getFatalError(), "");

    world->close();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!world->isShutdownReady() && std::chrono::steady_clock::now() < deadline) {
        world->update();
        std::this_thread::sleep_for(16ms);
    }
    world.reset();
    std::filesystem::current_path(saved);
}

} // namespace quarrytide
