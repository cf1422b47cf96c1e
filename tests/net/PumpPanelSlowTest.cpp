// A pump's panel over a real server: alice's headless client places a pump, opens its panel by
// using it, and sends a rate of 0 and a fluid that does not exist; the server refuses both with 2
// and the pump keeps its rate.
#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "controllers/PumpController.h"
#include "foundation/Format.h"
#include "net/RemoteClients.h"
#include "net/ServerSession.h"
#include "net/ServerProgram.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace quarrytide {

TEST(PumpPanelOverAServer, RefusedSettingsAnswerTwoAndThePumpKeepsItsRate)
{
    // Inside the test: the test files of a folder share a translation unit.
    using namespace remoteClients;
    registerCatalogue();
    TempDir dir;
    createFlatWorld(dir / "server/world.quarrytide");
    ASSERT_EQ(runProgram(QUARRYTIDE_SERVER_PATH, { "--init" }, dir.path(), test::serverEnvironment,
                  "alice\nalicepass\nalicepass\n")
                  .exitCode,
        0);
    test::writeServerSettings(dir, 0);
    LaunchedProgram server(QUARRYTIDE_SERVER_PATH, {}, dir.path(), test::serverEnvironment);
    const int port = test::waitForServerPort(server);
    ASSERT_GT(port, 0) << server.getOutput();
    const std::string address = formatString("127.0.0.1:$+", port);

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
    ASSERT_TRUE(tickUntil({ &alice }, [&] { return pumpAhead().has_value(); }, 10s));
    alice.player().onRightClick();
    PumpController* panel = nullptr;
    ASSERT_TRUE(tickUntil({ &alice }, [&] {
        return (panel = dynamic_cast<PumpController*>(alice.player().getController())) != nullptr;
    }, 10s)) << alice.world->getFatalError();
    EXPECT_EQ(panel->pumpRate, 1000u);

    const auto rate = panel->setPumpRate(0);
    const auto fluid = panel->setFluidFilter(std::optional<std::string>("main:nothing"));
    ASSERT_TRUE(tickUntil({ &alice }, [&] { return rate->resolved && fluid->resolved; }, 10s));
    EXPECT_EQ(rate->value, PumpController::refused);
    EXPECT_EQ(fluid->value, PumpController::refused);

    // A rate the pump takes comes back as the pump's own value with the next change it pushes;
    // the refused ones never reached it: its rate is still 1000 when the switch change is pushed.
    const auto on = panel->setSwitch(true);
    ASSERT_TRUE(tickUntil({ &alice }, [&] { return on->resolved && panel->switchedOn; }, 10s));
    EXPECT_EQ(on->value, 0u);
    EXPECT_EQ(panel->pumpRate, 1000u);
    EXPECT_EQ(panel->fluidFilter, std::nullopt);
    EXPECT_EQ(alice.player().getController(), panel) << "the panel stays open";
    EXPECT_EQ(alice.world->getFatalError(), "");
}

} // namespace quarrytide
