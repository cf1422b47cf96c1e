// The accumulator's input face and items, and the barrel's binding to its first fluid, its top
// face and its tier.

#include "machines/EnergyMachineFixture.h"

namespace quarrytide {

using namespace energyTest;
using wiringTest::ElectricMachine;

namespace {
using AccumulatorTest = EnergyMachineFixture;
using BarrelTest = EnergyMachineFixture;
} // namespace

TEST_F(AccumulatorTest, PullsOnlyThroughItsInputFaceAndGivesThroughTheOtherFive)
{
    openLoaded();
    // Meta 2: the input face is South.
    auto& accumulator = placeMachine<MAccumulator>({ 8, 8, 8 }, "main:testAccumulator", 2);
    ElectricMachine& south = placeElectric({ 8, 4, 8 });
    ElectricMachine& west = placeElectric({ 4, 8, 8 });
    for (ElectricMachine* source : { &south, &west }) {
        // Sets the six lowest bits, one for each side, so the sources give through any face and
        // only the accumulator's own faces decide what flows.
        source->drainSides = 0x3F;
        source->electric().addEnergy(500);
    }
    machineTest::PullingMachine& consumer = placePulling({ 12, 8, 8 });
    // The consumer stands east of the accumulator, so its cable arrives at its West face. The cap
    // of 100 is what it still holds after three ticks.
    consumer.pullSide = Side::West;
    consumer.cap = 100;
    layCable(line({ 8, 5, 8 }, { 0, 1, 0 }, 3));
    layCable(line({ 5, 8, 8 }, { 1, 0, 0 }, 3));
    layCable(line({ 9, 8, 8 }, { 1, 0, 0 }, 3));

    // South alone takes energy in, and the other five faces let it out.
    for (const Side side : Side::all)
        EXPECT_EQ(accumulator.canDrainEnergyFromSide(side), side != Side::South) << side;
    tick(3);
    EXPECT_EQ(south.electric().getEnergy(), 0);
    EXPECT_EQ(west.electric().getEnergy(), 500);
    EXPECT_EQ(consumer.electric().getEnergy(), 100);
    // 500 came in from the south and 100 went on to the consumer. The western source keeps its 500
    // because its cable ends at an output face.
    EXPECT_EQ(accumulator.getEnergy(), 400);
}

TEST_F(AccumulatorTest, AFullAccumulatorPullsNothingFromItsInputItemAndStillChargesItsOutput)
{
    openLoaded();
    auto& accumulator = placeMachine<MAccumulator>({ 8, 8, 8 }, "main:testAccumulator");
    accumulator.getComponent<ElectricComponent>().addEnergy(MAccumulator::capacity);
    // Both slots hold the same test cell kind, whose charge and room all its stacks share.
    cell().charge = 50;
    cell().room = 30;
    accumulator.setStackInSlot(MAccumulator::inputSlot, ItemStack(cell(), 1));
    accumulator.setStackInSlot(MAccumulator::outputSlot, ItemStack(cell(), 1));
    accumulator.update();
    // The input is handled before the output. The full accumulator first pulls nothing, then fills
    // the cell's room: 50 + 30 = 80. In the other order it would pull the 30 back within the same
    // update.
    EXPECT_EQ(cell().charge, 80);
    EXPECT_EQ(accumulator.getEnergy(), MAccumulator::capacity - 30);
    accumulator.update();
    // Now the accumulator has room for 30 and takes them from the input cell, 80 - 30 = 50, which
    // makes it full again.
    EXPECT_EQ(cell().charge, 50);
    EXPECT_EQ(accumulator.getEnergy(), MAccumulator::capacity);

    EXPECT_TRUE(accumulator.isAllowedStackInSlot(0, ItemStack(cell(), 1)));
    // An empty stack must be allowed, or a slot could not be cleared.
    EXPECT_TRUE(accumulator.isAllowedStackInSlot(1, ItemStack()));
    EXPECT_FALSE(accumulator.isAllowedStackInSlot(1, ItemStack(capsule(), 1)));
}

TEST_F(BarrelTest, BindsToTheFirstFluidAskedEvenWhenNothingIsPoured)
{
    openLoaded();
    auto& barrel = placeMachine<MBarrel>({ 8, 8, 8 }, "main:testSteelBarrel");
    EXPECT_EQ(barrel.getFluidName(), "");
    // A question through a closed face is answered with 0 and must not bind the barrel, as the
    // empty name afterwards shows.
    EXPECT_EQ(barrel.getMaxFluidToAccept(Side::West, "main:water"), 0);
    EXPECT_EQ(barrel.getFluidName(), "");
    // Asking through the top has a side effect: it fixes the barrel's fluid before anything is
    // poured. From then on oil gets 0, with or without a side.
    EXPECT_EQ(barrel.getMaxFluidToAccept(Side::Top, "main:water"), MBarrel::capacity);
    EXPECT_EQ(barrel.getFluidName(), "main:water");
    EXPECT_EQ(barrel.getMaxFluidToAccept(std::nullopt, "main:oil"), 0);

    // Through the top only, and all of it; empty, it keeps its fluid.
    FluidComponent& fluid = barrel.getComponent<FluidComponent>();
    EXPECT_EQ(fluid.pushFluid(Side::Top, "main:water", 300), 300);
    EXPECT_EQ(barrel.getFluidAmount(), 300);
    EXPECT_EQ(fluid.pullFluid(Side::East, "main:water", 300), 0);
    // 1000 are asked for and the 300 present are given. The amount falls to 0, but the binding to
    // water remains, so oil is still refused.
    EXPECT_EQ(fluid.pullFluid(Side::Top, "main:water", 1000), 300);
    EXPECT_EQ(barrel.getFluidAmount(), 0);
    EXPECT_EQ(barrel.getMaxFluidToAccept(Side::Top, "main:oil"), 0);
    EXPECT_EQ(barrel.getFluidName(), "main:water");
    for (const Side side : Side::all)
        EXPECT_EQ(barrel.canConnectFluidPipe(side), side == Side::Top) << side;
}

TEST_F(BarrelTest, RefusesFluidsAboveItsTierUnknownFluidsAndAnyBlockButABarrel)
{
    openLoaded();
    auto& wooden = placeMachine<MBarrel>({ 2, 2, 2 }, "main:testWoodenBarrel");
    // Oil is above the wooden tier and the second name is no known fluid. Neither refusal may bind
    // the barrel, or water would be turned away afterwards.
    EXPECT_EQ(wooden.getMaxFluidToAccept(Side::Top, "main:oil"), 0);
    EXPECT_EQ(wooden.getMaxFluidToAccept(Side::Top, "main:nothing"), 0);
    EXPECT_EQ(wooden.getFluidName(), "");
    EXPECT_EQ(wooden.getMaxFluidToAccept(Side::Top, "main:water"), MBarrel::capacity);
    auto& plain = placeMachine<MBarrel>({ 6, 2, 2 }, "main:testBarrelOnStone");
    EXPECT_FALSE(plain.canStoreFluid("main:water"));

    // A capsule in the input slot is poured in; the output slot fills nothing while the barrel
    // has nothing of its fluid.
    auto& steel = placeMachine<MBarrel>({ 10, 2, 2 }, "main:testSteelBarrel");
    capsule().fluid = "main:oil";
    capsule().amount = 250;
    steel.setStackInSlot(MBarrel::inputSlot, ItemStack(capsule(), 1));
    // One update moves the capsule's 250 into the barrel and binds it to oil, without an earlier
    // question about the fluid.
    steel.update();
    EXPECT_EQ(steel.getFluidName(), "main:oil");
    EXPECT_EQ(steel.getFluidAmount(), 250);
    EXPECT_FALSE(steel.isAllowedStackInSlot(0, ItemStack(cell(), 1)));
    EXPECT_TRUE(steel.isAllowedStackInSlot(1, ItemStack(capsule(), 1)));
}

} // namespace quarrytide
