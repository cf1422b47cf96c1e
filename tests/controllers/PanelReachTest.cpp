// Panels bound to a real crate in a local world that plays the server: the close check by
// distance and detachment, the machine's slots mirrored to a client copy, shift clicks and
// crafting. What the server's player sends is recorded and handed to a client copy by hand.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/ControllerRegistry.h"
#include "controllers/InventoryController.h"
#include "controllers/MachineControllers.h"
#include "controllers/PanelFixture.h"
#include "entities/ItemEntity.h"
#include "entities/PlayerFixture.h"
#include "items/ItemRecipeRegistry.h"
#include "machines/LogisticsWorldFixture.h"
#include "machines/MBeltJunction.h"
#include "machines/MCrate.h"
#include "machines/MItemExtractor.h"
#include "machines/components/DataCableComponent.h"

namespace quarrytide {

using namespace logisticsTest;
using playerTest::Message;

namespace {
constexpr glm::ivec3 cratePos { 4, 4, 1 };

// Records what players send instead of delivering it.
class RecordingWorld : public LogisticsWorld {
public:
    using LogisticsWorld::LogisticsWorld;

    void sendMessageToEntity(uint64_t, const void* data, size_t size) override { playerTest::keep(sent, data, size); }

    std::vector<Message> sent;
};

class PanelReach : public BeltWorldFixture {
protected:
    PanelReach()
        : BeltWorldFixture((registerLogisticsKinds(), std::type_identity<RecordingWorld> {}))
    {
        controllerRegistry.registerAllControllers();
        place(cratePos, "main:testCrate", 0);
        crate = std::dynamic_pointer_cast<MCrate>(world->getMachine(cratePos));
        player->position = glm::dvec3(cratePos) + glm::dvec3(1.0, 0.0, 0.0);
        client.local = false;
    }

    RecordingWorld& recording() { return static_cast<RecordingWorld&>(*world); }

    // The command names of the calls sent since the last look, forgotten with them.
    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> names;
        for (const Message& message : recording().sent) {
            if (playerTest::typeOf(message) == 6)
                names.push_back(panelTest::commandOf(message).first);
        }
        recording().sent.clear();
        return names;
    }

    static ItemStack pebbles(int count) { return ItemStack(pebble(), count); }

    std::shared_ptr<Player> player = static_cast<RecordingWorld&>(*world).addPlayer();
    std::shared_ptr<MCrate> crate;
    playerTest::BlockWorld client;
    std::shared_ptr<Player> clientCopy = client.addPlayerCopy(player->getId(), glm::dvec3(0.0));
};
} // namespace

// The world-owning side asks for the close while the player is more than 8 blocks from the
// crate's block position, on every tick, and while the crate is gone.
TEST_F(PanelReach, TheCloseIsRequestedBeyondEightBlocksAndForADetachedMachine)
{
    player->connectController("main:CrateController", cratePos);
    auto* const panel = dynamic_cast<CrateController*>(player->getController());
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->getMachine(), crate);
    const std::vector<std::string> closing { "main:Controller:requestClose", "main:Controller:requestClose" };
    struct Case {
        glm::dvec3 offset;
        bool closes;
    };
    const Case cases[] = {
        { { 8.0, 0.0, 0.0 }, false },
        { { 0.0, 0.0, -8.0 }, false },
        { { 8.0001, 0.0, 0.0 }, true },
        { { 4.0, 4.0, 5.7 }, true },
    };
    for (const Case& c : cases) {
        player->position = glm::dvec3(cratePos) + c.offset;
        takeCalls();
        panel->update();
        panel->update();
        EXPECT_EQ(takeCalls(), c.closes ? closing : std::vector<std::string> {}) << c.offset.x;
    }
    player->position = glm::dvec3(cratePos);
    place(cratePos, "main:air", 0);
    ASSERT_TRUE(crate->isDetached());
    takeCalls();
    panel->update();
    panel->update();
    EXPECT_EQ(takeCalls(), closing);
}

// The client's copy gets the slot count when the panel binds and one update per changed slot on
// the next tick, nothing on a tick without change; its own pushes to a server copy do nothing.
TEST_F(PanelReach, TheBoundSlotsAreMirroredToTheClientSlotBySlot)
{
    crate->setStackInSlot(0, pebbles(3));
    player->connectController("main:PlayerInventoryController");
    auto* const panel = dynamic_cast<InventoryController*>(player->getController());
    ASSERT_NE(panel, nullptr);
    panel->bindMachine(crate);
    playerTest::deliver(recording().sent, *clientCopy);
    auto* const mirror = dynamic_cast<InventoryController*>(clientCopy->getController());
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->getBoundStacks().size(), static_cast<size_t>(MCrate::slotCount));

    panel->update();
    EXPECT_EQ(takeCalls(), std::vector<std::string> { "main:InventoryController:updateBoundStack" });
    panel->update();
    EXPECT_TRUE(takeCalls().empty());
    crate->setStackInSlot(2, pebbles(7));
    panel->update();
    const std::vector<Message> pushed = recording().sent;
    ASSERT_EQ(pushed.size(), 1u);
    const auto [name, arguments] = panelTest::commandOf(pushed[0]);
    EXPECT_EQ(arguments, serialize(uint32_t { 2 }, pebbles(7)));
    playerTest::deliver(recording().sent, *clientCopy);
    EXPECT_EQ(mirror->getStack(InventoryController::firstMachineSlot + 2).count, 7);
    EXPECT_EQ(mirror->getStack(InventoryController::firstMachineSlot + 60).count, 0);

    // The same pushes reaching the world-owning side change nothing there.
    std::vector<uint8_t> count = serialize(uint32_t { 4 });
    panel->dispatch(1, "main:InventoryController:setBoundStackCount", count.data(), count.size());
    EXPECT_EQ(panel->getBoundStacks().size(), static_cast<size_t>(MCrate::slotCount));
    // A client ignores a count above 256.
    count = serialize(uint32_t { 257 });
    mirror->dispatch(1, "main:InventoryController:setBoundStackCount", count.data(), count.size());
    EXPECT_EQ(mirror->getBoundStacks().size(), static_cast<size_t>(MCrate::slotCount));
}

// A shift click moves what fits into the crate, and nothing without a machine in reach.
TEST_F(PanelReach, AShiftClickMovesWhatFitsAndNothingWithoutAMachine)
{
    for (int slot = 0; slot < MCrate::slotCount; ++slot)
        crate->setStackInSlot(slot, pebbles(pebble().getMaxStackSize()));
    crate->setStackInSlot(5, pebbles(pebble().getMaxStackSize() - 10));
    player->setStackInSlot(12, pebbles(64));
    InventoryController panel(*player);
    panel.bindMachine(crate);
    recording().sent.clear();

    const std::vector<uint8_t> slot = serialize(uint32_t { 12 });
    panel.dispatch(1, "main:InventoryController:shiftClick", slot.data(), slot.size());
    EXPECT_EQ(player->getStackInSlot(12).count, 54);
    EXPECT_EQ(crate->getStackInSlot(5).count, pebble().getMaxStackSize());

    InventoryController unbound(*player);
    unbound.dispatch(2, "main:InventoryController:shiftClick", slot.data(), slot.size());
    EXPECT_EQ(player->getStackInSlot(12).count, 54);
    // Out of reach the crate is as good as none.
    player->position = glm::dvec3(cratePos) + glm::dvec3(9.0, 0.0, 0.0);
    crate->setStackInSlot(5, ItemStack());
    panel.dispatch(3, "main:InventoryController:shiftClick", slot.data(), slot.size());
    EXPECT_EQ(player->getStackInSlot(12).count, 54);
}

// execRecipe answers 1 past the last recipe, 2 without the inputs or above the panel's level, and
// 0 with the output in the player's slots.
TEST_F(PanelReach, CraftingAnswersByRecipeLevelAndInputs)
{
    static const uint32_t handRecipe = [] {
        return itemRecipeRegistry
            .registerRecipe(ItemRecipe::Level::PlayerInventory, ItemStack("main:testStoneItem", 1), pebbles(2))
            ->identity.id;
    }();
    static const uint32_t tableRecipe = [] {
        return itemRecipeRegistry
            .registerRecipe(ItemRecipe::Level::ConstructionTable, ItemStack("main:testStoneItem", 2), pebbles(1))
            ->identity.id;
    }();
    player->connectController("main:PlayerInventoryController");
    auto& panel = dynamic_cast<InventoryController&>(*player->getController());
    recording().sent.clear();
    const auto pastLast = static_cast<uint32_t>(itemRecipeRegistry.getTotalRecipies());
    struct Case {
        uint32_t recipe;
        int pebblesHeld;
        uint32_t answer;
        int stonesAfter;
    };
    const Case cases[] = {
        { pastLast, 10, 1, 0 },
        { handRecipe, 1, 2, 0 },
        { tableRecipe, 10, 2, 0 },
        { handRecipe, 10, 0, 1 },
    };
    for (const Case& c : cases) {
        for (int slot = 0; slot < Player::numSlots; ++slot)
            player->setStackInSlot(slot, ItemStack());
        player->setStackInSlot(3, pebbles(c.pebblesHeld));
        uint32_t answer = 99;
        panel.execRecipe(c.recipe)->then([&](uint32_t value) { answer = value; });
        const Message call = recording().sent.back();
        recording().sent.clear();
        player->onMessage(call.data(), call.size());
        // The answer (message 7) among what the craft sent the client.
        std::vector<Message> replies;
        for (const Message& message : recording().sent) {
            if (playerTest::typeOf(message) == 7)
                replies.push_back(message);
        }
        recording().sent.clear();
        ASSERT_EQ(replies.size(), 1u);
        player->onMessage(replies[0].data(), replies[0].size());
        EXPECT_EQ(answer, c.answer) << c.recipe;
        int stones = 0;
        for (int slot = 0; slot < Player::numSlots; ++slot) {
            const ItemStack stack = player->getStackInSlot(slot);
            if (!stack.isEmpty() && stack.item->getId() == "main:testStoneItem")
                stones += stack.count;
        }
        EXPECT_EQ(stones, c.stonesAfter) << c.recipe;
    }
}

// Every command that changes a machine goes through the bound-machine check: 8 blocks from the
// machine it acts; 200 blocks away, or once the machine has been removed, it changes nothing.
TEST_F(PanelReach, MachineCommandsActOnlyOnAnAttachedMachineInReach)
{
    constexpr glm::ivec3 junctionPos { 8, 4, 1 };
    constexpr glm::ivec3 extractorPos { 12, 4, 1 };
    const auto rules = [](Machine& machine) { return dynamic_cast<MBeltJunction&>(machine).getRules().size(); };
    const auto switchedOn
        = [](Machine& machine) { return size_t(dynamic_cast<MItemExtractor&>(machine).isSwitchedOn()); };
    const auto inputRules
        = [](Machine& machine) { return machine.getComponent<DataCableComponent>().getInputRules().size(); };
    struct Command {
        const char* block;
        glm::ivec3 pos;
        const char* panel;
        const char* name;
        std::vector<uint8_t> arguments;
        std::function<size_t(Machine&)> state;
    };
    const std::vector<Command> commands {
        { "main:testJunction", junctionPos, "main:BeltJunctionController", "main:BeltJunctionController:addRule",
            serialize(uint32_t { 0 }), rules },
        { "main:testExtractor", extractorPos, "main:ItemExtractorController", "main:ItemExtractorController:setSwitch",
            serialize(true), switchedOn },
        { "main:testExtractor", extractorPos, "main:ItemExtractorController", "main:RemoteDataComponent:addInputRule",
            serialize(DataCableComponent::InputRule {}), inputRules },
    };
    struct Case {
        glm::dvec3 offset;
        bool removed;
        bool acts;
    };
    const Case cases[] = {
        { { 200.0, 0.0, 0.0 }, false, false },
        { { 0.0, 8.0, 0.0 }, false, true },
        { { 0.0, 0.0, 1.0 }, true, false },
    };
    for (const Case& c : cases) {
        for (const Command& command : commands) {
            if (!world->getMachine(command.pos))
                place(command.pos, command.block, 0);
            const std::shared_ptr<Machine> machine = world->getMachine(command.pos);
            ASSERT_NE(machine, nullptr) << command.block;
            player->position = glm::dvec3(command.pos) + glm::dvec3(0.0, 0.0, 1.0);
            player->connectController(command.panel, command.pos);
            auto* const panel = dynamic_cast<Controller*>(player->getController());
            ASSERT_NE(panel, nullptr);
            ASSERT_EQ(panel->getMachine(), machine) << command.panel;
            player->position = glm::dvec3(command.pos) + c.offset;
            if (c.removed)
                place(command.pos, "main:air", 0);
            const size_t before = command.state(*machine);
            panel->dispatch(1, command.name, command.arguments.data(), command.arguments.size());
            EXPECT_EQ(command.state(*machine), before + (c.acts ? 1 : 0)) << command.name << " at " << c.offset.x;
            EXPECT_EQ(panel->getBoundMachine() != nullptr, c.acts) << command.name;
            player->disconnectController();
        }
    }
}

// A server's copy of a panel its client does not close: asked for the close on every tick, it
// closes on the sixth tick out of reach and drops the stack it held for the player in front of it.
// A client's panel and a panel still in reach are left alone, and the early state pushes of the
// machine panels are refused on the side that owns the world, as every other panel's are.
TEST_F(PanelReach, AServerClosesAPanelItsClientLeavesOpenAndDropsTheHeldStack)
{
    player->connectController("main:CrateController", cratePos);
    auto* const panel = dynamic_cast<CrateController*>(player->getController());
    ASSERT_NE(panel, nullptr);
    // Free flight: the player stays where the test puts it.
    player->noclip = true;
    player->heldStack = pebbles(12);
    for (int tick = 0; tick < 20; ++tick)
        player->update();
    EXPECT_EQ(player->getController(), panel) << "in reach the panel stays";

    player->position = glm::dvec3(cratePos) + glm::dvec3(9.0, 0.0, 0.0);
    takeCalls();
    for (uint32_t tick = 0; tick < Controller::closeGraceTicks; ++tick)
        player->update();
    ASSERT_EQ(player->getController(), panel);
    EXPECT_EQ(takeCalls().size(), size_t(Controller::closeGraceTicks));
    player->update();
    EXPECT_EQ(player->getController(), nullptr);
    EXPECT_TRUE(player->heldStack.isEmpty());
    int dropped = 0;
    world->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
        if (auto* const item = dynamic_cast<ItemEntity*>(entity.get()))
            dropped += item->stack.count;
    });
    EXPECT_EQ(dropped, 12);

    // The client's copy has no machine and never closes itself.
    clientCopy->connectController("main:CrateController", cratePos);
    for (uint32_t tick = 0; tick <= 2 * Controller::closeGraceTicks; ++tick)
        clientCopy->update();
    EXPECT_NE(clientCopy->getController(), nullptr);
}

// The state pushes of the first machine panels change nothing on the side that owns the world,
// where the panel's mirror is its own, and reach a client's mirror.
TEST_F(PanelReach, StatePushesFromAPeerAreRefusedOnTheWorldOwningSide)
{
    struct Push {
        std::function<std::unique_ptr<Controller>(Player&)> make;
        const char* name;
        std::vector<uint8_t> arguments;
        std::function<int(Controller&)> mirror;
    };
    const std::vector<Push> pushes {
        { [](Player& p) { return std::make_unique<AccumulatorController>(p); },
            "main:AccumulatorController:updateAccumulatorState", serialize(int32_t { 777 }),
            [](Controller& c) { return static_cast<AccumulatorController&>(c).energy; } },
        { [](Player& p) { return std::make_unique<BarrelController>(p); }, "main:BarrelController:updateBarrelState",
            serialize(std::string("main:water"), int32_t { 777 }),
            [](Controller& c) { return static_cast<BarrelController&>(c).fluidAmount; } },
        { [](Player& p) { return std::make_unique<GrindingBowlController>(p); },
            "main:GrindingBowlController:updateGrindingProgress", serialize(uint32_t { 777 }),
            [](Controller& c) { return int(static_cast<GrindingBowlController&>(c).progress); } },
        { [](Player& p) { return std::make_unique<ChemicalReactorController>(p); },
            "main:ChemicalReactorController:updateReactorState", serialize(int32_t { 777 }, true),
            [](Controller& c) { return static_cast<ChemicalReactorController&>(c).temperature; } },
    };
    for (const Push& push : pushes) {
        const std::unique_ptr<Controller> owning = push.make(*player);
        const std::unique_ptr<Controller> mirror = push.make(*clientCopy);
        owning->dispatch(1, push.name, push.arguments.data(), push.arguments.size());
        mirror->dispatch(1, push.name, push.arguments.data(), push.arguments.size());
        EXPECT_NE(push.mirror(*owning), 777) << push.name;
        EXPECT_EQ(push.mirror(*mirror), 777) << push.name;
    }
}

} // namespace quarrytide
