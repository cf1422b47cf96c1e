// The oil refinery: one working step, the petrol limit, the switch, its faces and its state.

#include "machines/EnergyMachineFixture.h"

namespace quarrytide {

using namespace energyTest;

namespace {
using OilRefineryTest = EnergyMachineFixture;
} // namespace

// Every count runs on from the steps before it, so an amount changed early shifts the later
// expectations. One step takes 1 oil and 10 energy and gives 20 petrol.
TEST_F(OilRefineryTest, ATickTurnsOneOilAndTenJoulesIntoTwentyPetrolUpToTheLimit)
{
    openLoaded();
    auto& refinery = placeMachine<MOilRefinery>({ 8, 8, 8 }, "main:testOilRefinery");
    auto& fluid = refinery.getComponent<FluidComponent>();
    refinery.getComponent<ElectricComponent>().addEnergy(100);
    fluid.addFluid("main:oil", 5);
    // Oil and energy are both at hand here, so only the switch, still off, holds the step back.
    refinery.update();
    EXPECT_EQ(refinery.getOilAmount(), 5);

    refinery.setSwitch(true);
    refinery.update();
    EXPECT_EQ(refinery.getOilAmount(), 4);
    EXPECT_EQ(refinery.getPetrolAmount(), 20);
    EXPECT_EQ(refinery.getStoredEnergy(), 90);

    // 20 + 19960 leaves room for exactly one more step of 20. The update after that must not use
    // up oil either, hence 5 - 2 = 3.
    fluid.addFluid("main:petrol", 19960);
    refinery.update();
    EXPECT_EQ(refinery.getPetrolAmount(), 20000);
    refinery.update();
    EXPECT_EQ(refinery.getPetrolAmount(), 20000);
    EXPECT_EQ(refinery.getOilAmount(), 3);

    // Without energy nothing is refined.
    fluid.drainFluid("main:petrol", 20000);
    refinery.getComponent<ElectricComponent>().drainEnergy(100);
    // 9 is one short of the price of a step. The petrol was drained first, so that the limit
    // cannot be what stops the work.
    refinery.getComponent<ElectricComponent>().addEnergy(9);
    refinery.update();
    EXPECT_EQ(refinery.getOilAmount(), 3);
}

TEST_F(OilRefineryTest, OilInOnTheInputSidePetrolOutOnTheOppositeAndAWireOnlyBelow)
{
    openLoaded();
    // Meta 2: input South, output North; turned to meta 1, input East, output West.
    auto& refinery = placeMachine<MOilRefinery>({ 8, 8, 8 }, "main:testOilRefinery", 2);
    EXPECT_EQ(refinery.getMaxFluidToAccept(Side::South, "main:oil"), 20000);
    EXPECT_EQ(refinery.getMaxFluidToAccept(Side::South, "main:petrol"), 0);
    EXPECT_EQ(refinery.getMaxFluidToAccept(Side::North, "main:oil"), 0);
    // The largest int32 stands for no cap by the side itself; the refinery holds no petrol at this
    // point.
    EXPECT_EQ(refinery.getMaxFluidToRelease(Side::North, "main:petrol"), 2147483647);
    EXPECT_EQ(refinery.getMaxFluidToRelease(Side::North, "main:oil"), 0);
    EXPECT_EQ(refinery.getMaxFluidToRelease(Side::South, "main:petrol"), 0);
    // No update runs after the turn, so the sides must follow the new meta at once.
    world->setBlockMeta({ 8, 8, 8 }, 1, false);
    for (const Side side : Side::all) {
        EXPECT_EQ(refinery.canConnectFluidPipe(side), side.axis() == 0) << side;
        EXPECT_EQ(refinery.canConnectElectricWire(side), side == Side::Bottom) << side;
        EXPECT_EQ(refinery.getComponent<FluidComponent>().getDefaultFluidOnSide(side), "main:petrol");
    }
    EXPECT_EQ(refinery.getInputSide(), Side::East);
    EXPECT_EQ(refinery.getOutputSide(), Side::West);

    refinery.setSwitch(true);
    const std::vector<uint8_t> saved = machineState(refinery);
    // The stack count 3 in four bytes, low byte first, one zero byte for each empty stack, then
    // the switch.
    EXPECT_EQ(saved, (std::vector<uint8_t> { 3, 0, 0, 0, 0, 0, 0, 1 }));
    auto& loaded = placeMachine<MOilRefinery>({ 2, 2, 2 }, "main:testOilRefinery");
    loaded.deserializeState(saved.data(), saved.size());
    EXPECT_TRUE(loaded.isSwitchedOn());
}

} // namespace quarrytide
