// The mining rig: its digging order, drilling energy and progress, lifting mined items into its
// slots, pipe and lasers from its slots, the drill-head entity and its saved state.

#include <limits>
#include <memory>
#include <set>
#include <tuple>

#include "entities/MiningRigEntity.h"
#include "items/ItemFilter.h"
#include "machines/EnergyMachineFixture.h"
#include "machines/MMiningRig.h"
#include "support/KindsOnce.h"

namespace quarrytide {

using namespace energyTest;

namespace {

// Runs a mining rig tick by tick in a loaded world and compares its drill position, energy,
// progress, queue and slots with figures worked out by hand. In one tick the rig can take steel
// and a laser from its slots, lift what waits in the queue, drill the current block, and lift what
// that block dropped. Most tests place the rig first, then set energy or load a hand-built state,
// and then call update. Loading replaces the slots but not the energy, so stacks go in after a
// load while energy may be set before it.
constexpr const char* rigKind = "main:testMiningRig";

// Adds the rig and two very hard blocks to the energy machine fixture, with helpers that write the
// rig's saved fields directly, so a test can start deep in the shaft or without pipe instead of
// digging its way there.
class MiningRigTest : public EnergyMachineFixture {
protected:
    MiningRigTest()
    {
        // The fixture is built anew for every test but the registries outlive it, so a static
        // initializer runs the registration once per process.
        static const bool registered = [] {
            kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MMiningRig>>(rigKind));
            kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>("main:testHardRock", 10.0f));
            // This hardness is beyond the largest 32-bit int, about 2.1e9, so the rig has to limit
            // it when it turns it into work.
            kindsOnce::registerBlockOnce(std::make_unique<PlainBlock>("main:testBedrock", 1e10f));
            // Shown as the chemical reactor's tests show them, which register the ingot too.
            kindsOnce::registerTestItemOnce("main:steelIngot", "Steel Ingot");
            kindsOnce::registerTestItemOnce("main:laser", "Laser");
            return true;
        }();
        (void)registered;
    }

    // Opens the world as well as placing the rig, so it must come before any use of the world in a
    // test. The orientation is stored as the block's meta. The world owns the rig that is
    // returned.
    MMiningRig& placeRig(uint8_t orientation = 0)
    {
        openLoaded();
        return placeMachine<MMiningRig>(at, rigKind, orientation);
    }

    // Adds the difference to the present energy, so repeated calls set the level and do not add
    // up.
    static void setEnergy(MMiningRig& rig, int32_t energy)
    {
        ElectricComponent& electric = rig.getComponent<ElectricComponent>();
        electric.addEnergy(energy - electric.getEnergy());
    }
    static int32_t energyOf(MMiningRig& rig) { return rig.getComponent<ElectricComponent>().getEnergy(); }

    // A saved state with these fields after 30 empty slots, an empty queue and zero stats.
    static std::vector<uint8_t> stateWith(glm::ivec3 drillCell, int32_t pipe, int32_t lasers, int32_t progress = 0)
    {
        // The list must have exactly slotCount entries, or the rig would ignore it and keep the
        // slots it has.
        const std::vector<ItemStack> slots(MMiningRig::slotCount);
        const std::vector<ItemStack> queue;
        // The stats, depth and then blocks mined, are serialized on their own and stored as a byte
        // list, so they take a four-byte length and eight bytes at the end of the state.
        const std::vector<uint8_t> stats = serialize(int32_t { 0 }, int32_t { 0 });
        return serialize(slots, drillCell, queue, pipe, lasers, progress, stats);
    }

    static void load(MMiningRig& rig, const std::vector<uint8_t>& state)
    {
        rig.deserializeState(state.data(), state.size());
    }

    std::string nameAt(glm::ivec3 pos) { return world->getBlockAt(pos)->getId(); }

    // The drill position in the rig's structure axes for orientation 0.
    static glm::ivec3 relative(MMiningRig& rig) { return rig.getDrillPos() - at; }
};

} // namespace

// Shows the path over two whole layers: rows alternate in direction, and each new layer starts
// below the cell where the last one ended, so the drill never jumps.
TEST_F(MiningRigTest, DigsRowsBackAndForthAndTheNextLayerBackwards)
{
    MMiningRig& rig = placeRig();
    // Plenty for 50 ticks, so no tick is lost waiting for energy and tick i digs the i-th cell.
    setEnergy(rig, 1000000);
    std::vector<glm::ivec3> visited;
    for (int i = 0; i < 50; ++i) {
        // Read before the update, because the update digs this cell and moves the drill on.
        visited.push_back(relative(rig));
        rig.update();
    }
    const std::vector<glm::ivec3> firstRows { { 1, 1, -1 }, { 2, 1, -1 }, { 3, 1, -1 }, { 4, 1, -1 }, { 5, 1, -1 },
        { 5, 2, -1 }, { 4, 2, -1 }, { 3, 2, -1 }, { 2, 2, -1 }, { 1, 2, -1 }, { 1, 3, -1 } };
    EXPECT_EQ(std::vector<glm::ivec3>(visited.begin(), visited.begin() + 11), firstRows);
    EXPECT_EQ(visited[24], glm::ivec3(5, 5, -1));
    const std::vector<glm::ivec3> secondLayer { { 5, 5, -2 }, { 4, 5, -2 }, { 3, 5, -2 }, { 2, 5, -2 }, { 1, 5, -2 },
        { 1, 4, -2 }, { 2, 4, -2 } };
    // The second layer retraces the first in reverse, from (5, 5) back to (1, 1).
    EXPECT_EQ(std::vector<glm::ivec3>(visited.begin() + 25, visited.begin() + 32), secondLayer);
    EXPECT_EQ(visited[49], glm::ivec3(1, 1, -2));
    for (int layer = 0; layer < 2; ++layer) {
        // The spot checks above leave gaps. 25 different columns in 25 ticks prove that a layer
        // misses none and repeats none.
        std::set<std::tuple<int, int>> cells;
        for (int i = 0; i < 25; ++i) {
            const glm::ivec3 cell = visited[static_cast<size_t>(layer * 25 + i)];
            cells.insert({ cell.x, cell.y });
        }
        EXPECT_EQ(cells.size(), 25u) << layer;
    }
    // The stored cell starts again at (0, 0) in each layer, while the position does the turning
    // back: at tick 25 the position was (5, 5, -2) for cell (0, 0, -1).
    EXPECT_EQ(rig.getDrillCell(), glm::ivec3(0, 0, -2));
    // Going down one layer uses one pipe, and the drill has gone down twice.
    EXPECT_EQ(rig.getPipe(), MMiningRig::initialPipe - 2);
    EXPECT_EQ(rig.getStats().blocksMined, 50);
    // Layers 0 and -1 are dug. The drill already stands at layer -2, but nothing there has been
    // mined.
    EXPECT_EQ(rig.getStats().depth, 1);
}

TEST_F(MiningRigTest, TheShaftAndTheDrillAreaTurnWithTheOrientation)
{
    MMiningRig& rig = placeRig(2);
    // Orientation 2: right is -x, into is -y.
    EXPECT_EQ(rig.getDrillPos(), at + glm::ivec3(-1, -1, -1));
    // The upper bounds are exclusive: columns 1 to 5 become -5 to -1 when turned, so the box ends
    // at 0.
    EXPECT_EQ(rig.getDrillAreaBB(), (BoundingBox<int> { at + glm::ivec3(-5, -5, 4), at + glm::ivec3(0, 0, 5) }));
    // No tick runs between the turn and the check, so the area has to follow the block's current
    // meta and not a value kept from placing.
    world->setBlockMeta(at, 0, false);
    EXPECT_EQ(rig.getDrillAreaBB(), (BoundingBox<int> { at + glm::ivec3(1, 1, 4), at + glm::ivec3(6, 6, 5) }));
}

TEST_F(MiningRigTest, AHardBlockTakesThreeDrillingTicksAndTheirEnergy)
{
    MMiningRig& rig = placeRig();
    const glm::ivec3 first = rig.getDrillPos();
    world->setBlockAt(first, "main:testHardRock", 0, true);
    // One laser costs 6 J a tick and adds 4 progress, so 17 J pays for two ticks and leaves 5 J.
    setEnergy(rig, 17);
    for (int i = 0; i < 3; ++i)
        rig.update();
    // The third tick finds 5 J of the 6 it needs and takes nothing.
    EXPECT_EQ(nameAt(first), "main:testHardRock");
    EXPECT_EQ(energyOf(rig), 5);
    EXPECT_EQ(rig.getProgress(), 8);

    setEnergy(rig, 6);
    rig.update();
    EXPECT_EQ(nameAt(first), "main:air");
    EXPECT_EQ(energyOf(rig), 0);
    // 12 of 10: the excess carries over to the next block.
    EXPECT_EQ(rig.getProgress(), 2);
    EXPECT_EQ(rig.getStats().blocksMined, 1);
}

TEST_F(MiningRigTest, ABlockHarderThanAnyIntIsTheLargestWorkAndProgressDoesNotOverflow)
{
    MMiningRig& rig = placeRig();
    constexpr int32_t largest = std::numeric_limits<int32_t>::max();
    // Full lasers add 64 * 4 = 256 a tick. Starting 300 below the largest int, the first tick ends
    // 44 short of it and the second would overflow without a limit.
    load(rig, stateWith({ 0, 0, 0 }, 5, MMiningRig::maxLasers, largest - 300));
    const glm::ivec3 first = rig.getDrillPos();
    world->setBlockAt(first, "main:testBedrock", 0, true);
    setEnergy(rig, 10000);
    rig.update();
    EXPECT_EQ(rig.getProgress(), largest - 44);
    EXPECT_EQ(nameAt(first), "main:testBedrock");
    // 256 more would pass the largest int: the progress stops there, which is the block's work.
    rig.update();
    EXPECT_EQ(nameAt(first), "main:air");
    // Progress and work were both the largest int, so nothing is left to carry over.
    EXPECT_EQ(rig.getProgress(), 0);
    EXPECT_EQ(rig.getStats().blocksMined, 1);
}

TEST_F(MiningRigTest, StoredProgressAndCountBelowZeroReadAsZeroAndTheCountStopsAtTheLargestInt)
{
    // The first two values go into the saved state, the next two are expected right after loading,
    // and the last after one more block.
    struct Case {
        int32_t progress, blocksMined;
        int32_t readProgress, readBlocksMined, minedAfterTick;
    };
    constexpr int32_t largest = std::numeric_limits<int32_t>::max();
    const Case cases[] = {
        { std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(), 0, 0, 1 },
        { -1, -1, 0, 0, 1 },
        { 0, largest, 0, largest, largest },
    };
    MMiningRig& rig = placeRig();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        const std::vector<uint8_t> state
            = serialize(std::vector<ItemStack>(MMiningRig::slotCount), glm::ivec3(0), std::vector<ItemStack>(),
                int32_t { 5 }, int32_t { 1 }, c.progress, serialize(int32_t { 0 }, c.blocksMined));
        // The same rig is used for each case. Loading puts the drill back on the first cell and
        // replaces the progress and count of the case before.
        load(rig, state);
        EXPECT_EQ(rig.getProgress(), c.readProgress);
        EXPECT_EQ(rig.getStats().blocksMined, c.readBlocksMined);
        // The first cell is air: one paid tick breaks it.
        setEnergy(rig, 1000);
        rig.update();
        EXPECT_EQ(rig.getStats().blocksMined, c.minedAfterTick);
    }
}

TEST_F(MiningRigTest, AirBreaksOneATickAndDrawsEnergyEveryFourthTick)
{
    MMiningRig& rig = placeRig();
    setEnergy(rig, 12);
    std::vector<int32_t> energies;
    for (int i = 0; i < 9; ++i) {
        rig.update();
        energies.push_back(energyOf(rig));
    }
    // Air takes 1 progress and a paid drilling gives 4, so the progress runs 3, 2, 1, 0 over four
    // ticks and the next payment falls on the fifth. 12 J buys two such rounds.
    EXPECT_EQ(energies, (std::vector<int32_t> { 6, 6, 6, 6, 0, 0, 0, 0, 0 }));
    // The ninth tick lacks the energy for the next drilling.
    EXPECT_EQ(rig.getStats().blocksMined, 8);
    EXPECT_EQ(rig.getProgress(), 0);
}

// The cost is 50 J plus 1 J for every five whole layers of depth: layer -9 gives 50 + 1 and layer
// -100 gives 50 + 20.
TEST_F(MiningRigTest, LiftingCostsMoreEveryFiveLayersDown)
{
    const struct {
        int32_t layer;
        int32_t cost;
    } cases[] = { { 0, 50 }, { -4, 50 }, { -5, 51 }, { -9, 51 }, { -100, 70 } };
    for (const auto& entry : cases)
        EXPECT_EQ(MMiningRig::liftEnergyAt(entry.layer), entry.cost) << entry.layer;

    MMiningRig& rig = placeRig();
    load(rig, stateWith({ 0, 0, -5 }, 10, 1));
    world->setBlockAt(rig.getDrillPos(), "main:testTwoStacks", 0, true);
    // 6 J for the drilling and 51 J for each of the four items the block drops. A single tick digs
    // the block and lifts them all.
    setEnergy(rig, 6 + 4 * 51);
    rig.update();
    EXPECT_EQ(energyOf(rig), 0);
    EXPECT_TRUE(rig.getMineQueue().empty());
    EXPECT_EQ(rig.getStackInSlot(0).count, 4);
}

TEST_F(MiningRigTest, AQueuedItemThatDoesNotFitIsRefundedAndPausesDrilling)
{
    MMiningRig& rig = placeRig();
    // Every slot but the last holds one coal, so pebbles have no place to go except the last slot,
    // which has room for two.
    for (int slot = 0; slot < MMiningRig::slotCount - 1; ++slot)
        rig.setStackInSlot(slot, ItemStack(item("main:testCoal"), 1));
    const int room = 2;
    rig.setStackInSlot(MMiningRig::slotCount - 1,
        ItemStack(localWorldTest::pebble(), localWorldTest::pebble().getMaxStackSize() - room));
    const glm::ivec3 first = rig.getDrillPos();
    world->setBlockAt(first, "main:testTwoStacks", 0, true);
    setEnergy(rig, 1000);

    rig.update();
    // Three and one pebble became four single items; two went in at 50 J each.
    EXPECT_EQ(nameAt(first), "main:air");
    EXPECT_EQ(rig.getMineQueue().size(), 2u);
    // The third item found no room, so its 50 J is back and only two lifts stay paid.
    EXPECT_EQ(energyOf(rig), 1000 - 6 - 2 * 50);
    EXPECT_EQ(rig.getStackInSlot(MMiningRig::slotCount - 1).count, localWorldTest::pebble().getMaxStackSize());

    // While the queue waits, nothing is drilled and nothing is paid.
    rig.update();
    rig.update();
    EXPECT_EQ(rig.getStats().blocksMined, 1);
    EXPECT_EQ(energyOf(rig), 1000 - 6 - 2 * 50);
    // The drill moved on when the block broke, before its items were lifted, so it is already at
    // the next cell while the queue waits.
    EXPECT_EQ(rig.getDrillCell(), glm::ivec3(1, 0, 0));

    // Freeing one slot is enough. The next tick first empties the queue into it and then digs the
    // next block, which is why the count reaches 2.
    rig.setStackInSlot(3, ItemStack());
    rig.update();
    EXPECT_TRUE(rig.getMineQueue().empty());
    EXPECT_EQ(rig.getStackInSlot(3).count, 2);
    EXPECT_EQ(rig.getStats().blocksMined, 2);
}

TEST_F(MiningRigTest, LiftingStopsAtTheFirstItemTheEnergyDoesNotPayFor)
{
    MMiningRig& rig = placeRig();
    world->setBlockAt(rig.getDrillPos(), "main:testTwoStacks", 0, true);
    // Enough for the drilling and one item. The second item is 1 J short.
    setEnergy(rig, 6 + 50 + 49);
    rig.update();
    // A failed payment leaves the remaining items queued, and the 49 J is kept for a later tick.
    EXPECT_EQ(rig.getMineQueue().size(), 3u);
    EXPECT_EQ(rig.getStackInSlot(0).count, 1);
    EXPECT_EQ(energyOf(rig), 49);
}

TEST_F(MiningRigTest, TakesSteelOnlyWithoutPipeAndWaitsAtTheLayersLastCell)
{
    MMiningRig& rig = placeRig();
    setEnergy(rig, 1000);
    // Starts one cell before the end of the layer with no pipe, so the first tick still digs and
    // moves to (4, 4), the last cell.
    load(rig, stateWith({ 3, 4, 0 }, 0, 1));
    rig.update();
    EXPECT_EQ(rig.getDrillCell(), glm::ivec3(4, 4, 0));
    rig.update();
    rig.update();
    // No pipe for the layer below: the last cell waits.
    EXPECT_EQ(rig.getDrillCell(), glm::ivec3(4, 4, 0));
    EXPECT_EQ(rig.getStats().blocksMined, 1);

    // Two ingots, to show that the rig takes one at a time.
    rig.setStackInSlot(4, ItemStack("main:steelIngot", 2));
    rig.update();
    EXPECT_EQ(rig.getStackInSlot(4).count, 1);
    EXPECT_EQ(rig.getDrillCell(), glm::ivec3(0, 0, -1));
    // The ingot became pipe and the step down to layer -1 used one piece, all within the same
    // tick.
    EXPECT_EQ(rig.getPipe(), MMiningRig::pipePerSteelIngot - 1);
    // Now that the rig has pipe, another tick must leave the second ingot alone.
    rig.update();
    EXPECT_EQ(rig.getStackInSlot(4).count, 1);
    EXPECT_EQ(rig.getPipe(), MMiningRig::pipePerSteelIngot - 1);
}

TEST_F(MiningRigTest, TakesOneLaserATickUpToSixtyFour)
{
    MMiningRig& rig = placeRig();
    rig.setStackInSlot(7, ItemStack("main:laser", 2));
    rig.update();
    // The rig starts with one laser and took one of the two in the slot.
    EXPECT_EQ(rig.getLasers(), 2);
    EXPECT_EQ(rig.getStackInSlot(7).count, 1);

    load(rig, stateWith({ 0, 0, 0 }, 5, 63));
    // This must follow the load, which emptied the slots. The first tick fills the last laser
    // place, from 63 to 64, and the second takes nothing, leaving two of three.
    rig.setStackInSlot(7, ItemStack("main:laser", 3));
    rig.update();
    rig.update();
    EXPECT_EQ(rig.getLasers(), 64);
    EXPECT_EQ(rig.getStackInSlot(7).count, 2);
}

TEST_F(MiningRigTest, SpawnsItsDrillHeadOnceAtItsPosition)
{
    MMiningRig& rig = placeRig();
    // Placing the rig does not create the entity. The first update does.
    EXPECT_EQ(rig.getEntity(), nullptr);
    rig.update();
    const std::shared_ptr<MiningRigEntity> head = rig.getEntity();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->machinePosition, at);
    rig.update();
    EXPECT_EQ(rig.getEntity(), head);
    // The world's record of created entities holds this one id, so the second update did not spawn
    // another head that the rig then dropped.
    EXPECT_EQ(static_cast<localWorldTest::ServerLikeWorld&>(*world).created, std::vector<uint64_t> { head->getId() });
}

TEST_F(MiningRigTest, BeltsFillTheSlotsAndExtractorsTakeOneMatchingItem)
{
    MMiningRig& rig = placeRig();
    ItemStack arriving("main:steelIngot", 5);
    rig.onItemStackEntering(Side::West, arriving);
    // The caller's stack is emptied in place, which tells a belt that all five items were taken.
    EXPECT_TRUE(arriving.isEmpty());
    rig.setStackInSlot(2, ItemStack("main:laser", 2));
    ItemFilterByStack lasersOnly({ ItemStack("main:laser", 1) });
    const ItemStack taken = rig.tryExtractItem(Side::Top, lasersOnly, 7);
    ASSERT_FALSE(taken.isEmpty());
    EXPECT_EQ(taken.item->getId(), "main:laser");
    // One item leaves per call, although the slot held two that matched.
    EXPECT_EQ(taken.count, 1);
    EXPECT_EQ(rig.getStackInSlot(2).count, 1);
    EmptyItemFilter nothing;
    EXPECT_TRUE(rig.tryExtractItem(Side::Top, nothing, 0).isEmpty());
    EXPECT_TRUE(rig.canConnectExtractor(Side::Bottom));
    EXPECT_TRUE(rig.canConnectElectricWire(Side::North));
    EXPECT_FALSE(rig.canDrainEnergyFromSide(Side::North));
    EXPECT_TRUE(rig.getStackInSlot(-1).isEmpty());
    EXPECT_TRUE(rig.getStackInSlot(MMiningRig::slotCount).isEmpty());
    // Writes outside the list must be ignored. The sum below would show a laser that slipped into
    // a real slot.
    rig.setStackInSlot(MMiningRig::slotCount, ItemStack("main:laser", 1));
    rig.setStackInSlot(-1, ItemStack("main:laser", 1));
    int items = 0;
    for (int slot = 0; slot < MMiningRig::slotCount; ++slot)
        items += rig.getStackInSlot(slot).count;
    // Five ingots from the belt and the one laser left after the extraction.
    EXPECT_EQ(items, 5 + 1);
}

TEST_F(MiningRigTest, StateKeepsEveryFieldAndRefusesCellsAndLaserCountsOutOfRange)
{
    MMiningRig& rig = placeRig();
    world->setBlockAt(rig.getDrillPos(), "main:testTwoStacks", 0, true);
    rig.setStackInSlot(0, ItemStack("main:laser", 1));
    // Two lasers drill for 12 J; one item is lifted.
    setEnergy(rig, 12 + 50);
    rig.update();
    ASSERT_EQ(rig.getMineQueue().size(), 3u);
    const std::vector<uint8_t> state = machineState(rig);

    // This rig is built directly and never placed in the world, so what it holds after the load
    // comes from the saved state or its constructor.
    MMiningRig copy(*world, { 0, 0, 0 });
    load(copy, state);
    // Saving the copy again compares every stored field at once. The checks below name the ones
    // most likely to be lost.
    EXPECT_EQ(machineState(copy), state);
    EXPECT_EQ(copy.getLasers(), 2);
    EXPECT_EQ(copy.getDrillCell(), glm::ivec3(1, 0, 0));
    EXPECT_EQ(copy.getMineQueue().size(), 3u);
    EXPECT_EQ(copy.getStats().blocksMined, 1);

    // Each refused value keeps the constructed one; the fields after it are still read.
    const struct {
        // The first three fields are saved and the last three expected after loading. Cell columns
        // run from 0 to 4, layers from 0 down to -maxShaftDepth inclusive, and lasers from 0 to
        // 64. The smallest int is listed because negating it would overflow.
        glm::ivec3 cell;
        int32_t pipe;
        int32_t lasers;
        glm::ivec3 keptCell;
        int32_t keptPipe;
        int32_t keptLasers;
    } cases[] = {
        { { 4, 4, -7 }, 3, 64, { 4, 4, -7 }, 3, 64 },
        { { 5, 0, -1 }, 3, 0, { 0, 0, 0 }, 3, 0 },
        { { 0, -1, -1 }, 3, 2, { 0, 0, 0 }, 3, 2 },
        { { 2, 2, 1 }, 3, 2, { 0, 0, 0 }, 3, 2 },
        { { 2, 2, -MMiningRig::maxShaftDepth }, 3, 2, { 2, 2, -MMiningRig::maxShaftDepth }, 3, 2 },
        { { 2, 2, -MMiningRig::maxShaftDepth - 1 }, 3, 2, { 0, 0, 0 }, 3, 2 },
        { { 2, 2, std::numeric_limits<int32_t>::min() }, 3, 2, { 0, 0, 0 }, 3, 2 },
        { { 2, 2, -1 }, -1, 65, { 2, 2, -1 }, MMiningRig::initialPipe, MMiningRig::initialLasers },
        { { 2, 2, -1 }, 3, -1, { 2, 2, -1 }, 3, MMiningRig::initialLasers },
    };
    for (const auto& entry : cases) {
        // A new rig for each case, so a refused field shows the constructed value and not one left
        // by the case before.
        MMiningRig loaded(*world, { 0, 0, 0 });
        load(loaded, stateWith(entry.cell, entry.pipe, entry.lasers, 9));
        EXPECT_EQ(loaded.getDrillCell(), entry.keptCell) << entry.cell.x << " " << entry.cell.y;
        EXPECT_EQ(loaded.getPipe(), entry.keptPipe);
        EXPECT_EQ(loaded.getLasers(), entry.keptLasers);
        // Progress comes after the cell, pipe and lasers, so reading 9 proves that a refused field
        // did not stop the decoding.
        EXPECT_EQ(loaded.getProgress(), 9);
    }
}

TEST_F(MiningRigTest, AShortOrDamagedStateKeepsWhatDidNotDecode)
{
    MMiningRig& rig = placeRig();
    // Ends after progress: the stats stay.
    load(rig, stateWith({ 0, 0, -3 }, 3, 2, 0));
    rig.update();
    const MMiningRig::Stats before = rig.getStats();
    std::vector<uint8_t> state = stateWith({ 1, 1, -4 }, 4, 3, 5);
    // Cuts the whole stats entry: four bytes of length and two four-byte numbers.
    state.resize(state.size() - 12);
    load(rig, state);
    EXPECT_EQ(rig.getProgress(), 5);
    EXPECT_EQ(rig.getStats().depth, before.depth);
    EXPECT_EQ(rig.getStats().blocksMined, before.blocksMined);

    // A slot list of another length keeps the slots but the fields after it are read.
    rig.setStackInSlot(0, ItemStack("main:laser", 1));
    // One stack short of the 30 slots.
    const std::vector<ItemStack> shortList(29);
    const std::vector<ItemStack> queue;
    const std::vector<uint8_t> stats = serialize(int32_t { 7 }, int32_t { 8 });
    const std::vector<uint8_t> shortSlots
        = serialize(shortList, glm::ivec3(2, 3, -1), queue, int32_t { 1 }, int32_t { 1 }, int32_t { 0 }, stats);
    load(rig, shortSlots);
    // Checked without a tick in between, since an update would move this laser from the slot into
    // the rig.
    EXPECT_EQ(rig.getStackInSlot(0).count, 1);
    EXPECT_EQ(rig.getDrillCell(), glm::ivec3(2, 3, -1));
    EXPECT_EQ(rig.getStats().blocksMined, 8);
}

} // namespace quarrytide
