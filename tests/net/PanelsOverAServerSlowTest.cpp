// Panels over a real server, with alice's headless client: she places a pump, opens its panel by
// using it and sends a rate of 0 and a fluid that does not exist, which the server refuses with 2
// while the pump keeps its rate; then she equips a paper map, opens it and places a pin, which her
// panel's mirror receives and the server saves in her player file.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "controllers/InventoryController.h"
#include "controllers/MapController.h"
#include "controllers/PumpController.h"
#include "foundation/Format.h"
#include "net/RemoteClients.h"
#include "net/ServerProgram.h"
#include "net/ServerSession.h"
#include "support/HangGuard.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

TEST(PanelsOverAServer, ThePumpRefusesBadSettingsAndAPaperMapKeepsAPlacedPin)
{
    // Inside the test: the test files of a folder share a translation unit.
    using namespace remoteClients;
    registerCatalogue();
    TempDir dir;
    test::createFlatServerWorld(dir / "server/world.quarrytide");
    std::string address;
    const std::unique_ptr<LaunchedProgram> server = test::startServerWithAlice(dir, address);
    ASSERT_FALSE(address.empty());

    // The client's side: its own directory for servers.dat.
    TempDir clientDir;
    const WorkingDirectory inClientDir(clientDir.path());
    initServerSessionTable();

    PasswordAuthenticator password("alice", "alicepass");
    const RemoteWorld::ConnectionData login = logIn(address, password);
    ASSERT_GE(login.socket, 0);
    Client alice(login);
    ASSERT_TRUE(tickUntil({ &alice }, [&] { return standsOnGround(alice.player()); }));

    // A pump on the ground ahead of her; using it opens its panel on her client.
    alice.player().sendChat("/giveme main:pump");
    ASSERT_TRUE(tickUntil({ &alice }, [&] { return !alice.player().getStackInSlot(0).isEmpty(); }));
    alice.player().yaw = 0.0f;
    alice.player().pitch = 0.9f;
    alice.player().onRightClick();
    const auto pumpAhead = [&]() -> std::optional<glm::ivec3> {
        const glm::ivec3 feet = glm::ivec3(glm::floor(alice.player().position));
        for (int x = -3; x <= 3; ++x)
            for (int y = -3; y <= 3; ++y) {
                const Block* block = alice.world->findBlockAt(feet + glm::ivec3(x, y, 0));
                if (block && block->getId() == "main:pump")
                    return feet + glm::ivec3(x, y, 0);
            }
        return std::nullopt;
    };
    ASSERT_TRUE(tickUntil(
        { &alice }, [&] { return pumpAhead().has_value(); }, hangGuard));
    alice.player().onRightClick();
    PumpController* panel = nullptr;
    ASSERT_TRUE(tickUntil(
        { &alice }, [&] { return (panel = dynamic_cast<PumpController*>(alice.player().getController())) != nullptr; },
        hangGuard))
        << alice.world->getFatalError();
    EXPECT_EQ(panel->pumpRate, 1000u);

    const auto rate = panel->setPumpRate(0);
    const auto fluid = panel->setFluidFilter(std::optional<std::string>("main:nothing"));
    ASSERT_TRUE(tickUntil(
        { &alice }, [&] { return rate->resolved && fluid->resolved; }, hangGuard));
    EXPECT_EQ(rate->value, PumpController::refused);
    EXPECT_EQ(fluid->value, PumpController::refused);

    // A rate the pump takes comes back as the pump's own value with the next change it pushes;
    // the refused ones never reached it: its rate is still 1000 when the switch change is pushed.
    const auto on = panel->setSwitch(true);
    ASSERT_TRUE(tickUntil(
        { &alice }, [&] { return on->resolved && panel->switchedOn; }, hangGuard));
    EXPECT_EQ(on->value, 0u);
    EXPECT_EQ(panel->pumpRate, 1000u);
    EXPECT_EQ(panel->fluidFilter, std::nullopt);
    EXPECT_EQ(alice.player().getController(), panel) << "the panel stays open";
    alice.player().disconnectController();

    // A paper map from her slots into her first equipment slot, through her inventory panel.
    alice.player().sendChat("/giveme main:paperMap");
    const auto holds = [&](int slot, const char* id) {
        const ItemStack stack = alice.player().getStackInSlot(slot);
        return !stack.isEmpty() && stack.item->getId() == id;
    };
    int mapSlot = -1;
    ASSERT_TRUE(tickUntil(
        { &alice },
        [&] {
            for (int slot = 0; slot < Player::firstEquipmentSlot && mapSlot < 0; ++slot)
                if (holds(slot, "main:paperMap"))
                    mapSlot = slot;
            return mapSlot >= 0;
        },
        hangGuard));
    alice.player().onOpenInventory();
    InventoryController* inventory = nullptr;
    ASSERT_TRUE(tickUntil(
        { &alice },
        [&] { return (inventory = dynamic_cast<InventoryController*>(alice.player().getController())) != nullptr; },
        hangGuard));
    const auto take = inventory->leftClickWithStack(static_cast<uint32_t>(mapSlot), ItemStack());
    ASSERT_TRUE(tickUntil(
        { &alice }, [&] { return take->resolved; }, hangGuard));
    const auto wear = inventory->leftClickWithStack(Player::firstEquipmentSlot, take->value);
    ASSERT_TRUE(tickUntil(
        { &alice }, [&] { return wear->resolved && holds(Player::firstEquipmentSlot, "main:paperMap"); }, hangGuard));
    alice.player().disconnectController();

    // The map opens at the paper map's level; a pin placed on it comes back in her mirror.
    alice.player().onOpenMap();
    MapController* map = nullptr;
    ASSERT_TRUE(tickUntil(
        { &alice },
        [&] {
            map = dynamic_cast<MapController*>(alice.player().getController());
            return map && map->getMapLevel() == IEquipment::MapLevel::Paper;
        },
        hangGuard))
        << alice.world->getFatalError();
    const auto placed = map->placePin(std::string("home"), glm::ivec2(10, -4));
    ASSERT_TRUE(tickUntil(
        { &alice }, [&] { return placed->resolved && map->pins.size() == 1; }, hangGuard));
    EXPECT_EQ(placed->value, 0u);
    EXPECT_EQ(map->pins[0], (Player::MapPin { "home", { 10, -4 }, true, {} }));
    EXPECT_EQ(alice.world->getFatalError(), "");

    // Past the next commit (every 2 s) the server stops; her file holds the pin.
    const auto committed = std::chrono::steady_clock::now() + 2500ms;
    tickUntil({ &alice }, [&] { return std::chrono::steady_clock::now() > committed; });
    alice.leave();
    server->sendSignal(SIGINT);
    EXPECT_EQ(server->waitForExit(hangGuard).exitCode, 0);
    const std::vector<uint8_t> file
        = localWorldTest::readStoredFile(dir / "server/world.quarrytide", "players/alice.dat");
    const std::vector<uint8_t> pin = serialize(Player::MapPin { "home", { 10, -4 }, true, {} });
    EXPECT_NE(std::search(file.begin(), file.end(), pin.begin(), pin.end()), file.end()) << file.size() << " bytes";
}

} // namespace quarrytide
