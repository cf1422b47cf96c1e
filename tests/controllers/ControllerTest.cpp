#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/Controller.h"
#include "controllers/ControllerRegistry.h"
#include "controllers/InventoryController.h"
#include "controllers/MachineControllers.h"
#include "controllers/MapController.h"
#include "controllers/PanelFixture.h"
#include "entities/PlayerFixture.h"
#include "screens/Display.h"
#include "screens/WidgetDisplay.h"
#include "support/CaptureStdout.h"
#include "support/KindsOnce.h"
#include "support/ScriptedDisplay.h"
#include "support/UiFixtures.h"
#include "ui/Containers.h"
#include "view/WorldDisplay.h"

namespace quarrytide {

using namespace playerTest;
using namespace panelTest;

namespace {
// A panel with a command that doubles its argument and one that closes the panel from its
// update.
class DoublingPanel : public Controller {
public:
    explicit DoublingPanel(Player& player)
        : Controller(player)
    {
    }

    Widget* getWidget() override { return new Panel({ 0, 0 }, glm::vec4(0.0f)); }
    bool isBusy() override { return false; }

    Command<uint32_t, uint32_t> doubled { this, "main:DoublingPanel:double", [](uint32_t value) { return 2 * value; } };
};

class ClosingPanel : public DoublingPanel {
public:
    using DoublingPanel::DoublingPanel;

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

// The shipped table: its 25 names in order, the construction table's panel crafting at the
// table's level even on a client, the map panel, and a name registered again taking the later
// factory in its old place.
TEST_F(Controllers, TheShippedRegistryHoldsTheTwentyFivePanelsInOrder)
{
    {
        ControllerRegistry shipped;
        shipped.registerAllControllers();
        const std::vector<std::string> expected { "main:PlayerInventoryController", "main:ConstructionTableController",
            "main:CrateController", "main:IronPotController", "main:StonePotController", "main:BarrelController",
            "main:GrindingBowlController", "main:PumpController", "main:SteamGeneratorController",
            "main:ChemicalReactorController", "main:EngineeringTableController", "main:AccumulatorController",
            "main:OilRefineryController", "main:CombustionGeneratorController",
            "main:ItemProcessorController:main:macerator", "main:ItemProcessorController:main:electricFurnace",
            "main:ItemExtractorController", "main:MiningRigController", "main:BeltJunctionController",
            "main:UraniumRefineryController", "main:NuclearReactorController", "main:SubstationController",
            "main:QuartzClockController", "main:LogicBoxController", "main:MapController" };
        EXPECT_EQ(shipped.getNames(), expected);
        for (const std::string& name : expected)
            EXPECT_TRUE(shipped.createController(*clientCopy, name)) << name;

        const auto table = shipped.createController(*clientCopy, "main:ConstructionTableController");
        const auto* const inventory = dynamic_cast<InventoryController*>(table.get());
        ASSERT_NE(inventory, nullptr);
        EXPECT_EQ(inventory->getLevel(), ItemRecipe::Level::ConstructionTable);
        const auto map = shipped.createController(*clientCopy, "main:MapController");
        ASSERT_TRUE(dynamic_cast<MapController*>(map.get()));
        EXPECT_EQ(dynamic_cast<MapController&>(*map).getMapLevel(), IEquipment::MapLevel::None);

        shipped.registerController<DoublingPanel>("main:CrateController");
        EXPECT_TRUE(dynamic_cast<DoublingPanel*>(shipped.createController(*clientCopy, "main:CrateController").get()));
        EXPECT_EQ(shipped.getNames(), expected);
    }
    // The local table uninstalled itself as the players' factory; the global one takes it back.
    setPlayerControllerFactory(&controllerRegistry);
}

// The side that owns the world connects the map panel with the equipped map's level.
TEST_F(Controllers, TheMapPanelReadsItsLevelFromTheConnectArguments)
{
    controllerRegistry.registerAllControllers();
    serverCopy->connectController("main:MapController", uint8_t { 2 });
    const auto* const map = dynamic_cast<MapController*>(serverCopy->getController());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getMapLevel(), IEquipment::MapLevel::Paper);
    EXPECT_FALSE(map->initialised);
}

// A peer that never answers cannot grow the pending calls without end: past 1,024 the oldest
// call is forgotten, and a late answer to it resolves nothing.
TEST_F(Controllers, AtMostTheNewest1024UnansweredCallsArePending)
{
    serverCopy->connectController("main:DoublingPanel");
    deliver(server.sent, *clientCopy);
    auto* const panel = dynamic_cast<DoublingPanel*>(clientCopy->getController());
    ASSERT_NE(panel, nullptr);
    std::vector<std::shared_ptr<Controller::Promise<uint32_t>>> promises;
    for (uint32_t i = 0; i < 1026; ++i)
        promises.push_back(panel->doubled(i));
    EXPECT_EQ(panel->getPendingCallCount(), Controller::maxPendingCalls);
    for (uint64_t callId : { 1, 2, 3, 1026 }) {
        const std::vector<uint8_t> answer = serialize(uint32_t { 7 });
        panel->resolve(callId, answer.data(), answer.size());
    }
    EXPECT_FALSE(promises[0]->resolved);
    EXPECT_FALSE(promises[1]->resolved);
    EXPECT_TRUE(promises[2]->resolved);
    EXPECT_TRUE(promises[1025]->resolved);
    EXPECT_EQ(panel->getPendingCallCount(), Controller::maxPendingCalls - 2);
}

// requestClose raises the close-panel flag only of a world display on top of the screens; with
// no screen (a server) or another screen on top it only answers 0.
TEST_F(Controllers, RequestCloseActsOnlyOnAWorldDisplay)
{
    auto shown = std::make_shared<LoopbackWorld>();
    const std::shared_ptr<Player> user = shown->addPlayer(glm::dvec3(0.0));
    shown->self = user.get();
    user->connectController("main:DoublingPanel");
    auto* const panel = dynamic_cast<DoublingPanel*>(user->getController());
    ASSERT_NE(panel, nullptr);

    EXPECT_TRUE(Display::navStack.empty());
    const auto onServer = panel->requestClose(0);
    EXPECT_TRUE(onServer->resolved);
    EXPECT_EQ(onServer->value, 0u);

    Display::navPush<WorldDisplay>(std::static_pointer_cast<World>(shown), user);
    auto display = std::dynamic_pointer_cast<WorldDisplay>(Display::getCurrent());
    ASSERT_TRUE(display);
    Display::navPush<ScriptedDisplay>();
    panel->requestClose(0);
    EXPECT_FALSE(display->closeOverlayRequested);
    Display::navStack.pop();
    const auto onClient = panel->requestClose(0);
    EXPECT_TRUE(display->closeOverlayRequested);
    EXPECT_EQ(onClient->value, 0u);
    display.reset();
    Display::navStack.pop();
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

// The wire form of a call and its answer, and the answers reaching their own promises in any
// order, each once.
TEST_F(Controllers, CallsAndAnswersTravelAsPlayerMessagesAndResolveTheirOwnPromises)
{
    serverCopy->connectController("main:DoublingPanel");
    deliver(server.sent, *clientCopy);
    auto* const panel = dynamic_cast<DoublingPanel*>(clientCopy->getController());
    ASSERT_NE(panel, nullptr);

    for (int i = 0; i < 4; ++i)
        panel->doubled(0);
    client.sent.clear();
    panel->requestClose(0);
    Message expected = serialize(uint32_t { 6 }, uint64_t { 5 });
    const std::string name = "main:Controller:requestClose";
    expected.insert(expected.end(), name.begin(), name.end());
    expected.insert(expected.end(), { 0, 0, 0, 0, 0 });
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(client.sent[0].size(), 45u);
    EXPECT_EQ(client.sent[0], expected);
    // The server's copy answers 0 (no world display is shown there) in 16 bytes.
    deliver(client.sent, *serverCopy);
    ASSERT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(server.sent[0], serialize(uint32_t { 7 }, uint64_t { 5 }, uint32_t { 0 }));
    server.sent.clear();

    const auto seven = panel->doubled(7);
    const auto eight = panel->doubled(8);
    std::vector<uint32_t> seen;
    seven->then([&](uint32_t value) { seen.push_back(value); });
    deliver(client.sent, *serverCopy);
    ASSERT_EQ(server.sent.size(), 2u);
    const Message answerToSeven = server.sent[0];
    std::swap(server.sent[0], server.sent[1]);
    deliver(server.sent, *clientCopy);
    EXPECT_EQ(seven->value, 14u);
    EXPECT_EQ(eight->value, 16u);
    EXPECT_EQ(seen, std::vector<uint32_t> { 14 });
    // A second answer finds nothing pending.
    clientCopy->onMessage(answerToSeven.data(), answerToSeven.size());
    EXPECT_EQ(seen.size(), 1u);
    // The first five calls, whose answers were never delivered, stay pending.
    EXPECT_EQ(panel->getPendingCallCount(), 5u);
    // then on a resolved promise runs at once, and again for a new callback.
    eight->then([&](uint32_t value) { seen.push_back(value); });
    eight->then([&](uint32_t value) { seen.push_back(value + 1); });
    EXPECT_EQ(seen, (std::vector<uint32_t> { 14, 16, 17 }));
}

// A u32 answer resolves when it is exactly 4 bytes or empty (as 0); any other length leaves the
// promise open.
TEST_F(Controllers, AU32AnswerResolvesOnlyWhenItsBytesAreUsedExactly)
{
    serverCopy->connectController("main:DoublingPanel");
    auto* const panel = dynamic_cast<DoublingPanel*>(serverCopy->getController());
    ASSERT_NE(panel, nullptr);
    struct Case {
        std::vector<uint8_t> answer;
        bool resolved;
        uint32_t value;
    };
    const Case cases[]
        = { { { 9, 0, 0, 0 }, true, 9 }, { {}, true, 0 }, { { 9, 0 }, false, 0 }, { { 9, 0, 0, 0, 0 }, false, 0 } };
    uint64_t callId = 1;
    for (const Case& c : cases) {
        const auto promise = panel->doubled(1);
        panel->resolve(callId++, c.answer.data(), c.answer.size());
        EXPECT_EQ(promise->resolved, c.resolved) << c.answer.size();
        EXPECT_EQ(promise->value, c.value) << c.answer.size();
    }
    EXPECT_EQ(panel->getPendingCallCount(), 0u);
}

// Arguments of the wrong length or an unknown name are protocol errors: no answer, the panel
// stays open; malformed messages are dropped silently.
TEST_F(Controllers, BadCallsAreRefusedWithoutAnAnswer)
{
    serverCopy->connectController("main:DoublingPanel");
    server.sent.clear();
    struct Case {
        Message message;
        std::string logged;
    };
    const Case cases[] = {
        { callOf(1, "main:DoublingPanel:double", { 1, 0, 0 }),
            "Controlled failed to deserialize arguments to command 'main:DoublingPanel:double'" },
        { callOf(2, "main:DoublingPanel:double", { 1, 0, 0, 0, 0 }),
            "Controlled failed to deserialize arguments to command 'main:DoublingPanel:double'" },
        { callOf(3, "main:DoublingPanel:triple", { 1, 0, 0, 0 }),
            "Controller received unrecognized command 'main:DoublingPanel:triple'" },
        { serialize(uint32_t { 6 }, uint64_t { 4 }), "" },
        { callOf(5, "main:DoublingPanel:double", {}), "" },
    };
    for (const Case& c : cases) {
        CaptureStdout capture;
        serverCopy->onMessage(c.message.data(), c.message.size());
        const std::string log = capture.finish();
        if (c.logged.empty())
            EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
        else
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_TRUE(server.sent.empty());
        EXPECT_NE(serverCopy->getController(), nullptr);
    }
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

namespace {
// A single-player inventory panel: the one controller plays both sides.
class InventoryClicks : public WidgetTestBase {
protected:
    void SetUp() override
    {
        WidgetTestBase::SetUp();
        world.self = player.get();
        pebble = &kindsOnce::registerTestItemOnce("main:panelTestPebble");
        controllerRegistry.registerAllControllers();
        player->connectController("main:PlayerInventoryController");
        auto* const opened = dynamic_cast<InventoryController*>(player->getController());
        ASSERT_NE(opened, nullptr);
        panel = opened;
    }

    ItemStack pebbles(int count) { return count ? ItemStack(*pebble, count) : ItemStack(); }

    LoopbackWorld world;
    std::shared_ptr<Player> player = world.addPlayer(glm::dvec3(0.0));
    InventoryController* panel = nullptr;
    Item* pebble = nullptr;
};
} // namespace

// Clicks on the player's slots: the answer is the new cursor, already in place when the click
// returns, and nothing stays pending.
TEST_F(InventoryClicks, ClicksMoveItemsBetweenTheSlotAndTheCursor)
{
    struct Case {
        bool right;
        int slot;
        int inSlot;
        int onCursor;
        int slotAfter;
        int cursorAfter;
    };
    const Case cases[] = {
        { false, 5, 0, 5, 5, 0 },
        { true, 5, 0, 5, 1, 4 },
        { true, 12, 7, 0, 3, 4 },
        { false, 60, 0, 5, 0, 5 },
        { false, 99, 0, 5, 0, 5 },
    };
    for (const Case& c : cases) {
        if (c.slot < Player::numSlots)
            player->setStackInSlot(c.slot, pebbles(c.inSlot));
        player->heldStack = pebbles(c.onCursor);
        if (c.right)
            panel->onSlotRightClick(c.slot);
        else
            panel->onSlotLeftClick(c.slot);
        EXPECT_EQ(panel->getStack(c.slot).count, c.slotAfter) << c.slot;
        EXPECT_EQ(player->heldStack.count, c.cursorAfter) << c.slot;
        EXPECT_FALSE(panel->isBusy());
        EXPECT_EQ(panel->getPendingCallCount(), 0u);
    }
    EXPECT_TRUE(panel->getStack(54).isEmpty());
    EXPECT_TRUE(panel->getStack(100).isEmpty());
}

// The side that owns the world uses its own cursor, never the one a call names; a client's
// click waits for its answer and ignores clicks meanwhile.
TEST_F(InventoryClicks, TheCursorIsTheOwningSidesAndABusyPanelIgnoresClicks)
{
    world.self = nullptr;
    player->heldStack = ItemStack();
    const std::vector<uint8_t> forged = serialize(uint32_t { 3 }, pebbles(64));
    panel->dispatch(1, "main:InventoryController:leftClickWithStack", forged.data(), forged.size());
    EXPECT_TRUE(player->getStackInSlot(3).isEmpty());

    world.sent.clear();
    panel->onSlotLeftClick(4);
    EXPECT_TRUE(panel->isBusy());
    panel->onSlotRightClick(4);
    EXPECT_EQ(world.sent.size(), 1u);
}

// Shift is read as the key events queued before the click left it: a Shift released within the
// same frame, before the click is handled, still makes it a shift click; the keyboard's state
// by the time of handling (nothing held here) does not count.
TEST_F(InventoryClicks, AShiftClickReadsTheShiftOfTheEventsQueuedBeforeIt)
{
    player->setStackInSlot(12, pebbles(7));
    player->heldStack = ItemStack();
    WidgetDisplay::recordModifiers(keyEvent(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT));
    panel->onSlotLeftClick(12);
    WidgetDisplay::recordModifiers(keyEvent(SDL_KEYUP, SDLK_LSHIFT, KMOD_NONE));
    // Without a machine a shift click has nowhere to move the stack to: it stays.
    EXPECT_TRUE(player->heldStack.isEmpty()) << "a shift click does not pick the stack up";
    EXPECT_EQ(panel->getStack(12).count, 7);

    panel->onSlotLeftClick(12);
    EXPECT_EQ(player->heldStack.count, 7) << "after Shift's release a click picks the stack up";
    EXPECT_TRUE(panel->getStack(12).isEmpty());
}

} // namespace quarrytide
