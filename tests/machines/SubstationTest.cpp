// The substation's charge levels, its power figures, its data conditions and its saved state.

#include <memory>

#include "machines/EnergyMachineFixture.h"
#include "machines/MSubstation.h"
#include "machines/MultiBlockFixture.h"
#include "support/KindsOnce.h"

namespace quarrytide {

using namespace energyTest;

namespace {

// Places a substation on its own, without a frame, and gives the tests a direct way to set its
// energy and read its meta.
class SubstationTest : public EnergyMachineFixture {
protected:
    SubstationTest()
    {
        // GoogleTest builds a new fixture object for every test, while the block kind must be
        // registered once in the process. The static local runs the registration for the first
        // object only.
        static const bool registered = [] {
            kindsOnce::registerBlockOnce(std::make_unique<MachineKind<MSubstation>>("main:testSubstation"));
            return true;
        }();
        (void)registered;
    }

    // The meta holds the orientation in its two low bits. The substation writes its charge level
    // above them when it updates.
    MSubstation& placeSubstation(uint8_t meta = 0)
    {
        openLoaded();
        return placeMachine<MSubstation>(at, "main:testSubstation", meta);
    }

    // Adds the difference to the energy held now, which is negative when the level must fall:
    // going from 1000 to 0 adds -1000.
    static void setEnergy(MSubstation& substation, int32_t energy)
    {
        ElectricComponent& electric = substation.getComponent<ElectricComponent>();
        electric.addEnergy(energy - electric.getEnergy());
    }

    // A position without a meta gives 0xFF, a value that no test here expects, so it cannot pass
    // for a real one.
    uint8_t metaAt(glm::ivec3 pos) { return world->getBlockMeta(pos).value_or(0xFF); }
};

// A substation inside one steel casing east of it, whose face takes the frame's energy port.
class FramedSubstationBlock : public MultiBlock, public MachineBlockMixin<MSubstation> {
public:
    // The block is a frame and a machine block at once: MultiBlock brings the structure, the mixin
    // the substation that belongs to it.
    FramedSubstationBlock()
        : MultiBlock("main:testFramedSubstation", "Test substation", { "idle" })
    {
        // The offset counts from the block itself, so the casing must stand one cell further along
        // x.
        structure.add(1, 0, 0, "main:steelCasing");
    }
};

// Uses the multiblock fixture in place of the energy one, because the frame must be formed with a
// screwdriver before its port can pass energy on.
class FramedSubstationTest : public multiBlockTest::MultiBlockFixture {
protected:
    FramedSubstationTest()
    {
        static const bool registered = [] {
            kindsOnce::registerBlockOnce(std::make_unique<FramedSubstationBlock>());
            return true;
        }();
        (void)registered;
    }
};

using Operator = MSubstation::Operator;
using Channel = DataLink::Channel;

} // namespace

TEST_F(SubstationTest, ShowsItsLevelAboveTheOrientationBits)
{
    MSubstation& substation = placeSubstation(2);
    // The levels are whole thirds of 2000000. A third is 666666.67, so 666667 is the first energy
    // of level 1; two thirds are 1333333.33, so level 2 starts at 1333334. Level 3 needs the full
    // amount, and 1999999 is still level 2.
    const struct {
        int32_t energy;
        int level;
    } cases[]
        = { { 0, 0 }, { 666666, 0 }, { 666667, 1 }, { 1333333, 1 }, { 1333334, 2 }, { 1999999, 2 }, { 2000000, 3 } };
    for (const auto& entry : cases) {
        setEnergy(substation, entry.energy);
        // The meta is read after an update because adding energy alone is not expected to show.
        substation.update();
        // Orientation 2 must survive each change of level: level 1 gives 4 | 2 = 6 and level 3
        // gives 12 | 2 = 14.
        EXPECT_EQ(metaAt(at), (entry.level << 2) | 2) << entry.energy;
    }
}

TEST_F(SubstationTest, MeasuresPowerInFromItsItemAndPowerOutFromTheSecondTickOn)
{
    MSubstation& substation = placeSubstation();
    setEnergy(substation, 1000);
    // One cell kind shares its charge between stacks, so the input and output items take turns.
    cell().charge = 500;
    substation.inputSlot() = ItemStack(cell(), 1);
    substation.update();
    EXPECT_EQ(substation.getEnergy(), 1500);
    EXPECT_EQ(substation.getStats().powerIn, 500);
    EXPECT_EQ(substation.getStats().powerOut, 0);

    substation.inputSlot() = ItemStack();
    substation.outputSlot() = ItemStack(cell(), 1);
    // The cell can take 200, so this update brings the energy from 1500 down to 1300.
    cell().room = 200;
    substation.update();
    // The first tick had nothing to measure against; this one finds nothing left since then.
    EXPECT_EQ(substation.getStats().powerOut, 0);
    EXPECT_EQ(substation.getStats().powerIn, 0);
    EXPECT_EQ(substation.getEnergy(), 1300);
    // Energy that leaves after the measurement shows one update later: 1500 was noted last time
    // and 1300 is found now, which makes 200.
    substation.update();
    EXPECT_EQ(substation.getStats().powerOut, 200);
    EXPECT_EQ(substation.getStats().powerIn, 0);
}

TEST_F(SubstationTest, GivesToTheNetworkAndItsLevelFalls)
{
    MSubstation& substation = placeSubstation();
    // Only 33 above the start of level 1, so a loss of 34 is enough to bring the level down to 0.
    setEnergy(substation, 666700);
    machineTest::PullingMachine& consumer = placePulling({ 12, 8, 8 });
    consumer.pullSide = Side::West;
    // More room than the substation has energy, so the consumer does not fill up during the test.
    consumer.cap = 2000000;
    // Three cables from x 9 to 11 reach the consumer at x 12 on its west side, the side it pulls
    // from.
    layCable(line({ 9, 8, 8 }, { 1, 0, 0 }, 3));
    for (const Side side : Side::all) {
        EXPECT_TRUE(substation.canDrainEnergyFromSide(side));
        EXPECT_TRUE(substation.canConnectElectricWire(side));
    }
    tick(3);
    const int32_t energy = substation.getEnergy();
    EXPECT_LT(energy, 666667);
    // What left the substation is all in the consumer; the cables neither keep nor lose any.
    EXPECT_EQ(energy + consumer.electric().getEnergy(), 666700);
    EXPECT_EQ(substation.getStats().powerIn, 0);
    EXPECT_GT(substation.getStats().powerOut, 0);
    EXPECT_EQ(metaAt(at), 0);
}

TEST_F(FramedSubstationTest, ChargesFromTheFramesEnergyPortUpToTheCap)
{
    openLoaded();
    const glm::ivec3 casing = origin + glm::ivec3(1, 0, 0);
    world->setBlockAt(casing, "main:steelCasing", 0, true);
    world->setBlockAt(origin, "main:testFramedSubstation", 0, true);
    auto& substation = dynamic_cast<MSubstation&>(*world->getMachine(origin));
    holdScrewdriver();
    // The casing and the substation must both stand before the screwdriver is used. The port goes
    // on the casing's east face, where the cable starts.
    use(casing, Side::East);
    wiringTest::ElectricMachine& generator = placeElectric(casing + glm::ivec3(4, 0, 0));
    // Six set bits, one for each side, let energy out of the generator everywhere.
    generator.drainSides = 0x3F;
    generator.electric().addEnergy(500);
    layCable(line(casing + glm::ivec3(1, 0, 0), { 1, 0, 0 }, 3));
    // There is room for 300 while the generator holds 500, so a charge that stops at the cap
    // leaves 200 behind.
    substation.getComponent<ElectricComponent>().addEnergy(MSubstation::capacity - 300);
    for (int i = 0; i < 3; ++i)
        world->update();
    EXPECT_EQ(substation.getEnergy(), MSubstation::capacity);
    EXPECT_EQ(generator.electric().getEnergy(), 200);
    EXPECT_EQ(metaAt(origin), 3 << 2);
}

TEST_F(SubstationTest, ConditionsDriveTheirChannels)
{
    MSubstation& substation = placeSubstation();
    setEnergy(substation, 1000);
    // Both comparisons are strict. With 1000 held, below 1001 and above 999 are true, while the
    // magenta condition, below 1000, is not. Never keeps blue off whatever its value.
    EXPECT_TRUE(substation.setCondition(Channel::Red, Operator::Below, 1001));
    EXPECT_TRUE(substation.setCondition(Channel::Green, Operator::Above, 999));
    EXPECT_TRUE(substation.setCondition(Channel::Blue, Operator::Never, 0));
    EXPECT_TRUE(substation.setCondition(Channel::Magenta, Operator::Below, 1000));
    DataLink::ChannelSet expected;
    expected.set(Channel::Red);
    expected.set(Channel::Green);
    EXPECT_EQ(substation.getActiveChannels(), expected);
    // The counter goes up once for each accepted call, not for each channel that is switched on.
    EXPECT_EQ(substation.getChannelUpdateCounter(), 4);

    // The same condition again still counts; a channel that is no bit of the set is refused.
    EXPECT_TRUE(substation.setCondition(Channel::Red, Operator::Below, 1001));
    EXPECT_EQ(substation.getChannelUpdateCounter(), 5);
    EXPECT_FALSE(substation.setCondition(static_cast<Channel>(4), Operator::Above, 0));
    EXPECT_EQ(substation.getChannelUpdateCounter(), 5);
    EXPECT_EQ(substation.getChannelConditions().size(), 4u);

    // Below 0 and above the cap can never hold.
    setEnergy(substation, 0);
    EXPECT_FALSE(substation.isConditionTrue({ Operator::Below, 0 }));
    setEnergy(substation, MSubstation::capacity);
    EXPECT_FALSE(substation.isConditionTrue({ Operator::Above, MSubstation::capacity }));
    // The substation is full here, so an unknown operator that was taken for Above would make the
    // condition true.
    EXPECT_FALSE(substation.isConditionTrue({ static_cast<Operator>(7), 0 }));
    EXPECT_EQ(substation.getDataInputSide(), Side::Top);
}

TEST_F(SubstationTest, StateKeepsSlotsConditionsAndStats)
{
    MSubstation& substation = placeSubstation();
    substation.setStackInSlot(MSubstation::outputSlotIndex, ItemStack(cell(), 1));
    substation.setCondition(Channel::Blue, Operator::Above, 1234);
    setEnergy(substation, 800);
    cell().room = 50;
    // It takes two updates to get a figure: the first gives 50 to the cell, the second finds that
    // they are gone.
    substation.update();
    substation.update();
    ASSERT_EQ(substation.getStats().powerOut, 50);
    const std::vector<uint8_t> state = machineState(substation);

    // This copy is never placed as a block. Its state is loaded straight into the object, so
    // everything checked below comes from the bytes.
    MSubstation copy(*world, { 0, 0, 0 });
    copy.deserializeState(state.data(), state.size());
    EXPECT_EQ(copy.getStackInSlot(1).item, &cell());
    ASSERT_EQ(copy.getChannelConditions().count(Channel::Blue), 1u);
    EXPECT_EQ(copy.getChannelConditions().at(Channel::Blue).value, 1234);
    EXPECT_EQ(copy.getChannelConditions().at(Channel::Blue).op, Operator::Above);
    // The counter is not part of the state: it reads 0 although a condition was loaded.
    EXPECT_EQ(copy.getChannelUpdateCounter(), 0);
    EXPECT_EQ(machineState(copy), state);
    // There are two slots, 0 and 1. An index on either side of them gives an empty stack.
    EXPECT_TRUE(copy.getStackInSlot(2).isEmpty());
    EXPECT_TRUE(copy.getStackInSlot(-1).isEmpty());

    // The first tick after loading has no earlier energy to measure against.
    setEnergy(copy, 1000);
    cell().room = 20;
    // The cell takes 20 in this update, but the loaded figure of 50 stays until the next one can
    // measure.
    copy.update();
    EXPECT_EQ(copy.getStats().powerOut, 50);
    copy.update();
    EXPECT_EQ(copy.getStats().powerOut, 20);
}

TEST_F(SubstationTest, LoadingDropsBadChannelsAndKeepsWhatItCannotRead)
{
    MSubstation& substation = placeSubstation();
    // This cell shows what happens to the slots: a list of three stacks does not fit the two
    // slots, so the cell stays where it is.
    substation.setStackInSlot(0, ItemStack(cell(), 1));
    // Three slots, then channels 5 and 1, then stats 7 and 9.
    std::vector<uint8_t> state = serialize(std::vector<ItemStack>(3));
    // Each condition is a channel byte, an operator byte and a four-byte value. Channel 5 is
    // dropped, yet its operator and value must still be read past, or channel 1 would be read from
    // the wrong bytes.
    serializeInto(state, uint32_t { 2 }, uint8_t { 5 }, uint8_t { 1 }, int32_t { 10 }, uint8_t { 1 }, uint8_t { 2 },
        int32_t { 20 }, serialize(int32_t { 7 }, int32_t { 9 }));
    substation.deserializeState(state.data(), state.size());
    EXPECT_EQ(substation.getStackInSlot(0).item, &cell());
    ASSERT_EQ(substation.getChannelConditions().size(), 1u);
    EXPECT_EQ(substation.getChannelConditions().at(Channel::Green).value, 20);
    EXPECT_EQ(substation.getStats().powerIn, 7);
    EXPECT_EQ(substation.getStats().powerOut, 9);

    // Stats of four bytes set only the power in.
    std::vector<uint8_t> shortStats = serialize(std::vector<ItemStack>(2));
    serializeInto(shortStats, uint32_t { 0 }, serialize(int32_t { 3 }));
    // Loads into the same substation, so the power out of 9 is left over from the state before.
    // The list of two stacks does fit, and its empty stacks replace the cell.
    substation.deserializeState(shortStats.data(), shortStats.size());
    EXPECT_EQ(substation.getStats().powerIn, 3);
    EXPECT_EQ(substation.getStats().powerOut, 9);
    EXPECT_TRUE(substation.getStackInSlot(0).isEmpty());
}

} // namespace quarrytide
