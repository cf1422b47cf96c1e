// Nothing a machine holds goes with its block. In a real single-player world with the game's
// catalogue, every machine kind is filled with all it can hold (every slot, the block breaker's
// buffer of drops, the mining rig's queue of lifted items and its lasers) and broken by a player,
// an explosion, a block breaker and a plain replacement of the block; the items that come out are
// counted kind by kind. Then on the shipped server program, alice digs a quartz clock whose slot
// holds a battery, and both come out where her client sees them.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/LaunchedProgram.h"
#include "blocks/Block.h"
#include "blocks/IMachineBlock.h"
#include "entities/ItemEntity.h"
#include "items/BlockItem.h"
#include "items/FuelRuleRegistry.h"
#include "items/IInventory.h"
#include "items/Item.h"
#include "items/MaceratorRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"
#include "machines/MBlockBreaker.h"
#include "machines/MMiningRig.h"
#include "machines/MQuartzClock.h"
#include "machines/belts/Belt.h"
#include "machines/components/ElectricComponent.h"
#include "net/RemoteClients.h"
#include "net/ServerProgram.h"
#include "storage/Serialization.h"
#include "support/HangGuard.h"
#include "support/KindsOnce.h"
#include "support/LookAt.h"
#include "support/TempDir.h"
#include "support/TestPool.h"
#include "support/TimedLatch.h"
#include "world/Chunk.h"
#include "world/ChunkHandle.h"
#include "world/Explosion.h"
#include "world/SinglePlayerWorld.h"
#include "worldgen/WorldTypeRegistry.h"

namespace quarrytide {

namespace {
// Items counted by what they are: a block item by its block, any other by its kind.
using Tally = std::map<std::string, int64_t>;

std::string describe(ItemStack& stack)
{
    if (auto* const blockItem = dynamic_cast<BlockItem*>(stack.item))
        return "block " + blockItem->getBlockInStack(stack)->getId();
    return stack.item->getId();
}

void add(Tally& tally, ItemStack stack)
{
    if (!stack.isEmpty())
        tally[describe(stack)] += stack.count;
}

void registerGameKinds()
{
    static const bool registered = [] {
        remoteClients::registerCatalogue();
        fuelRuleRegistry.registerAllRules();
        smeltingRuleRegistry.registerAllRules();
        maceratorRuleRegistry.registerAllRules();
        kindsOnce::registerWorldComponentsOnce();
        worldTypeRegistry.registerAllWorldTypes();
        return true;
    }();
    (void)registered;
}

// Full stacks of every item kind, in the order of their descriptions.
std::vector<ItemStack> fullStacksOfEveryKind()
{
    std::vector<ItemStack> stacks;
    itemRegistry.getAllStacks(stacks);
    for (ItemStack& stack : stacks)
        stack.count = stack.item->getMaxStackSize();
    std::sort(stacks.begin(), stacks.end(), [](ItemStack& a, ItemStack& b) { return describe(a) < describe(b); });
    return stacks;
}

// The breakers: each takes the world and the machine's cell.
enum class Breaker { Player, Explosion, BlockBreaker, Replacement };

struct Case {
    Breaker breaker;
    const char* label;
    // Whether the block's own item comes out beside the contents.
    bool yieldsBlock;
};

const Case breakers[] = {
    { Breaker::Player, "a player", true },
    { Breaker::Explosion, "an explosion", false },
    { Breaker::BlockBreaker, "a block breaker", true },
    { Breaker::Replacement, "a replacement of the block", false },
};

class MachineContents : public ::testing::Test {
protected:
    // High above the flat ground, inside one chunk with the breaker beside it and the blast.
    static constexpr glm::ivec3 cell { 4, 4, 20 };
    static constexpr glm::ivec3 breakerCell { 3, 4, 20 };

    void SetUp() override
    {
        registerGameKinds();
        candidates = fullStacksOfEveryKind();
        startTestPool();
        test::createFlatServerWorld(path);
        world = std::make_unique<SinglePlayerWorld>(path.string());
        ASSERT_EQ(world->getFatalError(), "");
        chunk.emplace(world->requestChunk(cell & ~15, nullptr, 0.0f));
        ASSERT_TRUE(waitUntil([&] { return (*chunk)->isReady(); }));
    }

    void TearDown() override
    {
        chunk.reset();
        world->setClosing();
        world->close();
        world.reset();
        EXPECT_TRUE(waitForTestPool());
    }

    // Puts the kind at the cell and fills its machine with all it can hold: each slot a full
    // stack of the first kind it takes (any kind where it takes none, as the machine's own output
    // would be), then the buffers of the kinds that have them. What was put in.
    Tally placeFilled(Block& kind)
    {
        world->setBlockAt(cell, kind.getId(), 0, true);
        const std::shared_ptr<Machine> machine = world->getMachine(cell);
        EXPECT_NE(machine, nullptr) << kind.getId();
        Tally held;
        if (auto* const inventory = dynamic_cast<IInventory*>(machine.get())) {
            for (int slot = 0; slot < inventory->getNumSlots(); ++slot) {
                auto allowed = std::find_if(candidates.begin(), candidates.end(),
                    [&](ItemStack& stack) { return inventory->isAllowedStackInSlot(slot, stack); });
                inventory->setStackInSlot(slot, allowed == candidates.end() ? candidates.front() : *allowed);
            }
            for (int slot = 0; slot < inventory->getNumSlots(); ++slot)
                add(held, inventory->getStackInSlot(slot));
        }
        fillBuffers(*machine, held);
        return held;
    }

    // The breaker's drops waiting for its belt and the rig's mined items waiting to be lifted,
    // with the lasers it took in, as a saved world holds them.
    void fillBuffers(Machine& machine, Tally& held)
    {
        if (auto* const breaker = dynamic_cast<MBlockBreaker*>(&machine)) {
            const std::vector<ItemStack> drops { ItemStack("main:dirt", 3), ItemStack("main:coal", 7) };
            std::vector<uint8_t> state;
            serializeInto(state, drops);
            breaker->deserializeState(state.data(), state.size());
            for (const ItemStack& drop : drops)
                add(held, drop);
        }
        if (auto* const rig = dynamic_cast<MMiningRig*>(&machine)) {
            std::vector<ItemStack> slots;
            for (int slot = 0; slot < rig->getNumSlots(); ++slot)
                slots.push_back(rig->getStackInSlot(slot));
            std::vector<ItemStack> queue;
            for (int item = 0; item < 40; ++item)
                queue.emplace_back(item % 2 == 0 ? "main:coal" : "main:dirt", 1);
            const int32_t lasers = 6;
            std::vector<uint8_t> state;
            serializeInto(state, slots, glm::ivec3(0), queue, MMiningRig::initialPipe, lasers, int32_t { 0 },
                std::vector<uint8_t>(8, 0));
            rig->deserializeState(state.data(), state.size());
            EXPECT_EQ(rig->getMineQueue().size(), queue.size());
            EXPECT_EQ(rig->getLasers(), lasers);
            for (const ItemStack& item : queue)
                add(held, item);
            // The lasers beyond the one every rig starts with.
            held["main:laser"] += lasers - MMiningRig::initialLasers;
        }
    }

    void breakBy(Breaker breaker)
    {
        switch (breaker) {
        case Breaker::Player:
            world->breakBlock(cell, true);
            return;
        case Breaker::Explosion: {
            // Strength grows from nothing at the centre to the power at the rim: one cell away
            // in a blast of radius 2, half the power, past every machine's hardness.
            Explosion blast(*world, cell + glm::ivec3(1, 0, 0), 1000.0, 2);
            ASSERT_TRUE(waitUntil([&] { return blast.isReady(); }));
            blast.explode();
            return;
        }
        case Breaker::BlockBreaker: {
            // Facing West it breaks the cell East of it and sends the drops West. Once it has
            // broken the machine, it is itself removed: what it took and holds comes out then.
            world->setBlockAt(breakerCell, "main:blockBreaker", static_cast<uint8_t>(Side::West.value), true);
            auto& machine = dynamic_cast<MBlockBreaker&>(*world->getMachine(breakerCell));
            machine.getComponent<ElectricComponent>().addEnergy(MBlockBreaker::energyPerBreak);
            machine.updateAll();
            EXPECT_EQ(world->getBlockAt(cell)->getId(), "main:air");
            world->setBlockAt(breakerCell, 0, 0, true);
            return;
        }
        case Breaker::Replacement:
            world->setBlockAt(cell, 0, 0, true);
            return;
        }
    }

    // Every item lying in the world, taken away as it is counted.
    Tally collectDropped()
    {
        Tally dropped;
        std::vector<uint64_t> ids;
        world->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
            if (auto* const item = dynamic_cast<ItemEntity*>(entity.get())) {
                add(dropped, item->stack);
                ids.push_back(entity->getId());
            }
        });
        for (const uint64_t id : ids)
            world->despawnEntity(id);
        return dropped;
    }

    TempDir dir;
    std::filesystem::path path = dir / "world.quarrytide";
    std::unique_ptr<SinglePlayerWorld> world;
    std::optional<ChunkHandle> chunk;
    std::vector<ItemStack> candidates;
};
} // namespace

TEST_F(MachineContents, EveryMachineKindGivesBackAllItHoldsWhateverBreaksIt)
{
    std::vector<Block*> kinds;
    blockRegistry.forEachBlock([&](Block& kind) {
        if (dynamic_cast<IMachineBlock*>(&kind))
            kinds.push_back(&kind);
    });
    std::set<std::string> holdingNothing;
    for (Block* kind : kinds) {
        for (const Case& test : breakers) {
            SCOPED_TRACE(kind->getId() + " broken by " + test.label);
            Tally expected = placeFilled(*kind);
            if (expected.empty())
                holdingNothing.insert(kind->getId());
            if (test.yieldsBlock)
                add(expected, kind->toItemStack(1));
            breakBy(test.breaker);
            EXPECT_EQ(world->getBlockAt(cell)->getId(), "main:air");
            EXPECT_EQ(world->getMachine(cell), nullptr);
            EXPECT_EQ(collectDropped(), expected);
        }
    }
    // A kind that holds items anywhere but its slots needs a filler above; these hold none.
    EXPECT_EQ(holdingNothing,
        (std::set<std::string> { "main:beltJunction", "main:beltMotor", "main:blockPlacer", "main:dynamo",
            "main:electricLamp", "main:fluidDispenser", "main:incinerator", "main:indicatorLights", "main:itemDeployer",
            "main:itemExtractor", "main:logicBox", "main:pump", "main:solarPanel" }));
    EXPECT_EQ(world->getFatalError(), "");
}

TEST(MachineContentsOverAServer, AliceDigsAQuartzClockAndItsBatteryComesOutWithIt)
{
    using remoteClients::tickUntil;
    registerGameKinds();
    // On the ground beside the origin, where a player without a record starts.
    const glm::ivec3 clockPos { 2, 1, 0 };
    TempDir dir;
    const std::filesystem::path worldFile = dir / "server/world.quarrytide";
    test::createFlatServerWorld(worldFile);
    {
        startTestPool();
        SinglePlayerWorld world(worldFile.string());
        ASSERT_EQ(world.getFatalError(), "");
        const ChunkHandle chunk = world.requestChunk(clockPos & ~15, nullptr, 0.0f);
        ASSERT_TRUE(waitUntil([&] { return chunk->isReady(); }));
        world.setBlockAt(clockPos, "main:quartzClock", 0, true);
        auto& clock = dynamic_cast<MQuartzClock&>(*world.getMachine(clockPos));
        clock.setStackInSlot(0, ItemStack("main:battery", 1));
        ASSERT_EQ(clock.getStackInSlot(0).count, 1);
        world.setClosing();
        world.close();
        ASSERT_TRUE(waitForTestPool());
    }
    std::string address;
    const std::unique_ptr<LaunchedProgram> server = test::startServerWithAlice(dir, address);
    ASSERT_FALSE(address.empty());

    TempDir clientDir;
    const remoteClients::WorkingDirectory inClientDir(clientDir.path());
    PasswordAuthenticator password("alice", "alicepass");
    remoteClients::Client client(remoteClients::logIn(address, password));
    Player& alice = client.player();
    ASSERT_TRUE(tickUntil({ &client }, [&] {
        const Block* block = client.world->findBlockAt(clockPos);
        return remoteClients::standsOnGround(alice) && block && block->getId() == "main:quartzClock";
    })) << "alice on the ground beside the clock of the world file";

    alice.sendChat("/giveme main:steelPickaxe");
    ASSERT_TRUE(tickUntil({ &client }, [&] { return !alice.getStackInSlot(0).isEmpty(); }));
    alice.onSetHUD(1);
    lookAt(alice, glm::dvec3(clockPos) + 0.5);
    alice.controlFlags |= Player::ControlFlag::dig;
    ASSERT_TRUE(tickUntil({ &client }, [&] { return client.world->findBlockAt(clockPos)->getId() == "main:air"; }))
        << "the clock dug away";
    alice.controlFlags &= ~uint32_t(Player::ControlFlag::dig);

    // Both lie where the clock stood, or are in her slots already once she has picked them up.
    const auto owned = [&](const std::string& what) {
        int64_t count = 0;
        client.world->forEachEntity([&](const std::shared_ptr<Entity>& entity) {
            auto* const dropped = dynamic_cast<ItemEntity*>(entity.get());
            if (dropped && !dropped->stack.isEmpty() && describe(dropped->stack) == what)
                count += dropped->stack.count;
        });
        for (int slot = 0; slot < Player::numSlots; ++slot) {
            ItemStack stack = alice.getStackInSlot(slot);
            if (!stack.isEmpty() && describe(stack) == what)
                count += stack.count;
        }
        return count;
    };
    EXPECT_TRUE(
        tickUntil({ &client }, [&] { return owned("main:battery") == 1 && owned("block main:quartzClock") == 1; }))
        << "battery " << owned("main:battery") << ", clock " << owned("block main:quartzClock");
    EXPECT_EQ(client.world->getFatalError(), "");
    client.leave();
}

} // namespace quarrytide
