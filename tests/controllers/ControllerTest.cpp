#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/Controller.h"
#include "controllers/ControllerRegistry.h"
#include "controllers/MachineControllers.h"
#include "entities/PlayerFixture.h"
#include "support/CaptureStdout.h"

namespace quarrytide {

using namespace playerTest;

namespace {
// A panel with one command that answers with each argument byte doubled.
class DoublingPanel : public Controller {
public:
    explicit DoublingPanel(Player& player)
        : Controller(player)
    {
        addCommand("main:DoublingPanel:double", [this](uint64_t callId, const uint8_t* arguments, size_t length) {
            std::vector<uint8_t> result(arguments, arguments + length);
            for (uint8_t& value : result)
                value = static_cast<uint8_t>(value * 2);
            remoteReturn(callId, result);
        });
    }
};

// A panel whose machine is gone: it closes itself from its update and counts the update after.
class ClosingPanel : public Controller {
public:
    explicit ClosingPanel(Player& player)
        : Controller(player)
    {
    }

    void update() override
    {
        getPlayer().disconnectController();
        ++updates;
    }

    int updates = 0;
};

void registerPanel()
{
    static const bool registered = [] {
        controllerRegistry.registerController(
            "main:DoublingPanel", [](Player& player) { return std::make_unique<DoublingPanel>(player); });
        controllerRegistry.registerController(
            "main:ClosingPanel", [](Player& player) { return std::make_unique<ClosingPanel>(player); });
        return true;
    }();
    (void)registered;
}

class Controllers : public ::testing::Test {
protected:
    Controllers()
    {
        registerPanel();
        client.local = false;
    }

    BlockWorld server;
    BlockWorld client;
    std::shared_ptr<Player> serverCopy = server.addPlayer(glm::dvec3(0.0));
    std::shared_ptr<Player> clientCopy = client.addPlayerCopy(serverCopy->getId(), glm::dvec3(0.0));
};
} // namespace

TEST_F(Controllers, TheRegistryMakesOnlyWhatIsRegistered)
{
    EXPECT_TRUE(controllerRegistry.createController(*serverCopy, "main:DoublingPanel"));
    CaptureStdout capture;
    EXPECT_FALSE(controllerRegistry.createController(*serverCopy, "main:NoSuchPanel\n"));
    EXPECT_NE(capture.finish().find("[WARN] No panel is registered as 'main:NoSuchPanel\\x0a'\n"), std::string::npos);
}

// The inventory key in a single-player world: the request comes back to the player, who opens
// the shipped registry's inventory panel at hand-crafting level; the open message that comes
// back after it changes nothing.
TEST_F(Controllers, TheInventoryKeyOpensTheShippedInventoryPanel)
{
    controllerRegistry.registerAllControllers();
    serverCopy->onOpenInventory();
    ASSERT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(typeOf(server.sent[0]), 8u);
    deliver(server.sent, *serverCopy);
    const auto* const panel = dynamic_cast<InventoryController*>(serverCopy->getController());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getLevel(), ItemRecipe::Level::PlayerInventory);
    ASSERT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(server.sent[0], serialize(uint32_t { 4 }, std::string("main:PlayerInventoryController")));
    deliver(server.sent, *serverCopy);
    EXPECT_EQ(serverCopy->getController(), panel);
}

// The server opens the panel on both copies; the client's copy calls a command of the server's
// and the result comes back to the promise that made the call, once.
TEST_F(Controllers, ACallRunsOnTheOtherCopyAndItsResultReachesThePromise)
{
    serverCopy->connectController("main:DoublingPanel");
    ASSERT_NE(serverCopy->getController(), nullptr);
    deliver(server.sent, *clientCopy);
    auto* const panel = dynamic_cast<Controller*>(clientCopy->getController());
    ASSERT_NE(panel, nullptr);

    std::vector<std::vector<uint8_t>> results;
    const auto keep = [&](const uint8_t* result, size_t length) { results.emplace_back(result, result + length); };
    panel->remoteCall("main:DoublingPanel:double", { 1, 21 }, keep);
    panel->remoteCall("main:DoublingPanel:missing", { 1 }, keep);
    ASSERT_EQ(client.sent.size(), 2u);
    deliver(client.sent, *serverCopy);
    ASSERT_EQ(server.sent.size(), 1u);
    const std::vector<uint8_t> answer = server.sent[0];
    deliver(server.sent, *clientCopy);
    EXPECT_EQ(results, (std::vector<std::vector<uint8_t>> { { 2, 42 } }));
    clientCopy->onMessage(answer.data(), answer.size());
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(Controllers, APanelMayCloseItselfFromItsUpdate)
{
    serverCopy->connectController("main:ClosingPanel");
    ASSERT_NE(serverCopy->getController(), nullptr);
    serverCopy->update();
    EXPECT_EQ(serverCopy->getController(), nullptr);
    // The close went out as message 5 after the open (message 4).
    ASSERT_EQ(server.sent.size(), 2u);
    EXPECT_EQ(typeOf(server.sent[1]), 5u);
}

} // namespace quarrytide
