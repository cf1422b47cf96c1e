// The chemical reactor: its temperature, heating and burn-out, the hot bit, due recipes with
// their inputs, fluid and output room, belts and extractors, and its state.

#include "machines/ChemicalReactorFixture.h"

#include "items/ItemFilter.h"
#include "support/CaptureStdout.h"
#include "support/LogLines.h"

namespace quarrytide {

using namespace reactorTest;

namespace {
using ChemicalReactor = ChemicalReactorFixture;
} // namespace

// Placed with meta 2, the reactor keeps that value through a tick at ambient, since 300 causes
// neither a change of temperature nor the hot bit.
TEST_F(ChemicalReactor, APlacedReactorIsOffAtAmbientWith36SlotsAndNoWireOrOutOfRangeSlot)
{
    MChemicalReactor& reactor = placeReactor(2);
    EXPECT_FALSE(reactor.isSwitchedOn());
    EXPECT_EQ(reactor.getTemperature(), 300);
    EXPECT_EQ(reactor.getNumSlots(), 36);
    reactor.update();
    EXPECT_EQ(meta(at), 2);
    EXPECT_EQ(reactor.getTemperature(), 300);
    for (const Side side : Side::all) {
        EXPECT_FALSE(reactor.canConnectElectricWire(side)) << side;
        EXPECT_TRUE(reactor.canConnectExtractor(side)) << side;
    }
    EXPECT_TRUE(reactor.isAllowedStackInSlot(0, pebbles(1)));

    // Panels pass client indexes: outside 0 to 35 they read empty and write nothing.
    for (const int slot : { -1, 36, 1000 }) {
        reactor.setStackInSlot(slot, pebbles(3));
        EXPECT_TRUE(reactor.getStackInSlot(slot).isEmpty()) << slot;
    }
    EXPECT_TRUE(contents(reactor).empty());
    reactor.setSwitch(true);
    EXPECT_TRUE(reactor.isSwitchedOn());
}

// The loss is a tenth of the distance from 300, rounded away from zero, so the temperature does
// not stick a few degrees off. At 315 the distance 15 gives a loss of 2 and ends at 313; at 301
// the distance 1 still gives 1. Below ambient the step is added, so 200 becomes 210.
TEST_F(ChemicalReactor, WithoutHeatingATickRelaxesTheTemperatureTowardsAmbient)
{
    MChemicalReactor& reactor = placeReactor();
    // The last two pairs are one cooling run, 2000 to 1830 to 1677, which the test of the
    // switched-off reactor builds on.
    const std::vector<std::pair<int, int>> cases { { 301, 300 }, { 299, 300 }, { 315, 313 }, { 320, 318 }, { 400, 390 },
        { 1700, 1560 }, { 200, 210 }, { 10000, 9030 }, { 2000, 1830 }, { 1830, 1677 } };
    for (const auto& [before, after] : cases) {
        tickAt(reactor, before);
        EXPECT_EQ(reactor.getTemperature(), after) << before;
    }
}

// A coil adds 20 a tick, and the loss is then taken from the heated value. One coil settles at
// 471: heated to 491 it is 191 above ambient, a tenth of that rounded up is 20, and it is back at
// 471. Eight coils add 160 and settle at 1731, because 1891 is 1591 above ambient and loses 160.
TEST_F(ChemicalReactor, CoilsHeatOnlyWhileSwitchedOnAndPoweredAndSettleAt291Plus180PerCoil)
{
    MChemicalReactor& reactor = placeReactor();
    reactor.setStackInSlot(0, stack("main:testCoil", 1));
    reactor.setStackInSlot(1, stack("main:testEnergyCell", 1));
    // The cell is charged while the reactor is still off, so zero calls mean that the switch is
    // tested before an item is asked for energy.
    supply().charge = 1000000;
    reactor.update();
    EXPECT_EQ(reactor.getTemperature(), 300);
    EXPECT_EQ(supply().calls, 0);

    reactor.setSwitch(true);
    // 300 ticks are far more than needed, as the gap to the settling point shrinks by about a
    // tenth each tick.
    for (int tick = 0; tick < 300; ++tick)
        reactor.update();
    EXPECT_EQ(reactor.getTemperature(), 471);
    EXPECT_EQ(meta(at), MChemicalReactor::hotMetaBit);

    reactor.setStackInSlot(0, stack("main:testCoil", 8));
    for (int tick = 0; tick < 300; ++tick)
        reactor.update();
    EXPECT_EQ(reactor.getTemperature(), 1731);

    // Without energy the coils add nothing and the reactor cools.
    supply().charge = 0;
    reactor.update();
    // 1731 is 1431 above ambient, and a tenth of that rounded up is 144.
    EXPECT_EQ(reactor.getTemperature(), 1731 - 144);
}

// Rising from ambient, 53 coils settle at 291 + 180 * 53 = 9831, while 54 would reach 10011, so 54
// is the smallest number that passes 10000. Both reactors run in one world and draw on the same
// supply item's charge, which is set high enough to last.
TEST_F(ChemicalReactor, FiftyFourCoilsBurnTheReactorOutAtTheFirstTickEndingAbove10000)
{
    MChemicalReactor& cool = placeReactor(0, { 12, 4, 1 });
    cool.setStackInSlot(0, stack("main:testCoil", 53));
    cool.setStackInSlot(1, stack("main:testEnergyCell", 1));
    cool.setSwitch(true);
    MChemicalReactor& reactor = placeReactor(1);
    reactor.setStackInSlot(0, stack("main:testCoil", 54));
    reactor.setStackInSlot(1, stack("main:testEnergyCell", 1));
    // Something the reactor could spill: no item entities are expected afterwards, so its contents
    // are lost when it burns out.
    reactor.setStackInSlot(5, stack("main:steelIngot", 4));
    reactor.setSwitch(true);
    supply().charge = 1 << 30;

    // The world drops the machine at the burn-out. This pointer keeps the object alive, so that
    // reactor can still be read afterwards.
    const std::shared_ptr<Machine> kept = world->getMachine(at);
    int last = 0;
    for (int tick = 0; tick < 1000 && world->getMachine(at); ++tick) {
        // Taken before the tick, so after the loop it holds the temperature the last tick started
        // from. That value at or below 10000 and the final one above it show that the burn-out
        // came at the first crossing.
        last = reactor.getTemperature();
        world->update();
    }
    ASSERT_EQ(world->getMachine(at), nullptr);
    // The loop above ends at the burn-out. These ticks let the 53 coils settle, and they would
    // also reveal a second sound.
    for (int tick = 0; tick < 300; ++tick)
        world->update();
    EXPECT_LT(last, 10001);
    EXPECT_GE(reactor.getTemperature(), 10001);
    EXPECT_EQ(world->getBlockAt(at)->getId(), "main:burntChemicalReactor");
    // The reactor was placed with meta 1 and had become hot; neither bit is carried over to the
    // burnt block.
    EXPECT_EQ(meta(at), 0);
    EXPECT_EQ(sounds(), (std::vector<std::string> { "chemicalReactorOverheated at 4 4 1" }));
    EXPECT_TRUE(beltWorld().itemEntities().empty());

    // 53 coils settle below the limit.
    EXPECT_EQ(cool.getTemperature(), 291 + 180 * 53);
    EXPECT_NE(world->getMachine({ 12, 4, 1 }), nullptr);
}

// The bit follows the temperature at the end of the tick: 468 loses 17 and ends hot at 451, while
// 467 also loses 17 and ends at 450, which is not hot. Of the placed 0xF1 the low 1 stays and the
// upper four bits go; with the hot bit, 4, that makes 5.
TEST_F(ChemicalReactor, TheHotBitFollows451AndTheOtherHighBitsAreCleared)
{
    MChemicalReactor& reactor = placeReactor(0xF1);
    tickAt(reactor, 468);
    EXPECT_EQ(reactor.getTemperature(), 451);
    EXPECT_EQ(meta(at), 5);
    tickAt(reactor, 467);
    EXPECT_EQ(reactor.getTemperature(), 450);
    EXPECT_EQ(meta(at), 1);
}

TEST_F(ChemicalReactor, DrainEnergyUsesTheBufferFirstAndAsksItemsOnlyForTheShortfall)
{
    MChemicalReactor& reactor = placeReactor();
    reactor.returnEnergy(5);
    EXPECT_EQ(reactor.drainEnergy(3), 3);
    EXPECT_EQ(reactor.getEnergy(), 2);
    EXPECT_EQ(supply().calls, 0);

    reactor.setStackInSlot(7, stack("main:testEnergyCell", 1));
    supply().charge = 6;
    // The 2 left in the buffer and the cell's whole charge of 6 make 8. A request that cannot be
    // met in full gets what there is instead of nothing.
    EXPECT_EQ(reactor.drainEnergy(10), 8);
    EXPECT_EQ(supply().charge, 0);
    EXPECT_EQ(reactor.getEnergy(), 0);
}

TEST_F(ChemicalReactor, SwitchedOffAt2000ItStillMakesADue1700RecipeButNotATickLater)
{
    MChemicalReactor& reactor = placeReactor();
    // This recipe is tried on each 30th tick of the reactor, so 29 ticks pass before the inputs go
    // in and the hot tick is the 30th.
    for (int tick = 1; tick < 30; ++tick)
        reactor.update();
    reactor.setStackInSlot(0, stack("main:ironDust", 2));
    reactor.setStackInSlot(1, stack("main:coal", 6));
    tickAt(reactor, 2000);
    EXPECT_EQ(reactor.getTemperature(), 1830);
    // One dust and three coal became two ingots. Both input slots still hold a rest, so the lowest
    // empty slot is 2.
    EXPECT_EQ(
        contents(reactor), (std::vector<std::string> { "0 main:ironDust 1", "1 main:coal 3", "2 main:steelIngot 2" }));
    reactor.update();
    EXPECT_EQ(reactor.getTemperature(), 1677);
    EXPECT_LT(reactor.getTemperature(), MChemicalReactor::recipies[1].minTemperature);
}

// The tick count that times the recipes is not restored. The saved reactor has run 7 ticks, yet
// the loaded one makes its first dye at its own 15th tick and not at its 8th, and its steel at its
// 120th.
TEST_F(ChemicalReactor, AfterLoadingRecipesAreFirstTriedAtTheirIntervalsTick)
{
    MChemicalReactor& saved = placeReactor();
    saved.setStackInSlot(0, stack("main:ironIngot", 1));
    saved.setStackInSlot(1, stack("main:coal", 3));
    saved.setStackInSlot(2, stack("main:greenDye", 1));
    saved.setStackInSlot(3, stack("main:whiteDye", 1));
    for (int tick = 0; tick < 7; ++tick)
        saved.update();
    const std::vector<uint8_t> state = machineState(saved);

    MChemicalReactor& loaded = placeReactor(0, { 12, 4, 1 });
    loaded.deserializeState(state.data(), state.size());
    const std::vector<std::string> before = contents(loaded);
    for (int tick = 1; tick < 15; ++tick)
        tickAt(loaded, 2000);
    EXPECT_EQ(contents(loaded), before);
    tickAt(loaded, 2000);
    // The two used-up dyes freed slots 2 and 3, and the lime dye took the lower one.
    EXPECT_EQ(
        contents(loaded), (std::vector<std::string> { "0 main:ironIngot 1", "1 main:coal 3", "2 main:limeDye 2" }));

    for (int tick = 16; tick < 120; ++tick)
        tickAt(loaded, 2000);
    EXPECT_EQ(loaded.getStackInSlot(0).count, 1);
    tickAt(loaded, 2000);
    EXPECT_EQ(contents(loaded), (std::vector<std::string> { "0 main:steelIngot 1", "2 main:limeDye 2" }));
}

TEST_F(ChemicalReactor, RecipesDueInOneTickRunInTableOrderOnWhatTheRowsBeforeLeft)
{
    // Rows 1 and 2: three steel ingots; with only three coal row 2 lacks coal.
    for (const int coal : { 6, 3 }) {
        // The coal count also sets the position, x 10 or x 7, so each round has a reactor of its
        // own whose ticks start from zero.
        MChemicalReactor& reactor = placeReactor(0, { 4 + coal, 4, 1 });
        for (int tick = 1; tick < 120; ++tick)
            reactor.update();
        reactor.setStackInSlot(3, stack("main:ironDust", 1));
        reactor.setStackInSlot(4, stack("main:coal", coal));
        reactor.setStackInSlot(5, stack("main:ironIngot", 1));
        tickAt(reactor, 2000);
        // The ingot's row comes first and turns three coal into one steel ingot. With six coal the
        // dust's row then adds two more; with three it finds no coal and its dust stays.
        const std::vector<std::string> made = coal == 6
            ? std::vector<std::string> { "0 main:steelIngot 3" }
            : std::vector<std::string> { "0 main:steelIngot 1", "3 main:ironDust 1" };
        EXPECT_EQ(contents(reactor), made) << coal;
    }

    // Rows 11 and 12 chain: two lime dye, then one of them and the black dye make two green.
    MChemicalReactor& mixer = placeReactor();
    mixer.setStackInSlot(0, stack("main:greenDye", 1));
    mixer.setStackInSlot(1, stack("main:whiteDye", 1));
    mixer.setStackInSlot(2, stack("main:blackDye", 1));
    for (int tick = 1; tick <= 15; ++tick)
        tickAt(mixer, 420);
    // When the green dye is put away, the slots of the white and the black dye, 1 and 2, are both
    // free, and it takes the lower.
    EXPECT_EQ(contents(mixer), (std::vector<std::string> { "0 main:limeDye 1", "1 main:greenDye 2" }));
}

// One run needs 1000 ml: all 600 from the capsule in slot 3 and 400 from the one in slot 7, which
// keeps 200. The reactor's own fluid buffer ends at 0, because no more is drawn than the run uses.
TEST_F(ChemicalReactor, FluidComesFromTheLowestCapsulesFirstAndOnlyWhatTheRecipeNeeds)
{
    MChemicalReactor& reactor = placeReactor();
    // Fluid and amount belong to the capsule items, so the second half can change them without
    // touching the slots.
    capsuleLow().fluid = capsuleHigh().fluid = "main:water";
    capsuleLow().amount = capsuleHigh().amount = 600;
    reactor.setStackInSlot(3, stack("main:testCapsuleLow", 1));
    reactor.setStackInSlot(7, stack("main:testCapsuleHigh", 1));
    reactor.setStackInSlot(9, stack("main:ironDust", 2));
    for (int tick = 1; tick <= 30; ++tick)
        tickAt(reactor, 900);
    EXPECT_EQ(capsuleLow().amount, 0);
    EXPECT_EQ(capsuleHigh().amount, 200);
    EXPECT_EQ(reactor.getBufferedFluid("main:water"), 0);
    // The second dust is the input for the second half, so that there the water is the one thing
    // lacking.
    EXPECT_EQ(reactor.getStackInSlot(9).count, 1);
    EXPECT_EQ(reactor.getStackInSlot(0).item, &item("main:blackDye"));
    EXPECT_EQ(reactor.getStackInSlot(0).count, 4);

    // 200 ml are not enough for another run, and another fluid does not count.
    capsuleLow().fluid = "main:oil";
    capsuleLow().amount = 5000;
    for (int tick = 1; tick <= 30; ++tick)
        tickAt(reactor, 900);
    EXPECT_EQ(reactor.getStackInSlot(9).count, 1);
    EXPECT_EQ(capsuleLow().amount, 5000);
}

TEST_F(ChemicalReactor, FullSlotsWithoutRoomForTheOutputRunNothingAndTheOutputMergesFirst)
{
    MChemicalReactor& reactor = placeReactor();
    for (int slot = 0; slot < 36; ++slot)
        reactor.setStackInSlot(slot, pebbles(256));
    reactor.setStackInSlot(10, stack("main:greenDye", 1));
    reactor.setStackInSlot(20, stack("main:whiteDye", 1));
    reactor.setStackInSlot(30, stack("main:limeDye", 255));
    // Room is judged before the inputs are taken out. Two lime dye are due and slot 30 can take
    // one more up to 256, so nothing runs, although the inputs would have freed slots 10 and 20.
    for (int tick = 1; tick <= 15; ++tick)
        tickAt(reactor, 420);
    EXPECT_EQ(reactor.getStackInSlot(10).count, 1);
    EXPECT_EQ(reactor.getStackInSlot(20).count, 1);

    // One empty slot is room. The inputs go first, so the lime dye that does not fit on slot 30
    // lands in the input's freed slot 10, the lowest empty one.
    reactor.setStackInSlot(35, ItemStack());
    for (int tick = 1; tick <= 15; ++tick)
        tickAt(reactor, 420);
    EXPECT_EQ(reactor.getStackInSlot(30).count, 256);
    EXPECT_EQ(reactor.getStackInSlot(10).item, &item("main:limeDye"));
    EXPECT_EQ(reactor.getStackInSlot(10).count, 1);
    EXPECT_TRUE(reactor.getStackInSlot(20).isEmpty());
    // The empty slot made the run possible but is not used, since slot 10 is lower.
    EXPECT_TRUE(reactor.getStackInSlot(35).isEmpty());
}

TEST_F(ChemicalReactor, BeltsMergeStacksInAndExtractorsTakeOneItemOfTheFirstMatchingSlot)
{
    MChemicalReactor& reactor = placeReactor();
    reactor.setStackInSlot(2, pebbles(10));
    ItemStack arriving = pebbles(5);
    // Slots 0 and 1 are empty, yet the pebbles join those in slot 2: a matching stack goes before
    // a lower empty slot. The caller's stack is reduced in place and holds whatever did not fit.
    reactor.onItemStackEntering(Side::West, arriving);
    EXPECT_TRUE(arriving.isEmpty());
    EXPECT_EQ(reactor.getStackInSlot(2).count, 15);

    for (int slot = 0; slot < 36; ++slot)
        reactor.setStackInSlot(slot, stack("main:coal", 256));
    ItemStack refused = pebbles(7);
    reactor.onItemStackEntering(Side::Top, refused);
    EXPECT_EQ(refused.count, 7);
    EXPECT_EQ(refused.item, &pebble());

    // An extracted supply item stops feeding the coils at once.
    reactor.setStackInSlot(0, stack("main:testEnergyCell", 1));
    reactor.setStackInSlot(1, stack("main:testCoil", 1));
    // The charge remains available after the extraction, so a reactor that still counted the cell
    // as its supply would heat up or call it.
    supply().charge = 1000;
    CompleteItemFilter all;
    const ItemStack taken = reactor.tryExtractItem(Side::North, all, 3);
    EXPECT_EQ(taken.item, &supply());
    EXPECT_EQ(taken.count, 1);
    EXPECT_TRUE(reactor.getStackInSlot(0).isEmpty());
    reactor.setSwitch(true);
    reactor.update();
    EXPECT_EQ(reactor.getTemperature(), 300);
    EXPECT_EQ(supply().calls, 0);
    EmptyItemFilter none;
    EXPECT_TRUE(reactor.tryExtractItem(Side::North, none, 0).isEmpty());
}

// The state is written as slots, switch, temperature, energy and fluids. It is read in that order,
// and values beyond the end of the data keep what the constructor gave them.
TEST_F(ChemicalReactor, TheStateKeepsSlotsSwitchHeatEnergyAndFluidAndLoadsWhatIsPresent)
{
    MChemicalReactor& reactor = placeReactor();
    reactor.setStackInSlot(0, stack("main:testCoil", 2));
    capsuleLow().fluid = "main:water";
    capsuleLow().amount = 1300;
    reactor.setStackInSlot(1, stack("main:testCapsuleLow", 1));
    reactor.setStackInSlot(2, stack("main:ironDust", 1));
    for (int tick = 1; tick <= 30; ++tick)
        tickAt(reactor, 900);
    ASSERT_EQ(reactor.getBufferedFluid("main:water"), 0);
    reactor.setStackInSlot(1, ItemStack());
    reactor.setSwitch(true);
    reactor.returnEnergy(40);
    // heatUp adds to the temperature, so passing the difference gives exactly 1000. It comes after
    // the ticks, which would change the value again.
    reactor.heatUp(1000 - reactor.getTemperature());
    std::vector<uint8_t> state = machineState(reactor);
    // The buffer holds an entry for water at 0; give it 250 ml to see it travel.
    const std::vector<uint8_t> zeroWater { 1, 0, 0, 0, 'm', 'a', 'i', 'n', ':', 'w', 'a', 't', 'e', 'r', 0, 0, 0, 0,
        0 };
    // The 19 bytes are four for the number of entries, ten for the name, one for its closing zero
    // and four for the amount.
    ASSERT_TRUE(std::equal(zeroWater.begin(), zeroWater.end(), state.end() - 19));
    // The amount is stored with its lowest byte first, so 250 fits into this one byte.
    state[state.size() - 4] = 250;

    MChemicalReactor& loaded = placeReactor(0, { 12, 4, 1 });
    loaded.deserializeState(state.data(), state.size());
    EXPECT_TRUE(loaded.isSwitchedOn());
    EXPECT_EQ(loaded.getTemperature(), 1000);
    EXPECT_EQ(loaded.getEnergy(), 40);
    EXPECT_EQ(loaded.getBufferedFluid("main:water"), 250);
    EXPECT_EQ(contents(loaded), contents(reactor));
    // The loaded coils are seen: they drain the buffer and heat.
    loaded.update();
    // Two coils use one energy each and add 40. At 1040 the reactor is 740 above ambient and loses
    // 74, which leaves 966.
    EXPECT_EQ(loaded.getEnergy(), 38);
    EXPECT_EQ(loaded.getTemperature(), 1000 + 40 - 74);

    // Cut after the temperature: the energy and the fluid keep their constructed values.
    const size_t slotBytes = state.size() - 1 - 4 - 4 - 19;
    MChemicalReactor& cut = placeReactor(0, { 12, 8, 1 });
    cut.deserializeState(state.data(), slotBytes + 1 + 4 + 2);
    EXPECT_TRUE(cut.isSwitchedOn());
    EXPECT_EQ(cut.getTemperature(), 1000);
    EXPECT_EQ(cut.getEnergy(), 0);
    EXPECT_EQ(contents(cut), contents(reactor));
}

TEST_F(ChemicalReactor, StoredValuesOutsideTheirRangesAreBroughtIntoThemBeforeATick)
{
    struct Case {
        int32_t temperature, energy, water;
        int32_t readTemperature, readEnergy, readWater;
    };
    const Case cases[] = {
        { INT32_MIN, INT32_MIN, INT32_MIN, 0, 0, 0 },
        { -1, -1, -1, 0, 0, 0 },
        // Damage never burns a reactor out.
        { INT32_MAX, INT32_MAX, INT32_MAX, MChemicalReactor::burnOutTemperature - 1, INT32_MAX, INT32_MAX },
    };
    MChemicalReactor& reactor = placeReactor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temperature);
        std::vector<uint8_t> state;
        // The list has the expected 36 slots, so it is accepted, and they are empty, so no item
        // can add energy to the values under test.
        serializeInto(state, std::vector<ItemStack>(36), false, c.temperature, c.energy,
            std::unordered_map<std::string, int32_t> { { "main:water", c.water } });
        reactor.deserializeState(state.data(), state.size());
        EXPECT_EQ(reactor.getTemperature(), c.readTemperature);
        EXPECT_EQ(reactor.getEnergy(), c.readEnergy);
        EXPECT_EQ(reactor.getBufferedFluid("main:water"), c.readWater);
        // The capped temperature has to survive this tick: one below the burn-out limit and
        // switched off, the reactor can only cool.
        reactor.update();
        EXPECT_FALSE(reactor.isDetached());
        // A switched-off tick spends no energy, so the full buffer gives 1, and the one raised to
        // 0 gives 0 instead of a negative amount.
        EXPECT_EQ(reactor.drainEnergy(1), std::min(c.readEnergy, 1));
    }
}

// The list of 35 is read to its end even though it is not used; otherwise the switch stored behind
// it could not be found.
TEST_F(ChemicalReactor, ASlotListOfAnotherLengthKeepsTheConstructedSlotsWithOneWarning)
{
    std::vector<uint8_t> shortList;
    serializeInto(shortList, std::vector<ItemStack>(35, pebbles(1)), true);
    MChemicalReactor& reactor = placeReactor();
    CaptureStdout capture;
    reactor.deserializeState(shortList.data(), shortList.size());
    // Pending log lines must reach stdout before the capture ends, or the warning would be missing
    // from the text.
    Log::flush();
    const std::string log = capture.finish();
    EXPECT_EQ(countOccurrences(log, "[WARN]"), 1u) << log;
    EXPECT_NE(log.find("MChemicalReactor at 4 4 1"), std::string::npos) << log;
    EXPECT_TRUE(contents(reactor).empty());
    EXPECT_TRUE(reactor.isSwitchedOn());
}

} // namespace quarrytide
