// The stone and iron pots' heating, smelting speed and cooling, a full output, and the grinding
// bowl's grinds; the state entries of both.

#include "machines/EnergyMachineFixture.h"

namespace quarrytide {

using namespace energyTest;

namespace {
using PotTest = EnergyMachineFixture;
using GrindingBowlTest = EnergyMachineFixture;

// Updates until the condition holds, and answers how many updates that took (at most limit).
template <typename Condition> int updatesUntil(Machine& machine, Condition condition, int limit = 100000)
{
    int updates = 0;
    // The condition is tested before each update, so one that already holds gives 0. A result
    // equal to the limit can mean that it never held, and a condition that is always false simply
    // runs limit updates.
    while (!condition() && updates < limit) {
        machine.update();
        ++updates;
    }
    return updates;
}
} // namespace

TEST_F(PotTest, HeatSmeltingSpeedAndCoolingOfBothKinds)
{
    // What one kind of pot is expected to do: the temperature it settles at, the updates from cold
    // to 1000, the updates for one item at the steady heat, and the updates from the steady heat
    // to below 1000 without fuel.
    struct Case {
        const char* kind;
        uint32_t steady;
        int ticksToWork, ticksPerItem, ticksToCool;
    };
    const Case cases[] = {
        { "main:stonePot", 3021, 119, 600, 371 },
        { "main:ironPot", 3960, 29, 300, 141 },
    };
    openLoaded();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto& pot = placeMachine<MPot>(at, c.kind);
        EXPECT_EQ(pot.isIron(), std::string(c.kind) == "main:ironPot");
        pot.setStackInSlot(MPot::fuelSlot, ItemStack(item("main:testCoal"), 64));
        EXPECT_EQ(updatesUntil(pot, [&] { return pot.getTemperature() >= 1000; }), c.ticksToWork);
        // The 4 is there in both readings with fuel and gone once the pot is cool and without
        // fuel. The low part grows with the heat, from 1 on reaching 1000 to 3 at the steady
        // temperature.
        EXPECT_EQ(*world->getBlockMeta(at), 4 + 1);
        // This condition never holds, so all 3000 updates run and the temperature has time to
        // settle before it is compared exactly.
        updatesUntil(
            pot, [] { return false; }, 3000);
        EXPECT_EQ(pot.getTemperature(), c.steady);
        EXPECT_EQ(*world->getBlockMeta(at), 4 + 3);

        // The ore goes in only at the steady heat, so that the count measures the smelting speed
        // alone and not the heating up. Of two ores one stays behind, which gives the pot
        // something to work on while it cools.
        pot.setStackInSlot(MPot::inputSlot, ItemStack(item("main:testOre"), 2));
        EXPECT_EQ(updatesUntil(pot, [&] { return !pot.getStackInSlot(MPot::outputSlot).isEmpty(); }), c.ticksPerItem);
        EXPECT_EQ(pot.getStackInSlot(MPot::inputSlot).count, 1);
        EXPECT_EQ(pot.getStackInSlot(MPot::outputSlot).item, &item("main:testIngot"));

        // Without fuel the pot smelts on until it cools below 1000, then loses its progress.
        pot.setStackInSlot(MPot::fuelSlot, ItemStack());
        // The heater takes the temperature, the current fuel and the fuel batch in this order.
        // Setting the fuel to zero as well as emptying the slot makes the cooling start from a
        // known temperature with nothing left to burn.
        pot.setHeater({ c.steady, 0, 0 });
        // Counting stops with the very update that takes the pot below 1000, so the progress must
        // be lost in that same update.
        EXPECT_EQ(updatesUntil(pot, [&] { return pot.getTemperature() < 1000; }), c.ticksToCool);
        EXPECT_EQ(pot.getProgress(), 0u);
        EXPECT_EQ(*world->getBlockMeta(at), 0);
    }
}

TEST_F(PotTest, OneStickNeverMakesItHotAndAFullOutputStopsTheWork)
{
    openLoaded();
    auto& pot = placeMachine<MPot>(at, "main:stonePot");
    pot.setStackInSlot(MPot::fuelSlot, ItemStack(item("main:testStick"), 1));
    pot.setStackInSlot(MPot::inputSlot, ItemStack(item("main:testOre"), 1));
    // The peak is kept over all the updates, because the last temperature alone would not show
    // that the pot had been hotter in between.
    uint32_t hottest = 0;
    for (int i = 0; i < 100; ++i) {
        pot.update();
        hottest = std::max(hottest, pot.getTemperature());
    }
    EXPECT_EQ(pot.getFuelBatch(), 30u);
    EXPECT_LT(hottest, 1000u);
    EXPECT_TRUE(pot.getStackInSlot(MPot::outputSlot).isEmpty());

    // 3000 is well above the 1000 needed for work, so in the next updates only the output slot
    // decides whether the pot smelts.
    pot.setHeater({ 3000, 0, 0 });
    pot.setStackInSlot(MPot::outputSlot, ItemStack(item("main:testIngot"), 64));
    pot.update();
    EXPECT_EQ(pot.getProgress(), 0u);
    // One ore gives one ingot, and 63 + 1 just fills the stack of 64. At this heat a single update
    // adds 2 to the progress, so progress is not a count of updates.
    pot.setStackInSlot(MPot::outputSlot, ItemStack(item("main:testIngot"), 63));
    pot.update();
    EXPECT_EQ(pot.getProgress(), 2u);
    // A new input starts over.
    pot.setStackInSlot(MPot::inputSlot, ItemStack(item("main:testOre"), 1));
    // The new stack equals the one it replaces, and still the progress is lost: setting the slot
    // is what resets it, without an update.
    EXPECT_EQ(pot.getProgress(), 0u);

    EXPECT_TRUE(pot.isAllowedStackInSlot(MPot::fuelSlot, ItemStack(item("main:testCoal"), 3)));
    EXPECT_FALSE(pot.isAllowedStackInSlot(MPot::fuelSlot, ItemStack(item("main:testOre"), 1)));
    EXPECT_TRUE(pot.isAllowedStackInSlot(MPot::inputSlot, ItemStack(item("main:testOre"), 1)));
    // The output slot refuses even the ingot that the pot itself makes.
    EXPECT_FALSE(pot.isAllowedStackInSlot(MPot::outputSlot, ItemStack(item("main:testIngot"), 1)));
}

TEST_F(PotTest, ItsStateIsTwentyThreeBytesAndAShortStateKeepsTheValuesBeforeTheCut)
{
    openLoaded();
    auto& pot = placeMachine<MPot>(at, "main:ironPot");
    EXPECT_EQ(machineState(pot).size(), 23u);
    pot.setHeater({ 2000, 5, 6 });
    const std::vector<uint8_t> saved = machineState(pot);
    auto& loaded = placeMachine<MPot>({ 2, 2, 2 }, "main:stonePot");
    // The cut goes through the fuel batch, the last value. It therefore stays at the new pot's 0
    // and does not become 6, while the values before it are read. The state comes from an iron pot
    // and loads into a stone one.
    loaded.deserializeState(saved.data(), saved.size() - 2);
    EXPECT_EQ(loaded.getTemperature(), 2000u);
    EXPECT_EQ(loaded.getFuelCurrent(), 5u);
    EXPECT_EQ(loaded.getFuelBatch(), 0u);
}

TEST_F(GrindingBowlTest, TwentyGrindsMakeOneOutputOnlyWhenItFits)
{
    openLoaded();
    auto& bowl = placeMachine<MGrindingBowl>(at, "main:testGrindingBowl");
    // With an empty input a grind does nothing, so progress cannot be gathered in advance.
    bowl.grind();
    EXPECT_EQ(bowl.getProgress(), 0u);
    bowl.setStackInSlot(MGrindingBowl::inputSlot, ItemStack(grain(), 2));
    for (int i = 0; i < 19; ++i)
        bowl.grind();
    EXPECT_EQ(bowl.getProgress(), 19u);
    EXPECT_TRUE(bowl.getStackInSlot(MGrindingBowl::outputSlot).isEmpty());
    // The twentieth grind does everything in one call: it takes one grain, adds one flour and sets
    // the progress back to 0.
    bowl.grind();
    EXPECT_EQ(bowl.getProgress(), 0u);
    EXPECT_EQ(bowl.getStackInSlot(MGrindingBowl::inputSlot).count, 1);
    EXPECT_EQ(bowl.getStackInSlot(MGrindingBowl::outputSlot).count, 1);

    // Two flour do not fit beside 63 of 64.
    grain().outputCount = 2;
    // The room is checked at every grind and not only at the twentieth, so the progress does not
    // even start.
    bowl.setStackInSlot(MGrindingBowl::outputSlot, ItemStack(item("main:testFlour"), 63));
    bowl.grind();
    EXPECT_EQ(bowl.getProgress(), 0u);
    // 62 + 2 = 64 just fits, so the same grind now counts.
    bowl.setStackInSlot(MGrindingBowl::outputSlot, ItemStack(item("main:testFlour"), 62));
    bowl.grind();
    EXPECT_EQ(bowl.getProgress(), 1u);
    bowl.setStackInSlot(MGrindingBowl::inputSlot, ItemStack(grain(), 1));
    EXPECT_EQ(bowl.getProgress(), 0u);
    // Nothing grinds out of an ore.
    bowl.setStackInSlot(MGrindingBowl::inputSlot, ItemStack(item("main:testOre"), 1));
    bowl.grind();
    EXPECT_EQ(bowl.getProgress(), 0u);

    EXPECT_FALSE(bowl.isAllowedStackInSlot(MGrindingBowl::outputSlot, ItemStack(grain(), 1)));
    bowl.setStackInSlot(MGrindingBowl::inputSlot, ItemStack(grain(), 1));
    // One grind gives a progress that differs from a new bowl's 0, so the loaded value must come
    // from the saved bytes.
    bowl.grind();
    const std::vector<uint8_t> saved = machineState(bowl);
    // Four bytes for the stack count, one for each of the two empty stacks and four for the
    // progress.
    EXPECT_EQ(machineState(placeMachine<MGrindingBowl>({ 2, 2, 2 }, "main:testGrindingBowl")).size(), 10u);
    auto& loaded = placeMachine<MGrindingBowl>({ 4, 4, 4 }, "main:testGrindingBowl");
    loaded.deserializeState(saved.data(), saved.size());
    EXPECT_EQ(loaded.getProgress(), 1u);
    EXPECT_EQ(loaded.getStackInSlot(MGrindingBowl::outputSlot).count, 62);
}

} // namespace quarrytide
