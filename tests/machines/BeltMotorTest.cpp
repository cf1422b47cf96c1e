/*
 * Ticks a belt motor in the test world and checks what it pays, moves and shows. On a tick the
 * motor takes the belts reached from its output belt through branching machines, draws their
 * summed weight from its energy buffer and counts the tick if it could pay; the belts advance on
 * every sixth counted tick. The outcome shows in the belt's clock, the motor's block meta and the
 * running flag of the belt's view, which have to agree.
 */
#include "machines/BeltWorldFixture.h"

#include "machines/components/BeltMotorComponent.h"
#include "machines/components/ElectricComponent.h"

namespace quarrytide {

using namespace beltTest;

namespace {
constexpr glm::ivec3 motorPos { 0, 0, 1 };

class BeltMotor : public BeltWorldFixture {
protected:
    // A motor sending items East, with energy in its buffer.
    MBeltMotor& placeMotor(int32_t energy)
    {
        place(motorPos, "main:testBeltMotor", Side::East.value);
        MBeltMotor& motor = machineAt<MBeltMotor>(motorPos);
        // Energy goes straight into the component, so no wire or generator has to be placed.
        motor.getComponent<ElectricComponent>().addEnergy(energy);
        return motor;
    }
    Belt& outputBelt(MBeltMotor& motor) { return *motor.getComponent<BeltComponent>().getOutputBelt(Side::East); }
    uint8_t meta(glm::ivec3 pos) { return *world->getBlockMeta(pos); }
    bool viewRunning(const Belt& belt) { return beltWorld().views().at(belt.id).running; }
};
} // namespace

// With no item on any belt reached, a tick is neither paid nor counted, and the meta stays the
// bare side value without the running bit.
TEST_F(BeltMotor, EmptyBeltsCostNothingAndKeepTheCounter)
{
    MBeltMotor& motor = placeMotor(100);
    for (int tick = 0; tick < 3; ++tick)
        motor.updateAll();
    EXPECT_EQ(motor.getComponent<ElectricComponent>().getEnergy(), 100);
    EXPECT_EQ(motor.getComponent<BeltMotorComponent>().getCounter(), 0u);
    EXPECT_EQ(outputBelt(motor).time, 0u);
    EXPECT_EQ(meta(motorPos), Side::East.value);
    EXPECT_FALSE(viewRunning(outputBelt(motor)));
}

// The counter before the tick decides: the belt advances at 0, 6 and 12, that is on ticks 1, 7 and
// 13.
TEST_F(BeltMotor, PaidBeltAdvancesEverySixthPaidTickAndTheMetaFollows)
{
    MBeltMotor& motor = placeMotor(100000);
    Belt& belt = outputBelt(motor);
    ItemStack stack(pebble(), 1);
    belt.tryInsertAt(0, stack);
    // A 16-block belt with one item weighs 2 per tick.
    std::vector<uint32_t> clocks;
    std::vector<int> metas;
    for (int tick = 0; tick < 13; ++tick) {
        motor.updateAll();
        clocks.push_back(belt.time);
        metas.push_back(meta(motorPos));
    }
    EXPECT_EQ(clocks, (std::vector<uint32_t> { 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3 }));
    // Side 1, plus 4 times the clock modulo 4, plus 16 for running: clock 2 gives 1 + 8 + 16 = 25.
    EXPECT_EQ(metas, (std::vector<int> { 21, 21, 21, 21, 21, 21, 25, 25, 25, 25, 25, 25, 29 }));
    EXPECT_EQ(motor.getComponent<BeltMotorComponent>().getCounter(), 13u);
    // Ticks that do not advance the belt cost the same, so 13 * 2 = 26 is gone.
    EXPECT_EQ(motor.getComponent<ElectricComponent>().getEnergy(), 100000 - 13 * belt.getWeight());
    EXPECT_TRUE(viewRunning(belt));

    // Out of energy: the belt stands, stops running and the running bit clears.
    motor.getComponent<ElectricComponent>().drainEnergy(100000);
    motor.updateAll();
    EXPECT_EQ(belt.time, 3u);
    EXPECT_EQ(meta(motorPos), 1 + 4 * 3);
    EXPECT_FALSE(viewRunning(belt));
    // An unpaid tick is not counted. The clock would have stood at counter 13 anyway, so this and
    // the cleared running bit are what show that nothing was paid.
    EXPECT_EQ(motor.getComponent<BeltMotorComponent>().getCounter(), 13u);
}

// The motor's reach ends after three machines. chain[0] is its own belt and chain[1] to chain[3]
// are driven with it, while the fourth machine's belt keeps clock 0 and is not running.
TEST_F(BeltMotor, DrivesTheBeltsOfThreeChainedBranchingMachines)
{
    MBeltMotor& motor = placeMotor(100000);
    std::vector<Belt*> chain { &outputBelt(motor) };
    for (int machine = 1; machine <= 4; ++machine) {
        const glm::ivec3 pos = motorPos + glm::ivec3(machine, 0, 0);
        place(pos, "main:testBranching", Side::East.value);
        // A raw pointer is enough here: the belt list shares ownership, and nothing is cleared in
        // this test.
        chain.push_back(machineAt<BranchingMachine>(pos).outputBelt().get());
    }
    for (Belt* belt : chain) {
        ItemStack stack(pebble(), 1);
        belt->tryInsertAt(0, stack);
    }
    motor.updateAll();
    std::vector<uint32_t> clocks;
    for (const Belt* belt : chain)
        clocks.push_back(belt->time);
    EXPECT_EQ(clocks, (std::vector<uint32_t> { 1, 1, 1, 1, 0 }));
    EXPECT_FALSE(beltWorld().views().at(chain[4]->id).running);
}

// With branchTwice set, the machine lists the same belt twice. The motor keeps both entries, so
// the belt moves two steps in one tick and is charged for each.
TEST_F(BeltMotor, BeltReachedAlongTwoWaysIsPaidAndAdvancedTwice)
{
    MBeltMotor& motor = placeMotor(1000);
    place(motorPos + glm::ivec3(1, 0, 0), "main:testBranching", Side::East.value);
    Belt& branch = *machineAt<BranchingMachine>(motorPos + glm::ivec3(1, 0, 0)).outputBelt();
    ItemStack stack(pebble(), 1);
    branch.tryInsertAt(0, stack);
    beltHooks.branchTwice = true;

    motor.updateAll();
    EXPECT_EQ(branch.time, 2u);
    EXPECT_EQ(outputBelt(motor).time, 1u);
    // The empty output belt weighs 1, the branch with its item 2, paid once per listing.
    EXPECT_EQ(motor.getComponent<ElectricComponent>().getEnergy(), 1000 - 1 - 2 - 2);
}

// Five bytes are too few and leave the counter at 0. Of nine, the first eight are read, lowest
// byte first, and the last is ignored; saving writes just those eight back.
TEST_F(BeltMotor, OnlyAnEightByteCounterIsRead)
{
    MBeltMotor& motor = placeMotor(0);
    BeltMotorComponent& component = motor.getComponent<BeltMotorComponent>();
    const std::vector<uint8_t> five { 9, 0, 0, 0, 0 };
    component.deserializeState(five.data(), five.size());
    EXPECT_EQ(component.getCounter(), 0u);
    const std::vector<uint8_t> nine { 0x34, 0x12, 0, 0, 0, 0, 0, 1, 0xFF };
    component.deserializeState(nine.data(), nine.size());
    EXPECT_EQ(component.getCounter(), 0x0100000000001234u);
    std::vector<uint8_t> saved;
    component.serializeState(saved);
    EXPECT_EQ(saved, std::vector<uint8_t>(nine.begin(), nine.end() - 1));
}

TEST_F(BeltMotor, TakesWiresOnlyAtItsBottom)
{
    MBeltMotor& motor = placeMotor(0);
    for (const Side side : Side::all)
        EXPECT_EQ(motor.canConnectElectricWire(side), side == Side::Bottom) << side.name();
}

// The motor sends East, so an item from behind, through West, starts at 0, one through the East
// face lands on the last position, 7, and the other faces tried give 2. This needs no energy.
TEST_F(BeltMotor, ItemsEnterItsBeltWhereTheyComeIn)
{
    const std::vector<std::pair<Side, int32_t>> cases { { Side::East, 7 }, { Side::West, 0 }, { Side::Top, 2 },
        { Side::North, 2 }, { Side::Bottom, 2 } };
    MBeltMotor& motor = placeMotor(0);
    Belt& belt = outputBelt(motor);
    for (const auto& [side, entry] : cases) {
        SCOPED_TRACE(side.name());
        // A leftover item would block the next case: 2 is too close to the 0 before it.
        belt.items.clear();
        ItemStack stack(pebble(), 5);
        manager().tryInsertInto(motorPos, side, stack);
        EXPECT_EQ(stack.count, 4);
        EXPECT_EQ(positions(belt), (std::vector<int32_t> { entry }));
    }
}

// The low two bits hold the side, the next two the phase modulo 4, and 16 means running. 0xFF
// keeps only side 3, and phase 6 becomes 2, giving 3 + 8 + 16. Phase and running bits already in
// the first argument are dropped, as the last case shows.
TEST(BeltMotorMeta, HoldsSidePhaseAndRunning)
{
    EXPECT_EQ(MBeltMotor::makeMeta(0xFF, 6, true), 3 + 8 + 16);
    EXPECT_EQ(MBeltMotor::makeMeta(2, 5, false), 2 + 4);
    EXPECT_EQ(MBeltMotor::makeMeta(1 + 16 + 8, 0, false), 1);
}

} // namespace quarrytide
