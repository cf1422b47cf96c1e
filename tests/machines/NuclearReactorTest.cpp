// The nuclear reactor with real cell items: heat flow and its rounding, overheating, the meta
// bits, plutonium, fuel from the casing's fluid input, the explosion (also after reloading), the
// slots, the verbs and the saved state with its damaged forms.

#include "machines/NuclearReactorFixture.h"

#include "items/ItemFilter.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"
#include "world/Explosion.h"

namespace quarrytide {

using namespace nuclearTest;

namespace nuclearTest {
using NuclearReactorMachine = NuclearReactorFixture;
const std::string refu = "main:refu";
const std::string plutonium = MNuclearReactor::plutoniumFluid;

// The grid is 8 by 8, and cell (x, y) belongs to slot and list index x + 8 * y, so (3, 3) is 27
// and (2, 1) is 10. The tests switch between both forms.
inline int temperatureAt(MNuclearReactor& reactor, int x, int y) { return reactor.getCellTemperature({ x, y }); }
} // namespace nuclearTest

// The reactor stays switched off here, so heat flow alone changes the temperatures.
TEST_F(NuclearReactorMachine, EmptyCellsStayAtRoomTemperatureAndAWarmCellSpreadsByOneKelvin)
{
    MNuclearReactor& reactor = placeReactor();
    reactor.update();
    EXPECT_EQ(reactor.getSlotTemperatures(), std::vector<int>(64, 300));

    // A kelvin more: the cell's small loss rounds to -1, each neighbour's small gain to +1.
    reactor.setCellTemperature({ 3, 3 }, 301);
    // A corner cell has only two neighbours inside the grid, against four for (3, 3). Together
    // they warm six cells by 1 while the two sources drop back to 300, so the grid's sum ends 4
    // higher than before the tick: rounding does not conserve heat.
    reactor.setCellTemperature({ 0, 7 }, 301);
    reactor.update();
    std::vector<int> expected(64, 300);
    for (const glm::ivec2 cell :
        { glm::ivec2(3, 2), glm::ivec2(2, 3), glm::ivec2(4, 3), glm::ivec2(3, 4), glm::ivec2(1, 7), glm::ivec2(0, 6) })
        expected[static_cast<size_t>(cell.x + 8 * cell.y)] = 301;
    EXPECT_EQ(reactor.getSlotTemperatures(), expected);

    // Outside the grid reads as 300 K and 0.1 and takes no writes.
    EXPECT_EQ(reactor.getCellTemperature({ -1, 0 }), 300);
    // Without a check of each coordinate, (0, 8) would become index 64, just past the list, and
    // (8, 0) would become index 8, which is really cell (0, 1).
    EXPECT_EQ(reactor.getCellTemperature({ 0, 8 }), 300);
    EXPECT_FLOAT_EQ(reactor.getCellHeatConductivity({ 8, 0 }), 0.1f);
    reactor.setCellTemperature({ 8, 8 }, 9999);
    reactor.heatCell({ -1, -1 }, 5);
    // Comparing the whole grid shows that neither refused write landed in some other cell.
    EXPECT_EQ(reactor.getSlotTemperatures(), expected);
}

TEST_F(NuclearReactorMachine, HeatFlowsThroughConductingCellsWhileSwitchedOff)
{
    MNuclearReactor& reactor = placeReactor();
    // Slot 27 is cell (3, 3), the one heated next. The component in a slot decides that cell's
    // conductivity, while an empty cell has 0.1.
    reactor.setStackInSlot(8 * 3 + 3, stack("main:heatSink"));
    reactor.setCellTemperature({ 3, 3 }, 1300);
    reactor.update();
    // The sink (0.5) loses 0.5 * 4 * 0.1 * -1000 = -200; a neighbour gains ceil(0.1 * 0.5 * 1000).
    EXPECT_EQ(temperatureAt(reactor, 3, 3), 1100);
    // The gain is 0.1 * 0.5 * 1000 = 50, so 300 becomes 350. Four neighbours gaining 50 each match
    // the sink's loss of 200, as no rounding is involved with these numbers.
    EXPECT_EQ(temperatureAt(reactor, 4, 3), 350);
    EXPECT_EQ(temperatureAt(reactor, 3, 2), 350);
    EXPECT_FLOAT_EQ(reactor.getCellHeatConductivity({ 3, 3 }), 0.5f);
    for (int tick = 0; tick < 200; ++tick)
        reactor.update();
    EXPECT_LT(temperatureAt(reactor, 3, 3), 400);
}

TEST_F(NuclearReactorMachine, OverheatingStartsAbove5000AndShowsTheMeltdownEveryTick)
{
    // Meta 2 is a value of the lower bits that must survive while the update sets and clears the
    // meltdown bit beside it.
    MNuclearReactor& reactor = placeReactor(2);
    ItemStack cell = stack("main:uraniumFissionCell");
    reactor.setStackInSlot(8 * 3 + 3, cell);
    // Every cell alike, so that the inner cells keep their temperature through the flow.
    setAllTemperatures(reactor, 5000);
    reactor.update();
    // One tick carries heat only between direct neighbours, so cooling at the rim cannot reach (3,
    // 3) yet. The cell is therefore judged at exactly 5000, which does not count as overheating.
    EXPECT_EQ(temperatureAt(reactor, 3, 3), 5000);
    ItemStack held = reactor.getStackInSlot(8 * 3 + 3);
    EXPECT_EQ(uraniumCell().getOverheatCount(held), 0u);
    EXPECT_EQ(metaAt(origin), 2);

    for (int tick = 1; tick <= 2; ++tick) {
        // Refilling the grid before each tick keeps the cell above the limit by one kelvin, so the
        // count must rise by exactly one per tick: 1, then 2.
        setAllTemperatures(reactor, 5001);
        reactor.update();
        // The overheat count travels with the stack, so the slot has to be read again after each
        // tick.
        held = reactor.getStackInSlot(8 * 3 + 3);
        EXPECT_EQ(uraniumCell().getOverheatCount(held), static_cast<unsigned>(tick));
        EXPECT_EQ(metaAt(origin), MNuclearReactor::meltdownBit | 2);
    }
    // Hot cells without a component trigger nothing, and the bit goes with the heat.
    reactor.setStackInSlot(8 * 3 + 3, ItemStack());
    setAllTemperatures(reactor, 6000);
    reactor.update();
    EXPECT_EQ(metaAt(origin), 2);
    EXPECT_FALSE(reactor.isExploding());
}

TEST_F(NuclearReactorMachine, AFissionCellBurnsFuelIntoEnergyAndHeatOnlyWhileSwitchedOn)
{
    MNuclearReactor& reactor = placeReactor();
    reactor.setStackInSlot(0, stack("main:uraniumFissionCell"));
    addFuel(reactor, refu, 2);
    reactor.update();
    EXPECT_EQ(reactor.getEnergy(), 0);
    // Switched off, the cell leaves both units of fuel in the store. The ticks below use them up
    // one by one.
    EXPECT_EQ(storedFluid(reactor, refu), 2);

    reactor.onDataInputVerb("TurnOn");
    EXPECT_TRUE(reactor.isSwitchedOn());
    reactor.update();
    EXPECT_EQ(reactor.fissionCount, 1);
    // One fission uses one unit of refu and yields 700, the energy value the fixture registers for
    // the uranium cell.
    EXPECT_EQ(reactor.getEnergy(), 700);
    EXPECT_EQ(storedFluid(reactor, refu), 1);
    EXPECT_GT(temperatureAt(reactor, 0, 0), 1500);
    EXPECT_EQ(metaAt(origin), MNuclearReactor::reactingBit);

    // The store fills to 10000 and no further.
    setEnergy(reactor, 9500);
    reactor.update();
    EXPECT_EQ(reactor.getEnergy(), 10000);
    // Out of fuel: no fission, no energy, and the reacting bit is gone after one tick.
    reactor.update();
    EXPECT_EQ(reactor.fissionCount, 0);
    EXPECT_EQ(reactor.getEnergy(), 10000);
    EXPECT_EQ(metaAt(origin), 0);

    reactor.onDataInputVerb("TurnOff");
    EXPECT_FALSE(reactor.isSwitchedOn());
    EXPECT_FALSE(reactor.updateComponents());
    // Capturing starts after the known verbs have run, so the one expected line can come only from
    // the unknown verb.
    CaptureStdout capture;
    reactor.onDataInputVerb("Explode");
    const std::string log = capture.finish();
    EXPECT_EQ(countOccurrences(log, "MNuclearReactor::onDataInputVerb(): received an unknown verb 'Explode'"), 1u)
        << log;
    EXPECT_FALSE(reactor.isSwitchedOn());
}

TEST_F(NuclearReactorMachine, CaptureCellsMakeAtMostTheirCountLessOneOfPlutoniumAndOnlyIntoAnEmptyStore)
{
    MNuclearReactor& reactor = placeReactor();
    reactor.setSwitch(true);
    reactor.setStackInSlot(0, stack("main:uraniumFissionCell"));
    reactor.setStackInSlot(63, stack("main:plutoniumCaptureCell"));
    // The two loops run 80 ticks, which at one unit of refu per tick need 80 units, so the fission
    // cell does not run dry in between.
    addFuel(reactor, refu, 1000);
    for (int tick = 0; tick < 40; ++tick) {
        reactor.update();
        ASSERT_EQ(reactor.captureCount, 1);
        // With a single capture cell the upper limit is 1 - 1 = 0, so plutonium must not appear in
        // any tick, even with a fission cell running.
        ASSERT_EQ(storedFluid(reactor, plutonium), 0) << tick;
    }

    // Slots 60 to 63 are the right half of the bottom row and make four capture cells, which
    // raises the limit for one tick to 3.
    for (const int slot : { 60, 61, 62 })
        reactor.setStackInSlot(slot, stack("main:plutoniumCaptureCell"));
    // The checks in the loop would also hold if no plutonium were made at all; this flag makes
    // sure that some was.
    bool produced = false;
    for (int tick = 0; tick < 40; ++tick) {
        const int before = storedFluid(reactor, plutonium);
        reactor.update();
        ASSERT_EQ(reactor.captureCount, 4);
        ASSERT_EQ(reactor.fissionCount, 1);
        const int after = storedFluid(reactor, plutonium);
        // The amount before the tick selects the rule: a store that holds plutonium must stay
        // unchanged, and an empty one may receive 0 to 3. After the first production the remaining
        // ticks therefore test only the first rule.
        if (before > 0)
            ASSERT_EQ(after, before) << tick;
        else
            ASSERT_LE(after, 3) << tick;
        produced = produced || after > 0;
    }
    EXPECT_TRUE(produced);
}

TEST_F(NuclearReactorMachine, AShortFuelSupplyEndsUpInTheStore)
{
    openLoaded();
    const glm::ivec3 casing = origin + glm::ivec3(1, 0, 0);
    // The casing stands before the reactor is placed, so the structure is complete when the
    // machine comes into being.
    world->setBlockAt(casing, "main:leadCasing", 0, true);
    world->setBlockAt(origin, "main:testFramedReactor", 0, true);
    auto& reactor = dynamic_cast<MNuclearReactor&>(*world->getMachine(origin));
    // The East face goes blank, electric input, electric output, data, then fluid input.
    holdScrewdriver();
    for (int turn = 0; turn < 4; ++turn)
        use(casing, Side::East);
    wiringTest::FluidMachine& tank = placeFluid(casing + glm::ivec3(4, 0, 0));
    tank.fluid().addFluid(refu, 3);
    layCable(line(casing + glm::ivec3(1, 0, 0), { 1, 0, 0 }, 3), "main:fluidPipe");
    // The networks form in the world's update; without it the port would not reach the tank
    // through the three pipes.
    world->update();
    addFuel(reactor, refu, 1);

    // The store holds 1 and the tank 3, so a demand for 5 fails. The attempt still moves the
    // tank's 3 units into the store, which then holds 4, and the next call for 4 succeeds from the
    // store alone.
    EXPECT_FALSE(reactor.tryConsumeFluid(refu, 5));
    EXPECT_EQ(storedFluid(reactor, refu), 4);
    EXPECT_EQ(tank.fluid().getFluidAmount(refu), 0);
    EXPECT_TRUE(reactor.tryConsumeFluid(refu, 4));
    EXPECT_EQ(storedFluid(reactor, refu), 0);

    // Without fuel anywhere the cell does nothing.
    reactor.setStackInSlot(5, stack("main:uraniumFissionCell"));
    reactor.setSwitch(true);
    EXPECT_FALSE(reactor.updateComponents());
    EXPECT_EQ(reactor.getEnergy(), 0);
}

TEST_F(NuclearReactorMachine, APlutoniumCellAtItsLimitExplodesTheReactorOnTheNextTick)
{
    MNuclearReactor& reactor = placeReactor(1);
    ItemStack cell = stack("main:plutoniumFissionCell");
    // The plutonium cell is registered with a limit of 180, so a single overheated tick takes it
    // from 179 to the limit.
    plutoniumCell().setOverheatCount(cell, 179);
    reactor.setStackInSlot(9, cell);
    world->setBlockAt(origin + glm::ivec3(0, 0, 5), "main:testStone", 0, true);
    // This stone lies 17 blocks away, just outside the radius of 16, and must remain.
    world->setBlockAt(origin + glm::ivec3(0, 0, 17), "main:testStone", 0, true);
    setAllTemperatures(reactor, 9000);
    reactor.update();
    // The first tick only marks the reactor as exploding. The blocks go in the second one.
    EXPECT_TRUE(reactor.isExploding());
    EXPECT_EQ(metaAt(origin), MNuclearReactor::meltdownBit | 1);

    // The explosion makes the world drop the machine during the machine's own update. This shared
    // pointer keeps the object alive until that call has returned; otherwise the reference could
    // dangle.
    const std::shared_ptr<Machine> keep = world->getMachine(origin);
    // The sphere around (8, 8, 5) spans -8 to 24 in x and y and -11 to 21 in z, which lies inside
    // the loaded range of -16 to 31, so nothing has to be waited for.
    reactor.update();
    // The explosion's chunks are all loaded: the block goes, and the sphere of radius 16 with it.
    EXPECT_EQ(world->getMachine(origin), nullptr);
    EXPECT_EQ(world->getBlockAt(origin)->getId(), "main:air");
    EXPECT_EQ(world->getBlockAt(origin + glm::ivec3(0, 0, 5))->getId(), "main:air");
    EXPECT_EQ(world->getBlockAt(origin + glm::ivec3(0, 0, 17))->getId(), "main:testStone");
}

TEST_F(NuclearReactorMachine, ASavedExplodingReactorExplodesAfterReloadingOnceItsChunksAreLoaded)
{
    MNuclearReactor& reactor = placeReactor();
    world->setBlockAt(origin + glm::ivec3(4, 0, 0), "main:testStone", 0, true);
    // No update follows before the world closes, so the explosion is still pending and has to come
    // back from the saved state.
    reactor.explode();
    user.reset();
    closeWorld();

    openWorld();
    ASSERT_NE(world->getMachine(origin), nullptr);
    EXPECT_TRUE(dynamic_cast<MNuclearReactor&>(*world->getMachine(origin)).isExploding());
    // The machine asks for its chunks itself; the world ticks until they are there.
    ASSERT_TRUE(waitUntil([&] {
        world->update();
        // The chunk may not be there yet, so a null block means keep waiting, not that the reactor
        // is gone.
        const Block* const block = world->getBlockAt(origin);
        return block && block->getId() == "main:air";
    }));
    EXPECT_EQ(world->getMachine(origin), nullptr);
    EXPECT_EQ(world->getBlockAt(origin + glm::ivec3(4, 0, 0))->getId(), "main:air");
}

TEST_F(NuclearReactorMachine, SlotsKeepTheCellCacheCurrent)
{
    MNuclearReactor& reactor = placeReactor();
    reactor.setSwitch(true);
    // The slots are the 64 cells at 0 to 63 and the recharge slot after them, so 65 and -1 are the
    // nearest invalid indices on either side.
    EXPECT_EQ(reactor.getNumSlots(), 65);
    EXPECT_TRUE(reactor.getStackInSlot(65).isEmpty());
    EXPECT_TRUE(reactor.getStackInSlot(-1).isEmpty());
    reactor.setStackInSlot(65, stack("main:heatSink"));
    reactor.setStackInSlot(-1, stack("main:heatSink"));

    // An extractor may take the recharge slot's item; a cell's item leaves its cell.
    reactor.setStackInSlot(MNuclearReactor::rechargeSlotIndex, ItemStack(cell(), 1));
    reactor.setStackInSlot(7, stack("main:plutoniumCaptureCell"));
    CompleteItemFilter anything;
    // Extraction finds slot 7 before the recharge slot. The component check that follows shows
    // that the emptied cell no longer counts as a capture cell.
    ItemStack first = reactor.tryExtractItem(Side::North, anything, 0);
    EXPECT_EQ(first.item, &item("main:plutoniumCaptureCell"));
    EXPECT_FALSE(reactor.updateComponents());
    EXPECT_EQ(reactor.captureCount, 0);
    EXPECT_EQ(reactor.tryExtractItem(Side::North, anything, 0).item, &cell());
    // An empty third result also shows that the heat sinks written to slots 65 and -1 were not
    // stored anywhere.
    EXPECT_TRUE(reactor.tryExtractItem(Side::North, anything, 0).isEmpty());

    // A belt's stack goes into the first free slot and then works there.
    ItemStack entering = stack("main:plutoniumCaptureCell");
    reactor.onItemStackEntering(Side::West, entering);
    EXPECT_TRUE(entering.isEmpty());
    EXPECT_TRUE(reactor.updateComponents());
    EXPECT_EQ(reactor.captureCount, 1);

    // The recharge slot is charged from the store every tick, switched on or not.
    reactor.setSwitch(false);
    setEnergy(reactor, 300);
    // The item accepts 100 of the 300 stored, which leaves 200 in the reactor.
    cell().room = 100;
    reactor.setStackInSlot(MNuclearReactor::rechargeSlotIndex, ItemStack(cell(), 1));
    reactor.update();
    EXPECT_EQ(reactor.getEnergy(), 200);
    EXPECT_EQ(cell().charge, 100);
}

TEST_F(NuclearReactorMachine, FacesAndInterfaces)
{
    MNuclearReactor& reactor = placeReactor();
    for (const Side side : Side::all) {
        EXPECT_FALSE(reactor.canConnectElectricWire(side));
        EXPECT_TRUE(reactor.canDrainEnergyFromSide(side));
        EXPECT_TRUE(reactor.canConnectFluidPipe(side));
        EXPECT_TRUE(reactor.canConnectExtractor(side));
        EXPECT_EQ(reactor.getMaxFluidToAccept(side, refu), 0);
        // The store is empty here, so this value is a limit for the pipe and says nothing about
        // the stored amount. Accepting is 0 on each face, although pipes connect there.
        EXPECT_EQ(reactor.getMaxFluidToRelease(side, plutonium), 2147483647);
    }
    EXPECT_EQ(reactor.getDataInputSide(), Side::Top);
    EXPECT_EQ(reactor.getDataOutputSide(), Side::Top);
    EXPECT_EQ(reactor.getActiveChannels(), DataLink::ChannelSet());
}

TEST_F(NuclearReactorMachine, StateRoundTripsAndRebuildsTheCells)
{
    MNuclearReactor& reactor = placeReactor();
    reactor.setSwitch(true);
    reactor.setStackInSlot(10, stack("main:plutoniumCaptureCell"));
    reactor.setCellTemperature({ 2, 1 }, 777);
    reactor.explode();
    const std::vector<uint8_t> state = machineState(reactor);

    // The copy is built directly and not placed in the world, so what it knows of the cells can
    // come only from the saved bytes.
    MNuclearReactor copy(*world, { 0, 0, 0 });
    copy.deserializeState(state.data(), state.size());
    EXPECT_EQ(machineState(copy), state);
    EXPECT_TRUE(copy.isSwitchedOn());
    EXPECT_TRUE(copy.isExploding());
    EXPECT_EQ(copy.getCellTemperature({ 2, 1 }), 777);
    EXPECT_TRUE(copy.updateComponents());
    EXPECT_EQ(copy.captureCount, 1);

    // Cut after the slots, after the switch and inside the temperatures: what follows keeps its
    // constructed value.
    MNuclearReactor cut(*world, { 0, 0, 0 });
    std::vector<uint8_t> damaged = state;
    // The last byte is the exploding flag, so removing three also cuts two bytes from the last
    // temperature. The whole list is then dropped: cell (2, 1) reads 300 although its own bytes
    // are intact.
    damaged.resize(damaged.size() - 3);
    cut.deserializeState(damaged.data(), damaged.size());
    EXPECT_TRUE(cut.isSwitchedOn());
    EXPECT_EQ(cut.getCellTemperature({ 2, 1 }), 300);
    EXPECT_FALSE(cut.isExploding());
}

TEST_F(NuclearReactorMachine, StoredCellTemperaturesAreBroughtIntoTheirRangeBeforeTheHeatMoves)
{
    MNuclearReactor& reactor = placeReactor();
    // Neighbouring cells at both ends of the int range: the heat exchange takes their difference.
    std::vector<int32_t> temperatures(MNuclearReactor::cellCount, 300);
    // INT32_MAX - INT32_MIN does not fit an int, so the values must be limited on loading, before
    // the first exchange subtracts them.
    temperatures[0] = INT32_MIN;
    temperatures[1] = INT32_MAX;
    temperatures[2] = -1;
    temperatures[3] = MNuclearReactor::maxStoredTemperature;
    // The state is written by hand in its saved order: slots, switch, temperatures, exploding
    // flag. The slot list has its full length so that it is accepted.
    std::vector<uint8_t> state = serialize(std::vector<ItemStack>(MNuclearReactor::slotCount));
    serializeInto(state, uint8_t { 0 }, temperatures, uint8_t { 0 });
    reactor.deserializeState(state.data(), state.size());
    EXPECT_EQ(reactor.getCellTemperature({ 0, 0 }), 0);
    EXPECT_EQ(reactor.getCellTemperature({ 1, 0 }), MNuclearReactor::maxStoredTemperature);
    EXPECT_EQ(reactor.getCellTemperature({ 2, 0 }), 0);
    EXPECT_EQ(reactor.getCellTemperature({ 3, 0 }), MNuclearReactor::maxStoredTemperature);
    for (int tick = 0; tick < 3; ++tick)
        reactor.update();
    for (const int temperature : reactor.getSlotTemperatures()) {
        EXPECT_GE(temperature, 0);
        EXPECT_LE(temperature, MNuclearReactor::maxStoredTemperature);
    }
}

TEST_F(NuclearReactorMachine, SavedListsOfAnotherLengthKeepTheConstructedValuesWithAWarningEach)
{
    MNuclearReactor& reactor = placeReactor();
    reactor.setStackInSlot(3, stack("main:heatSink"));
    reactor.setCellTemperature({ 0, 0 }, 500);
    std::vector<uint8_t> state = serialize(std::vector<ItemStack>(3, stack("main:plutoniumCaptureCell")));
    // Five temperatures stand where 64 are expected, and three stacks where 65 are. Both lists
    // must still be read to their end, or the exploding flag after them would come from the wrong
    // byte. The switch byte 7 counts as on, like any value but 0 would in a plain truth test.
    serializeInto(state, uint8_t { 7 }, std::vector<int32_t>(5, 9000), uint8_t { 1 });

    CaptureStdout capture;
    reactor.deserializeState(state.data(), state.size());
    const std::string log = capture.finish();
    EXPECT_EQ(countOccurrences(log, "[WARN]"), 2u) << log;
    EXPECT_EQ(reactor.getStackInSlot(3).item, &item("main:heatSink"));
    EXPECT_TRUE(reactor.getStackInSlot(0).isEmpty());
    EXPECT_EQ(reactor.getSlotTemperatures().size(), 64u);
    EXPECT_EQ(reactor.getCellTemperature({ 0, 0 }), 500);
    // The fields around the refused lists are still read.
    EXPECT_TRUE(reactor.isSwitchedOn());
    EXPECT_TRUE(reactor.isExploding());
    reactor.setSwitch(true);
    // No capture cell from the refused list may have reached the cells, and the heat sink that
    // stayed in slot 3 does no work of its own. Its conductivity of 0.5 shows that the cell data
    // still match the kept slots.
    EXPECT_FALSE(reactor.updateComponents());
    EXPECT_FLOAT_EQ(reactor.getCellHeatConductivity({ 3, 0 }), 0.5f);
}

} // namespace quarrytide
