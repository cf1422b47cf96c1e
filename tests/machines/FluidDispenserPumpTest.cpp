// The fluid dispenser pouring into the cell in dispenserFront of it, and the pump moving fluid between two
// pipe networks: its rate, its switch and energy, its sides, and the checks on its commands and
// its state.

#include "machines/EnergyMachineFixture.h"

namespace quarrytide {

using namespace energyTest;
using wiringTest::FluidMachine;

namespace {
using FluidDispenserTest = EnergyMachineFixture;

const glm::ivec3 dispenserFront { 9, 8, 8 };

class PumpTest : public EnergyMachineFixture {
protected:
    // A pump with meta 2 (input West, output East) between a water source and a sink, each at the
    // end of three pipes.
    MPump& placePumpLine()
    {
        openLoaded();
        source = &placeFluid({ 4, 8, 8 });
        sink = &placeFluid({ 12, 8, 8 });
        for (const Side side : Side::all)
            source->fluid().setDefaultFluidOnSide(side, "main:water");
        source->fluid().addFluid("main:water", 5000);
        auto& pump = placeMachine<MPump>(at, "main:testPump", 2);
        layCable(line({ 5, 8, 8 }, { 1, 0, 0 }, 3), "main:fluidPipe");
        layCable(line({ 9, 8, 8 }, { 1, 0, 0 }, 3), "main:fluidPipe");
        tick();
        return pump;
    }

    int moved() const { return sink->fluid().getFluidAmount("main:water"); }

    FluidMachine* source = nullptr;
    FluidMachine* sink = nullptr;
};
} // namespace

TEST_F(FluidDispenserTest, FillsTheCellInFrontUpToAFullCellAndKeepsTheRest)
{
    openLoaded();
    // Meta 1: output East, input West.
    auto& dispenser = placeMachine<MFluidDispenser>(at, "main:testDispenser", 1);
    EXPECT_EQ(dispenser.getMaxFluidToAccept(Side::East, "main:water"), 0);
    EXPECT_EQ(dispenser.getMaxFluidToAccept(Side::West, "main:oil"), 0);
    EXPECT_EQ(dispenser.getMaxFluidToAccept(Side::West, "main:water"), 256);
    auto& fluid = dispenser.getComponent<FluidComponent>();
    fluid.addFluid("main:water", 200);
    EXPECT_EQ(dispenser.getMaxFluidToAccept(Side::West, "main:water"), 56);
    dispenser.update();
    EXPECT_EQ(world->getBlockAt(dispenserFront)->getId(), "main:waterBlock");
    EXPECT_EQ(*world->getBlockMeta(dispenserFront), 199);
    EXPECT_EQ(fluid.getFluidAmount("main:water"), 0);

    world->setBlockMeta(dispenserFront, 99, false);
    dispenser.getMaxFluidToAccept(std::nullopt, "main:water");
    fluid.addFluid("main:water", 200);
    dispenser.update();
    EXPECT_EQ(*world->getBlockMeta(dispenserFront), 255);
    EXPECT_EQ(fluid.getFluidAmount("main:water"), 44);

    // A solid block in dispenserFront keeps the fluid where it is.
    world->setBlockAt(dispenserFront, "main:testStone", 0, true);
    dispenser.update();
    EXPECT_EQ(fluid.getFluidAmount("main:water"), 44);
    for (const Side side : Side::all)
        EXPECT_EQ(dispenser.canConnectFluidPipe(side), side == Side::West) << side;
}

TEST_F(FluidDispenserTest, WorksWithOneFluidUntilItIsUsedUpAndSavesIt)
{
    openLoaded();
    auto& dispenser = placeMachine<MFluidDispenser>(at, "main:testDispenser", 1);
    EXPECT_EQ(machineState(dispenser), (std::vector<uint8_t> { 0 }));
    EXPECT_EQ(dispenser.getMaxFluidToAccept(std::nullopt, "main:water"), 256);
    dispenser.getComponent<FluidComponent>().addFluid("main:water", 10);
    // Another fluid is refused while it holds water.
    EXPECT_EQ(dispenser.getMaxFluidToAccept(std::nullopt, "main:testStone"), 0);
    const std::vector<uint8_t> saved = machineState(dispenser);
    auto& loaded = placeMachine<MFluidDispenser>({ 2, 2, 2 }, "main:testDispenser");
    loaded.deserializeState(saved.data(), saved.size());
    EXPECT_EQ(loaded.getDispensedFluid(), "main:water");
    // The loaded one holds no water in its component: at its tick it forgets the fluid.
    loaded.update();
    EXPECT_EQ(loaded.getDispensedFluid(), std::nullopt);
}

TEST_F(FluidDispenserTest, AStoredFluidWithoutABlockKindIsNotKept)
{
    openLoaded();
    struct Case {
        std::string stored;
        std::optional<std::string> kept;
        std::string front;
    };
    const Case cases[] = {
        { "main:water", "main:water", "main:waterBlock" },
        { "main:bogus", std::nullopt, "main:air" },
        { "", std::nullopt, "main:air" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        world->setBlockAt(dispenserFront, "main:air", 0, false);
        auto& dispenser = placeMachine<MFluidDispenser>(at, "main:testDispenser", 1);
        dispenser.getComponent<FluidComponent>().addFluid(c.stored, 100);
        const std::vector<uint8_t> saved = serialize(std::optional<std::string>(c.stored));
        dispenser.deserializeState(saved.data(), saved.size());
        EXPECT_EQ(dispenser.getDispensedFluid(), c.kept);
        dispenser.update();
        EXPECT_EQ(world->getBlockAt(dispenserFront)->getId(), c.front);
        world->setBlockAt(at, "main:air", 0, false);
    }
}

TEST_F(PumpTest, APumpFacingAFluidCellTakesOnlyTheFluidItAsksFor)
{
    struct Case {
        std::optional<std::string> filter;
        uint32_t pulled;
    };
    const Case cases[] = { { "main:oil", 0 }, { "main:water", 256 }, { std::nullopt, 256 } };
    openLoaded();
    // Meta 2: the input faces West, onto the cell.
    const glm::ivec3 cell = at - glm::ivec3(1, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.value_or("no filter"));
        world->setBlockAt(cell, "main:waterBlock", 255, false);
        auto& pump = placeMachine<MPump>(at, "main:testPump", 2);
        ASSERT_TRUE(pump.setFluidFilter(c.filter));
        // The pipe ports join the grid in the pump's first tick; later ticks find the cell.
        pump.getComponent<ElectricComponent>().addEnergy(3);
        pump.setSwitch(true);
        tick(3);
        EXPECT_EQ(pump.getBufferedAmount(), c.pulled);
        EXPECT_EQ(world->getBlockAt(cell)->getId(), c.pulled ? "main:air" : "main:waterBlock");
        world->setBlockAt(at, "main:air", 0, false);
    }
}

TEST_F(PumpTest, SwitchedOnItMovesAtMostItsRateAndPaysOneJouleOnlyWhenItMoves)
{
    MPump& pump = placePumpLine();
    auto& electric = pump.getComponent<ElectricComponent>();
    EXPECT_TRUE(pump.setPumpRate(1));
    pump.setSwitch(true);
    tick();
    EXPECT_EQ(moved(), 0);

    electric.addEnergy(3);
    tick();
    EXPECT_EQ(moved(), 1);
    EXPECT_EQ(electric.getEnergy(), 2);
    EXPECT_TRUE(pump.setPumpRate(1000));
    tick();
    EXPECT_EQ(moved(), 1001);
    EXPECT_EQ(electric.getEnergy(), 1);

    // Nothing to move: the joule is given back.
    source->fluid().drainFluid("main:water", 5000);
    tick();
    EXPECT_EQ(electric.getEnergy(), 1);
    EXPECT_EQ(pump.getBufferedFluid(), "");
}

TEST_F(PumpTest, SwitchedOffItRestsButManualPumpingMovesWithoutEnergy)
{
    MPump& pump = placePumpLine();
    tick();
    EXPECT_EQ(moved(), 0);
    // A blocked output keeps the buffer.
    sink->acceptLimit = 0;
    EXPECT_TRUE(pump.pump());
    EXPECT_EQ(pump.getBufferedAmount(), 1000u);
    EXPECT_EQ(pump.getBufferedFluid(), "main:water");
    sink->acceptLimit = 1000;
    EXPECT_TRUE(pump.pump());
    EXPECT_EQ(moved(), 1000);
    EXPECT_EQ(pump.getBufferedAmount(), 0u);
    EXPECT_EQ(pump.getComponent<ElectricComponent>().getEnergy(), 0);

    // A buffer above a lowered rate pulls nothing until it has drained below the rate.
    sink->acceptLimit = 0;
    EXPECT_TRUE(pump.pump());
    EXPECT_TRUE(pump.setPumpRate(10));
    EXPECT_FALSE(pump.pump());
    EXPECT_EQ(source->fluid().getFluidAmount("main:water"), 3000);
}

TEST_F(PumpTest, ItsSidesFollowItsMetaAndItsCommandsAndStateAreChecked)
{
    openLoaded();
    struct Case {
        uint8_t meta;
        Side input, output, electric;
    };
    const Case cases[] = {
        { 0, Side::Bottom, Side::Top, Side::North },
        { 1, Side::Top, Side::Bottom, Side::North },
        { 2, Side::West, Side::East, Side::Bottom },
        { 5, Side::North, Side::South, Side::Bottom },
    };
    auto& pump = placeMachine<MPump>(at, "main:testPump");
    for (const Case& c : cases) {
        world->setBlockMeta(at, c.meta, false);
        EXPECT_EQ(pump.getInputSide(), c.input) << int(c.meta);
        EXPECT_EQ(pump.getOutputSide(), c.output) << int(c.meta);
        for (const Side side : Side::all) {
            EXPECT_EQ(pump.canConnectElectricWire(side), side == c.electric) << int(c.meta) << side;
            EXPECT_EQ(pump.canConnectFluidPipe(side), side == c.input || side == c.output) << int(c.meta) << side;
        }
    }

    for (const uint32_t rate : { 0u, 1001u, 4294967295u })
        EXPECT_FALSE(pump.setPumpRate(rate)) << rate;
    EXPECT_EQ(pump.getPumpRate(), 1000u);
    EXPECT_FALSE(pump.setFluidFilter("main:nothing"));
    EXPECT_TRUE(pump.setFluidFilter("main:oil"));
    EXPECT_FALSE(pump.setFluidFilter("main:testStone"));
    EXPECT_EQ(pump.getFluidFilter(), "main:oil");
    EXPECT_TRUE(pump.setFluidFilter(std::nullopt));

    // A saved amount above the largest int and a rate outside 1 to 1000 keep the values there.
    const std::vector<uint8_t> saved = serialize(std::string("main:water"), uint32_t { 0 }, uint32_t { 0x80000000 },
        true, std::optional<std::string>("main:water"));
    pump.deserializeState(saved.data(), saved.size());
    EXPECT_EQ(pump.getBufferedAmount(), 0u);
    EXPECT_EQ(pump.getPumpRate(), 1000u);
    EXPECT_TRUE(pump.isSwitchedOn());
    EXPECT_EQ(pump.getFluidFilter(), "main:water");
    const std::vector<uint8_t> fine
        = serialize(std::string("main:oil"), uint32_t { 7 }, uint32_t { 30 }, false, std::optional<std::string>());
    pump.deserializeState(fine.data(), fine.size());
    EXPECT_EQ(machineState(pump), fine);
}

} // namespace quarrytide
