/*
 * Hands stacks and energy to a block placer or an item deployer standing in one fixed cell of a
 * local test world, then checks what each machine took, spent and did. The helpers place the
 * machine and charge it, and a test then calls onItemStackEntering or updateAll. Stacks go in by
 * reference, so the count left afterwards shows how much was taken. The events in hooks are shared
 * state, which the deployer helper clears after placing so that a test sees just its own.
 */
#include "machines/LogisticsWorldFixture.h"

#include "support/CaptureStdout.h"
#include "support/DebugLines.h"
#include "support/LogLines.h"

namespace quarrytide {

using namespace logisticsTest;

namespace {
constexpr glm::ivec3 actorPos { 6, 6, 1 };
// North of the placer.
constexpr glm::ivec3 placedPos { 6, 7, 1 };

class BlockPlacer : public LogisticsWorldFixture {
protected:
    MBlockPlacer& placer(int32_t energy)
    {
        MBlockPlacer& placed
            = placeMachine<MBlockPlacer>(actorPos, "main:testPlacer", static_cast<uint8_t>(Side::North.value));
        electric(placed).addEnergy(energy);
        return placed;
    }
    // Takes the whole meta byte, not just a side, because the deployer also keeps bits above the
    // output side that tests set.
    MItemDeployer& deployer(int32_t energy, uint8_t meta = static_cast<uint8_t>(Side::East.value))
    {
        MItemDeployer& placed = placeMachine<MItemDeployer>(actorPos, "main:testDeployer", meta);
        electric(placed).addEnergy(energy);
        // Only what the deployer does from here on.
        hooks.events.clear();
        return placed;
    }
    std::string blockAt(glm::ivec3 pos) { return world->getBlockAt(pos)->getId(); }
    ItemStack blocksOf(const std::string& name, int count)
    {
        return blockRegistry.getBlockByName(name)->toItemStack(count);
    }
};
} // namespace

TEST_F(BlockPlacer, PlacesOneBlockOfADeliveryAndOnlyThenPays)
{
    MBlockPlacer& machine = placer(100);
    EXPECT_EQ(machine.getSideFacing2D(), Side::South);
    EXPECT_FALSE(machine.isUsingItemDirectly());

    // Pebbles arrive through the belt manager, the refusing block directly. Both leave the stack,
    // the target cell and the 100 joules as they were, since payment follows a successful
    // placement.
    ItemStack items = pebbles(3);
    manager().tryInsertInto(actorPos, Side::West, items);
    EXPECT_EQ(items.count, 3);
    ItemStack refused = blocksOf("main:testRefusing", 2);
    machine.onItemStackEntering(Side::West, refused);
    EXPECT_EQ(refused.count, 2);
    EXPECT_EQ(blockAt(placedPos), "main:air");
    EXPECT_EQ(electric(machine).getEnergy(), 100);

    // One block leaves the stack of 5 and one price of 10 joules is paid, 100 to 90, however many
    // blocks were delivered.
    ItemStack stones = stoneBlocks(5);
    machine.onItemStackEntering(Side::West, stones);
    EXPECT_EQ(stones.count, 4);
    EXPECT_EQ(blockAt(placedPos), "main:testStone");
    EXPECT_EQ(electric(machine).getEnergy(), 90);
    EXPECT_EQ(sounds(), (std::vector<std::string> { "construct at 6 7 1" }));

    // The target is taken now: a block that cannot be replaced costs nothing.
    machine.onItemStackEntering(Side::West, stones);
    EXPECT_EQ(stones.count, 4);
    EXPECT_EQ(electric(machine).getEnergy(), 90);
}

TEST_F(BlockPlacer, WithoutEnergyOrWithAMetaThatNamesNoSideItPlacesNothing)
{
    MBlockPlacer& machine = placer(9);
    ItemStack stones = stoneBlocks(2);
    machine.onItemStackEntering(Side::West, stones);
    EXPECT_EQ(stones.count, 2);
    EXPECT_EQ(electric(machine).getEnergy(), 9);

    // 9 + 100 = 109 joules is plenty, so only the meta without a side can stop the second
    // delivery.
    electric(machine).addEnergy(100);
    world->setBlockMeta(actorPos, 6, false);
    EXPECT_FALSE(machine.getPlacingSide());
    machine.onItemStackEntering(Side::West, stones);
    EXPECT_EQ(stones.count, 2);
    EXPECT_EQ(electric(machine).getEnergy(), 109);
    EXPECT_EQ(blockAt(placedPos), "main:air");
}

TEST_F(BlockPlacer, DeployerSpendsTenJoulesOnEveryUseAndPassesTheRestOn)
{
    const ScopedDebugLines debugLines;
    MItemDeployer& machine = deployer(9);
    ItemStack item = pebbles(1);
    machine.onItemStackEntering(Side::West, item);
    EXPECT_EQ(item.count, 1);
    EXPECT_TRUE(hooks.events.empty());

    // Brings the energy to exactly 10, the price of one use.
    electric(machine).addEnergy(1);
    CaptureStdout capture;
    machine.onItemStackEntering(Side::West, item);
    // Must come before the capture ends, so that pending log lines are in the captured text.
    Log::flush();
    const std::string log = capture.finish();
    EXPECT_EQ(electric(machine).getEnergy(), 0);
    // Output East, bit 5 clear: the cell to the South, clicked on its North face.
    EXPECT_EQ(hooks.events, (std::vector<std::string> { "use 6 5 1 3" }));
    EXPECT_NE(log.find("[DEBUG] usingSide=South\n"), std::string::npos) << log;
    // The stack is empty because the pebble went on to the East belt, where it lies at position 0.
    EXPECT_TRUE(item.isEmpty());
    EXPECT_EQ(positions(beltOf(machine, Side::East)), (std::vector<int32_t> { 0 }));
    EXPECT_TRUE(machine.isUsingItemDirectly());
    EXPECT_EQ(machine.getSideFacing2D(), Side::North);
}

TEST_F(BlockPlacer, DeployerSidesAndMeta)
{
    // Bit 5 (32) turns the using side round: meta 1 gives South, 1 | 32 gives North.
    const std::vector<std::pair<uint8_t, Side>> cases { { 1, Side::South }, { 1 | 32, Side::North }, { 0, Side::South },
        { 2, Side::West }, { 3 | 32, Side::East } };
    for (const auto& [meta, side] : cases)
        EXPECT_EQ(MItemDeployer::getUsingSide(meta), side) << static_cast<int>(meta);

    // Bits 4 and 5 stay; bits 2-3 follow the output belt's clock.
    MItemDeployer& machine = deployer(0, static_cast<uint8_t>(Side::South.value | 16 | 32 | 12));
    EXPECT_EQ(machine.getInputSide(), Side::North);
    // The low two bits of 6 are 2, which shifted to bits 2-3 give 8 in place of the 12 set at
    // placing.
    beltOf(machine, Side::South).time = 6;
    machine.updateAll();
    EXPECT_EQ(meta(actorPos), Side::South.value | 16 | 32 | 8);
    std::vector<std::shared_ptr<Belt>> branches;
    // Asked from its output side the deployer lists nothing; from the input side opposite, it
    // lists the output belt itself.
    machine.getBeltsBranchingFrom(Side::South, branches);
    EXPECT_TRUE(branches.empty());
    machine.getBeltsBranchingFrom(Side::North, branches);
    ASSERT_EQ(branches.size(), 1u);
    EXPECT_EQ(branches[0].get(), &beltOf(machine, Side::South));
}

} // namespace quarrytide
