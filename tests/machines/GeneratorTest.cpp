// The combustion and steam generators: when they burn, how much energy a tank or a fuel item
// gives, how the boiler heats and cools, their faces and their state entries.

#include "machines/EnergyMachineFixture.h"

namespace quarrytide {

using namespace energyTest;

namespace {
using CombustionGeneratorTest = EnergyMachineFixture;
using SteamGeneratorTest = EnergyMachineFixture;

// Runs each generator through its own update() and follows fuel, energy and the block's meta, in
// which bit 4 shows that it burns and the lower bits hold its placing. The combustion generator
// turns petrol straight into energy in fixed portions. The steam generator first heats a boiler,
// which then makes energy from water for as long as it is hot enough, even after the fuel is gone.
// Many tests empty the energy store between updates, since what is left in it would hide what a
// single tick made or stop the burning.
bool generatorIsBurning(LocalWorld& world) { return (*world.getBlockMeta(at) & 4) != 0; }
} // namespace

TEST_F(CombustionGeneratorTest, BurnsOnlyWithRoomForItsEnergyAndFivePetrol)
{
    openLoaded();
    auto& generator = placeMachine<MCombustionGenerator>(at, "main:testCombustion", 1);
    auto& electric = generator.getComponent<ElectricComponent>();
    auto& fluid = generator.getComponent<FluidComponent>();
    fluid.addFluid("main:petrol", 105);
    // With petrol and an empty store, the switch alone holds the generator back.
    generator.update();
    EXPECT_EQ(generator.getPetrolLevel(), 105);

    generator.setSwitch(true);
    // A burn gives 70 J and the store holds 1000. 931 + 70 would be 1001, so nothing burns; with
    // one joule less it fits exactly.
    electric.addEnergy(931);
    generator.update();
    EXPECT_EQ(generator.getPetrolLevel(), 105);
    EXPECT_EQ(*world->getBlockMeta(at), 1);
    electric.drainEnergy(1);
    generator.update();
    EXPECT_EQ(generator.getPetrolLevel(), 100);
    EXPECT_EQ(generator.getStoredEnergy(), 1000);
    // Burning adds 4 to the placed meta 1 and leaves the lower bits alone.
    EXPECT_EQ(*world->getBlockMeta(at), 5);

    // Exactly 5 petrol burn once.
    fluid.drainFluid("main:petrol", 95);
    // The store is emptied so that the petrol is the only thing that can stop the second update.
    // It finds none, clears the burning bit and leaves the 70 J of the first.
    electric.drainEnergy(1000);
    generator.update();
    generator.update();
    EXPECT_EQ(generator.getPetrolLevel(), 0);
    EXPECT_EQ(generator.getStoredEnergy(), 70);
    EXPECT_FALSE(generatorIsBurning(*world));
}

TEST_F(CombustionGeneratorTest, AFullTankBurnsFourThousandTicksForTwoHundredEightyThousandJoules)
{
    openLoaded();
    auto& generator = placeMachine<MCombustionGenerator>(at, "main:testCombustion");
    auto& electric = generator.getComponent<ElectricComponent>();
    capsule().fluid = "main:petrol";
    // More than the tank holds: 20000 go in and 10000 stay in the capsule.
    capsule().amount = 30000;
    generator.setStackInSlot(MCombustionGenerator::petrolSlot, ItemStack(capsule(), 1));
    generator.setSwitch(true);
    int burningTicks = 0;
    int energy = 0;
    // 20000 petrol at 5 a tick last 4000 ticks, and 4000 times 70 J make 280000. The other 1000
    // ticks show that the burning ends.
    for (int i = 0; i < 5000; ++i) {
        generator.update();
        burningTicks += generatorIsBurning(*world) ? 1 : 0;
        // Without this drain the store would be too full after 14 burns, at 980 J, and the count
        // would stop there.
        energy += electric.drainEnergy(electric.getEnergy());
        // Only the first fill: the capsule is taken out once it has filled the tank.
        if (i == 0)
            generator.setStackInSlot(MCombustionGenerator::petrolSlot, ItemStack());
    }
    EXPECT_EQ(capsule().amount, 10000);
    EXPECT_EQ(burningTicks, 4000);
    EXPECT_EQ(energy, 280000);
}

TEST_F(CombustionGeneratorTest, FacesStateAndRefusedFluids)
{
    openLoaded();
    auto& generator = placeMachine<MCombustionGenerator>(at, "main:testCombustion", 7);
    // The last of the seven bytes is the switch, which turns to 1 further down.
    EXPECT_EQ(machineState(generator), (std::vector<uint8_t> { 2, 0, 0, 0, 0, 0, 0 }));
    for (const Side side : Side::all) {
        EXPECT_EQ(generator.canConnectFluidPipe(side), side == Side::Top) << side;
        EXPECT_EQ(generator.canConnectElectricWire(side), side == Side::North) << side;
        EXPECT_EQ(generator.canDrainEnergyFromSide(side), side == Side::North) << side;
    }
    // Each refusal changes one thing, first the side and then the fluid. The accepted amount is
    // the whole of the empty tank.
    EXPECT_EQ(generator.getMaxFluidToAccept(Side::West, "main:petrol"), 0);
    EXPECT_EQ(generator.getMaxFluidToAccept(Side::Top, "main:water"), 0);
    EXPECT_EQ(generator.getMaxFluidToAccept(Side::Top, "main:petrol"), 20000);

    generator.setSwitch(true);
    const std::vector<uint8_t> saved = machineState(generator);
    EXPECT_EQ(saved.back(), 1);
    auto& loaded = placeMachine<MCombustionGenerator>({ 2, 2, 2 }, "main:testCombustion");
    // One byte short, the state lacks the switch, so the loaded generator stays off until it gets
    // the full one.
    loaded.deserializeState(saved.data(), saved.size() - 1);
    EXPECT_FALSE(loaded.isSwitchedOn());
    loaded.deserializeState(saved.data(), saved.size());
    EXPECT_TRUE(loaded.isSwitchedOn());
}

TEST_F(SteamGeneratorTest, TheBoilerHeatsToSevenThousandNineHundredTwentyAndRunsOnAfterTheFuel)
{
    openLoaded();
    auto& generator = placeMachine<MSteamGenerator>(at, "main:testSteam", 2);
    auto& electric = generator.getComponent<ElectricComponent>();
    generator.getComponent<FluidComponent>().addFluid("main:water", 20000);
    generator.setStackInSlot(MSteamGenerator::fuelSlot, ItemStack(item("main:testCoal"), 1));

    int ticksToHot = 0;
    while (generator.getTemperature() < 1000) {
        generator.update();
        ++ticksToHot;
    }
    // A tick adds 80 and then takes off the cooling loss: 80 less 1 is 79, then 159 less 1 is 158.
    // The 13th tick ends at 976 and the 14th at 1046.
    EXPECT_EQ(ticksToHot, 14);
    // The coal leaves its slot when it is lit, and from then on the heater counts its 1200 ticks
    // down. The batch keeps the full number beside the remainder.
    EXPECT_TRUE(generator.getStackInSlot(MSteamGenerator::fuelSlot).isEmpty());
    EXPECT_EQ(generator.getFuelBatch(), 1200u);
    EXPECT_EQ(generator.getFuelCurrent(), 1200u - 14);

    // The last burning tick settles at 80 gained, 80 lost: 7 J for 7 water a tick.
    for (int i = ticksToHot; i < 1200; ++i) {
        // Emptied before each update, so the amount checked after the loop is that of the last
        // tick alone.
        electric.drainEnergy(electric.getEnergy());
        generator.update();
    }
    EXPECT_EQ(generator.getFuelCurrent(), 0u);
    EXPECT_EQ(generator.getFuelBatch(), 1200u);
    // At this heat the boiler stands still: 7920 + 80 is 8000, and one percent of that takes the
    // 80 away again.
    EXPECT_EQ(generator.getTemperature(), 7920u);
    EXPECT_EQ(generator.getStoredEnergy(), 7);

    // Counted from the tick that burnt the last unit of fuel, which made its 7 J above: 210 more
    // ticks make energy until the heat falls below 1000.
    int poweredTicks = 1;
    for (;;) {
        // A store of 0 after the update now means that this tick made nothing, which is how the
        // loop ends.
        electric.drainEnergy(electric.getEnergy());
        const int water = generator.getWaterLevel();
        generator.update();
        if (generator.getStoredEnergy() == 0)
            break;
        // One unit of water is used for each joule, also while the output falls with the heat.
        EXPECT_EQ(water - generator.getWaterLevel(), generator.getStoredEnergy());
        EXPECT_TRUE(generatorIsBurning(*world));
        ++poweredTicks;
    }
    EXPECT_EQ(poweredTicks, 211);
    // The burning bit goes out with the heat and not with the fuel, leaving the placed meta 2.
    EXPECT_EQ(*world->getBlockMeta(at), 2);
}

TEST_F(SteamGeneratorTest, CoolingTakesOnePercentButAtLeastOne)
{
    // The percentage is rounded down, so 250 loses 2. Below 100 it would come to 0, and the
    // minimum of 1 lets the boiler cool down fully.
    const std::pair<uint32_t, uint32_t> cases[] = { { 1, 1 }, { 99, 1 }, { 250, 2 }, { 1500, 15 }, { 8000, 80 } };
    for (const auto& [temperature, loss] : cases)
        EXPECT_EQ(FuelHeater::coolingLoss(temperature, MSteamGenerator::coolingFactor), loss) << temperature;
}

TEST_F(SteamGeneratorTest, WithoutWaterItBurnsButMakesNothingAndItsStateHoldsTheBoiler)
{
    openLoaded();
    auto& generator = placeMachine<MSteamGenerator>(at, "main:testSteam");
    // The three values are temperature, remaining fuel and fuel batch. A hot boiler without fuel
    // shows the cooling by itself: 1500 less 15 is 1485.
    generator.setHeater({ 1500, 0, 0 });
    generator.update();
    EXPECT_EQ(generator.getTemperature(), 1485u);
    EXPECT_EQ(generator.getStoredEnergy(), 0);
    // The bit is set although no energy was made, so it does not tell whether there is water.
    EXPECT_TRUE(generatorIsBurning(*world));
    for (const Side side : Side::all) {
        EXPECT_EQ(generator.canConnectFluidPipe(side), side == Side::Top) << side;
        EXPECT_EQ(generator.canConnectElectricWire(side), side == Side::West) << side;
    }
    EXPECT_EQ(generator.getMaxFluidToAccept(std::nullopt, "main:petrol"), 0);

    EXPECT_EQ(machineState(placeMachine<MSteamGenerator>({ 2, 2, 2 }, "main:testSteam")).size(), 19u);
    // Three different values, so that a swapped order would show after loading.
    generator.setHeater({ 1500, 7, 9 });
    const std::vector<uint8_t> saved = machineState(generator);
    // A state cut inside the last value keeps the two read before it.
    auto& loaded = placeMachine<MSteamGenerator>({ 4, 4, 4 }, "main:testSteam");
    loaded.deserializeState(saved.data(), saved.size() - 1);
    EXPECT_EQ(loaded.getTemperature(), 1500u);
    EXPECT_EQ(loaded.getFuelCurrent(), 7u);
    // The batch of 9 has lost a byte, and it reads as 0 rather than as a number put together from
    // the bytes that remain.
    EXPECT_EQ(loaded.getFuelBatch(), 0u);
}

} // namespace quarrytide
