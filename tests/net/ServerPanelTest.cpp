// A panel on a real server world: a call that cannot run goes back to the player's client as a
// ProtocolError frame over its loopback connection, unanswered, and the panel stays open.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/ControllerRegistry.h"
#include "controllers/PanelFixture.h"
#include "net/ServerWorldFixture.h"

namespace quarrytide {

using Protocol::MessageType;
using test::ServerWorldFixture;

namespace {
class ServerPanels : public ServerWorldFixture { };
} // namespace

TEST_F(ServerPanels, CallsThatCannotRunComeBackAsProtocolErrors)
{
    controllerRegistry.registerAllControllers();
    openServer();
    Player& alice = join("alice");
    alice.connectController("main:PlayerInventoryController");
    ASSERT_NE(alice.getController(), nullptr);
    struct Case {
        playerTest::Message call;
        std::string error;
    };
    const Case cases[] = {
        { panelTest::callOf(1, "main:InventoryController:shiftClick", { 1, 0, 0 }),
            "Controlled failed to deserialize arguments to command 'main:InventoryController:shiftClick'" },
        { panelTest::callOf(2, "main:InventoryController:dupe", { 1, 0, 0, 0 }),
            "Controller received unrecognized command 'main:InventoryController:dupe'" },
    };
    for (const Case& c : cases) {
        alice.onMessage(c.call.data(), c.call.size());
        const auto frame = client("alice").readFrameOfType(MessageType::ProtocolError);
        ASSERT_TRUE(frame);
        EXPECT_EQ(test::frameText(*frame), c.error);
        EXPECT_NE(alice.getController(), nullptr);
    }
    // Neither call was answered: the next entity message the client sees answers a good call.
    const playerTest::Message good = panelTest::callOf(3, "main:InventoryController:shiftClick", { 1, 0, 0, 0 });
    alice.onMessage(good.data(), good.size());
    const auto answer = client("alice").readFrameOfType(MessageType::EntityMessage);
    ASSERT_TRUE(answer);
    // u64 entity id, then the player message: type 7 and call id 3.
    ASSERT_GE(answer->payload.size(), 20u);
    EXPECT_EQ(std::vector<uint8_t>(answer->payload.begin() + 8, answer->payload.begin() + 20),
        serialize(uint32_t { 7 }, uint64_t { 3 }));
}

} // namespace quarrytide
