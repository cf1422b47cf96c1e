// The electric component: its buffer operations, pulling from links, items and other machines
// through the network, its ports and its state entry.

#include "machines/MachineComponentFixture.h"

namespace quarrytide {

using namespace machineTest;
using wiringTest::ElectricMachine;

namespace {
using ElectricComponentTest = MachineComponentFixture;
} // namespace

TEST_F(ElectricComponentTest, ConsumingIsAllOrNothingAndOwnGenerationStopsAtTheCap)
{
    openLoaded();
    ElectricComponent& electric = placeElectric({ 1, 1, 1 }).electric();
    electric.addEnergy(9);
    EXPECT_FALSE(electric.tryConsume(10));
    EXPECT_EQ(electric.getEnergy(), 9);
    EXPECT_TRUE(electric.tryConsume(9));
    EXPECT_EQ(electric.getEnergy(), 0);

    struct Case {
        int held, amount, cap, expected;
    };
    const Case cases[] = {
        { 0, 30, 100, 30 },
        { 90, 30, 100, 100 },
        { 100, 30, 100, 100 },
        // A buffer above its cap keeps its surplus.
        { 150, 30, 100, 150 },
        // No wrap past the cap.
        { 10, 2147483647, 100, 100 },
    };
    for (const Case& c : cases) {
        electric.drainEnergy(electric.getEnergy());
        electric.addEnergy(c.held);
        electric.rechargeBy(c.amount, c.cap);
        EXPECT_EQ(electric.getEnergy(), c.expected) << c.held << " + " << c.amount << " up to " << c.cap;
    }
}

TEST_F(ElectricComponentTest, ItemsAreChargedAndDrainedOnlyWhenThereIsSomethingToMove)
{
    openLoaded();
    ElectricComponent& electric = placeElectric({ 1, 1, 1 }).electric();
    ItemStack stack(cell(), 1);
    ItemStack pebbles(localWorldTest::pebble(), 1);
    ItemStack nothing;

    // An empty buffer never asks the item.
    cell().room = 50;
    electric.drainEnergyInto(stack);
    EXPECT_EQ(cell().calls, 0);
    electric.addEnergy(80);
    electric.drainEnergyInto(pebbles);
    electric.drainEnergyInto(nothing);
    electric.drainEnergyInto(stack);
    EXPECT_EQ(cell().calls, 1);
    EXPECT_EQ(cell().charge, 50);
    EXPECT_EQ(electric.getEnergy(), 30);

    // Pulling back: only the missing part up to the cap, and nothing at the cap.
    electric.rechargeFrom(stack, 60);
    EXPECT_EQ(electric.getEnergy(), 60);
    EXPECT_EQ(cell().charge, 20);
    electric.rechargeFrom(stack, 60);
    electric.rechargeFrom(pebbles, 100);
    EXPECT_EQ(cell().calls, 2);
    EXPECT_EQ(electric.getEnergy(), 60);
}

TEST_F(ElectricComponentTest, PullingFromASideWaitsForItsPortAndStopsAtTheCap)
{
    openLoaded();
    ElectricMachine& consumer = placeElectric({ 2, 8, 8 });
    ElectricMachine& generator = placeElectric({ 6, 8, 8 });
    generator.drainSides = 0x3F;
    generator.electric().addEnergy(100);
    layCable(line({ 3, 8, 8 }, { 1, 0, 0 }, 3));

    // No tick has registered the consumer's faces yet: the wire there gives nothing.
    consumer.electric().rechargeFrom(Side::East, 50);
    EXPECT_EQ(consumer.electric().getEnergy(), 0);
    world->update();
    EXPECT_EQ(consumer.electric().getConnectedSides(), 0x3F);
    consumer.electric().rechargeFrom(Side::East, 50);
    EXPECT_EQ(consumer.electric().getEnergy(), 50);
    consumer.electric().rechargeFrom(Side::East, 50);
    consumer.electric().rechargeFrom(Side::East, 20);
    EXPECT_EQ(generator.electric().getEnergy(), 50);

    // A given link: none gives nothing; the consumer's own link gives the rest up to the cap.
    consumer.electric().rechargeFrom(std::shared_ptr<ElectricLink>(), 200);
    consumer.electric().rechargeFrom(ElectricLink::get(consumer, Side::East), 70);
    EXPECT_EQ(consumer.electric().getEnergy(), 70);
    EXPECT_EQ(generator.electric().getEnergy(), 30);

    // A face the machine stops accepting is withdrawn at its next tick, and pulls nothing more.
    consumer.wireSides = 0x3F & ~(1 << Side::East.value);
    world->update();
    EXPECT_EQ(consumer.electric().getConnectedSides(), 0x3F & ~(1 << Side::East.value));
    consumer.electric().rechargeFrom(Side::East, 100);
    EXPECT_EQ(consumer.electric().getEnergy(), 70);
}

TEST_F(ElectricComponentTest, TheConsumerEarlierInTheMachineListPullsFirst)
{
    openLoaded();
    struct Setup {
        PullingMachine* first;
        PullingMachine* second;
        ElectricMachine* generator;
    };
    // Two separate networks, a generator between two consumers, created west first in one and
    // east first in the other.
    std::vector<Setup> setups;
    for (const int y : { 4, 10 }) {
        const glm::ivec3 westPos { 2, y, 8 }, eastPos { 10, y, 8 };
        const bool westFirst = y == 4;
        Setup setup {};
        setup.first = &placePulling(westFirst ? westPos : eastPos);
        setup.generator = &placeElectric({ 6, y, 8 });
        setup.second = &placePulling(westFirst ? eastPos : westPos);
        setup.generator->drainSides = 0x3F;
        setup.generator->electric().addEnergy(100);
        layCable(line({ 3, y, 8 }, { 1, 0, 0 }, 3));
        layCable(line({ 7, y, 8 }, { 1, 0, 0 }, 3));
        for (PullingMachine* consumer : { setup.first, setup.second }) {
            consumer->pullSide = consumer->pos == westPos ? Side::East : Side::West;
            consumer->cap = 80;
        }
        setups.push_back(setup);
    }
    for (int tick = 0; tick < 4; ++tick)
        world->update();
    for (const Setup& setup : setups) {
        EXPECT_EQ(setup.first->electric().getEnergy(), 80) << setup.first->pos.y;
        EXPECT_EQ(setup.second->electric().getEnergy(), 20) << setup.first->pos.y;
        EXPECT_EQ(setup.generator->electric().getEnergy(), 0) << setup.first->pos.y;
    }
}

TEST_F(ElectricComponentTest, TheStateEntryIsTheEnergyAndTheMaskOfPorts)
{
    openLoaded();
    ElectricMachine& machine = placeElectric({ 1, 1, 1 });
    machine.electric().addEnergy(-2);
    world->update();
    EXPECT_EQ(
        componentState(machine, ElectricComponent::tagName), (std::vector<uint8_t> { 0xFE, 0xFF, 0xFF, 0xFF, 0x3F }));

    ElectricComponent& fresh = placeElectric({ 3, 1, 1 }).electric();
    const std::vector<uint8_t> tooShort { 1, 2, 3 };
    fresh.deserializeState(tooShort.data(), tooShort.size());
    EXPECT_EQ(fresh.getEnergy(), 0);
    // Four bytes: the energy, and no ports, so the next tick registers them again.
    const std::vector<uint8_t> energyOnly { 0x10, 0x27, 0, 0 };
    fresh.deserializeState(energyOnly.data(), energyOnly.size());
    EXPECT_EQ(fresh.getEnergy(), 10000);
    EXPECT_EQ(fresh.getConnectedSides(), 0);
    const std::vector<uint8_t> withPorts { 5, 0, 0, 0, 0x21 };
    fresh.deserializeState(withPorts.data(), withPorts.size());
    EXPECT_EQ(fresh.getEnergy(), 5);
    EXPECT_EQ(fresh.getConnectedSides(), 0x21);
}

TEST_F(ElectricComponentTest, AStoredEnergyBelowZeroReadsAsZero)
{
    openLoaded();
    const std::pair<int32_t, int32_t> cases[] = { { INT32_MIN, 0 }, { -1, 0 }, { 0, 0 }, { INT32_MAX, INT32_MAX } };
    ElectricComponent& loaded = placeElectric({ 3, 1, 1 }).electric();
    for (const auto& [stored, read] : cases) {
        const std::vector<uint8_t> state = serialize(stored);
        loaded.deserializeState(state.data(), state.size());
        EXPECT_EQ(loaded.getEnergy(), read) << stored;
    }
}

} // namespace quarrytide
