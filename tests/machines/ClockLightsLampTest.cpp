// The quartz clock, the indicator lights and the electric lamp: the clock's channel pattern, its
// power from a wire or an item, its slot and state; the lights' meta byte; the lamp's light.

#include "machines/MElectricLamp.h"
#include "machines/MIndicatorLights.h"
#include "machines/MQuartzClock.h"
#include "machines/MachineComponentFixture.h"
#include "support/CaptureStdout.h"
#include "support/KindsOnce.h"
#include "support/LogLines.h"

namespace quarrytide {

using namespace machineTest;
using Channel = DataLink::Channel;
using wiringTest::ElectricMachine;

namespace {

// The local static runs the registration once per process, however many tests construct the
// fixture.
void registerClockLightsLamp()
{
    static const bool registered = [] {
        registerMachineKinds();
        kindsOnce::registerBlockOnce(std::make_unique<wiringTest::MachineKind<MQuartzClock>>("main:testQuartzClock"));
        kindsOnce::registerBlockOnce(
            std::make_unique<wiringTest::MachineKind<MIndicatorLights>>("main:testIndicatorLights"));
        kindsOnce::registerBlockOnce(std::make_unique<wiringTest::MachineKind<MElectricLamp>>("main:testElectricLamp"));
        return true;
    }();
    (void)registered;
}

class ClockLightsLampTest : public MachineComponentFixture {
protected:
    // The kinds have to be registered before a test can place them by name, so this comes ahead of
    // opening the world.
    ClockLightsLampTest()
    {
        registerClockLightsLamp();
        openLoaded();
    }

    // The cast is to a reference, so a machine of another type throws std::bad_cast instead of
    // giving a null pointer. The position must hold a machine after the block is set.
    template <typename M> M& placeWithMeta(glm::ivec3 pos, const std::string& kind, uint8_t meta)
    {
        world->setBlockAt(pos, kind, meta, true);
        return dynamic_cast<M&>(*world->getMachine(pos));
    }
    MQuartzClock& placeClock(glm::ivec3 pos) { return place<MQuartzClock>(pos, "main:testQuartzClock"); }
    // A generator three wire blocks below pos, with plenty of energy to give.
    void feedFromBelow(glm::ivec3 pos)
    {
        // For a pos at z 6 the generator stands at z 2 and the cable fills z 3 to 5, so pos needs
        // four free blocks beneath it.
        ElectricMachine& generator = placeElectric(pos - glm::ivec3(0, 0, 4));
        // Six set bits, one for each side, so the cable on top can draw from it.
        generator.drainSides = 0x3F;
        generator.electric().addEnergy(1'000'000);
        layCable(line(pos - glm::ivec3(0, 0, 3), { 0, 0, 1 }, 3));
    }
    uint8_t meta(glm::ivec3 pos) { return *world->getBlockMeta(pos); }
    static int32_t energy(Machine& machine) { return machine.getComponent<ElectricComponent>().getEnergy(); }
};

} // namespace

// 3 is one short of the 4 that a tick costs. A clock that cannot pay in full pays nothing, so its
// energy stays and no channel goes on, while the period remains set.
TEST_F(ClockLightsLampTest, AClockBelowItsRunningCostDrivesNothingAndKeepsItsEnergy)
{
    MQuartzClock& clock = placeClock({ 2, 2, 2 });
    ASSERT_TRUE(clock.setPeriod(0, 1));
    clock.getComponent<ElectricComponent>().addEnergy(3);
    for (int tick = 0; tick < 3; ++tick) {
        world->update();
        EXPECT_EQ(clock.getActiveChannels(), DataLink::ChannelSet());
        EXPECT_EQ(clock.getComponent<DataCableComponent>().getOutputs(), DataLink::ChannelSet());
    }
    EXPECT_EQ(clock.getEnergy(), 3);
    EXPECT_EQ(clock.getPeriods()[0], 1u);
}

TEST_F(ClockLightsLampTest, AWireFedClockFlipsEachChannelWithItsPeriodInStepWithTheGameTicks)
{
    const glm::ivec3 pos { 2, 2, 6 };
    feedFromBelow(pos);
    MQuartzClock& clock = placeClock(pos);
    const uint64_t periods[] = { 1, 2, 0, 60 };
    for (size_t channel = 0; channel < 4; ++channel)
        ASSERT_TRUE(clock.setPeriod(channel, periods[channel]));
    // The first tick registers the clock's wire port; from the second on it tops up and pays.
    world->update();
    world->update();
    EXPECT_EQ(clock.getEnergy(), MQuartzClock::energyTarget - MQuartzClock::energyPerTick);
    // 250 ticks cover the slowest channel's cycle of 120 twice.
    for (int tick = 0; tick < 250; ++tick) {
        world->update();
        const uint64_t ticks = world->getGameTicks();
        // A channel with period p is on while ticks % (2 * p) < p, and period 0 keeps it off. At
        // tick 62 only the first is on, since 62 % 4 is 2 and 62 is past 60, which gives 1. At
        // tick 120 all three with a period are on, which gives 1 + 2 + 8 = 11.
        const int expected = (ticks % 2 == 0 ? 1 : 0) | (ticks % 4 < 2 ? 2 : 0) | (ticks % 120 < 60 ? 8 : 0);
        ASSERT_EQ(clock.getActiveChannels().getBits(), expected) << ticks;
    }
    // A client's huge period neither overflows nor stops the tick: on for its first half.
    ASSERT_TRUE(clock.setPeriod(1, UINT64_MAX));
    EXPECT_TRUE(clock.getActiveChannels().test(Channel::Green));
    // The channels are 0 to 3; another index is refused through the return value.
    EXPECT_FALSE(clock.setPeriod(4, 1));
    EXPECT_EQ(clock.getDataInputSide(), Side::West);
    EXPECT_TRUE(clock.canConnectElectricWire(Side::Bottom));
    EXPECT_FALSE(clock.canConnectElectricWire(Side::Top));
}

TEST_F(ClockLightsLampTest, AClockRunsOnAChargedItemUntilItIsEmpty)
{
    MQuartzClock& clock = placeClock({ 2, 2, 2 });
    ASSERT_TRUE(clock.setPeriod(3, 1000));
    clock.setStackInSlot(0, ItemStack("main:testEnergyCell", 1));
    cell().charge = 10;
    // The first tick takes all 10 from the cell and pays 4, leaving 6. The second pays 4 again and
    // leaves 2, which cannot cover another tick, so the channel is already off. The third pays
    // nothing and the 2 remain.
    const int expectedEnergy[] = { 6, 2, 2 };
    const bool expectedOn[] = { true, false, false };
    for (int tick = 0; tick < 3; ++tick) {
        world->update();
        EXPECT_EQ(clock.getEnergy(), expectedEnergy[tick]) << tick;
        EXPECT_EQ(clock.getActiveChannels().test(Channel::Magenta), expectedOn[tick]) << tick;
    }
    EXPECT_EQ(cell().charge, 0);
}

TEST_F(ClockLightsLampTest, TheClockSlotAndStateRoundTripAndRefuseAnotherLength)
{
    MQuartzClock& clock = placeClock({ 2, 2, 2 });
    EXPECT_EQ(clock.getNumSlots(), 1);
    // Slot 0 is the only one. Writes to 1 and -1 are dropped and must not end up in slot 0 either.
    clock.setStackInSlot(1, ItemStack("main:testEnergyCell", 1));
    clock.setStackInSlot(-1, ItemStack("main:testEnergyCell", 1));
    EXPECT_TRUE(clock.getStackInSlot(1).isEmpty());
    EXPECT_TRUE(clock.getStackInSlot(0).isEmpty());
    clock.setStackInSlot(0, ItemStack("main:testEnergyCell", 2));
    ASSERT_TRUE(clock.setPeriod(2, 7));

    std::vector<uint8_t> state;
    clock.serializeState(state);
    // Four periods of 8 bytes, then 4 bytes for the length of the slot list, then the one slot.
    ASSERT_EQ(state.size(), 32u + 4u + serialize(clock.energySlot()).size());
    MQuartzClock& copy = placeClock({ 3, 2, 2 });
    copy.deserializeState(state.data(), state.size());
    EXPECT_EQ(copy.getPeriods(), clock.getPeriods());
    EXPECT_EQ(copy.getStackInSlot(0).count, 2);

    // Two slots: the periods are read, the constructed slot stays, one warning.
    MQuartzClock& other = placeClock({ 4, 2, 2 });
    // The periods are stored ahead of the slots, so they are read before the wrong length is met.
    std::vector<uint8_t> twoSlots = serialize(clock.getPeriods(), std::vector<ItemStack>(2));
    CaptureStdout capture;
    other.deserializeState(twoSlots.data(), twoSlots.size());
    Log::flush();
    const std::string log = capture.finish();
    EXPECT_EQ(other.getPeriods(), clock.getPeriods());
    EXPECT_EQ(other.getNumSlots(), 1);
    EXPECT_EQ(countOccurrences(log, "[WARN]"), 1u) << log;
}

TEST_F(ClockLightsLampTest, IndicatorLightsShowTheirInputsAsTheMetaByte)
{
    wiringTest::DataMachine& source = placeData({ 2, 2, 2 });
    source.output = Side::Top;
    layCable(line({ 2, 2, 3 }, { 0, 0, 1 }, 3), "main:dataCable");
    const glm::ivec3 lights { 2, 2, 6 };
    place<MIndicatorLights>(lights, "main:testIndicatorLights");
    source.channels.set(Channel::Red);
    source.channels.set(Channel::Magenta);
    // A few ticks give the signal time to travel along the cable and reach the meta byte.
    for (int tick = 0; tick < 3; ++tick)
        world->update();
    // The channels map to bits in their own order: red is 1 and magenta is 8, together 9.
    EXPECT_EQ(meta(lights), 9);
    source.channels = {};
    for (int tick = 0; tick < 3; ++tick)
        world->update();
    EXPECT_EQ(meta(lights), 0);
}

// Lit adds 8 to the meta byte and leaves the colour below it alone, so colour 5 shows as 13. One
// joule pays for 20 ticks; the test runs 40 to see the light go out again and the colour return
// unchanged.
TEST_F(ClockLightsLampTest, ALampShowsOneJouleOfLightForTwentyTicksAndKeepsItsColour)
{
    const glm::ivec3 pos { 2, 2, 2 };
    MElectricLamp& lamp = placeWithMeta<MElectricLamp>(pos, "main:testElectricLamp", 5);
    // Without energy a tick must leave the lamp dark, so the light counted below comes from the
    // joule added next.
    world->update();
    EXPECT_EQ(meta(pos), 5);

    lamp.getComponent<ElectricComponent>().addEnergy(1);
    int litTicks = 0;
    for (int tick = 0; tick < 40; ++tick) {
        world->update();
        const uint8_t shown = meta(pos);
        EXPECT_TRUE(shown == 5 || shown == 13) << int(shown);
        litTicks += shown == 13;
    }
    EXPECT_EQ(litTicks, 20);
    EXPECT_EQ(meta(pos), 5);
    EXPECT_EQ(energy(lamp), 0);
    EXPECT_TRUE(lamp.canConnectElectricWire(Side::Top));
    EXPECT_FALSE(lamp.canConnectElectricWire(Side::East));
}

TEST_F(ClockLightsLampTest, AWireFedLampStaysLitOnOneJoulePerTwentyTicks)
{
    const glm::ivec3 pos { 2, 2, 6 };
    feedFromBelow(pos);
    place<MElectricLamp>(pos, "main:testElectricLamp");
    ElectricMachine& generator = dynamic_cast<ElectricMachine&>(*world->getMachine(pos - glm::ivec3(0, 0, 4)));
    // This tick stays outside the measurement; from the next one on the lamp has to be lit after
    // each of the 60.
    world->update();
    const int32_t before = generator.electric().getEnergy();
    for (int tick = 0; tick < 60; ++tick) {
        world->update();
        ASSERT_EQ(meta(pos), MElectricLamp::litBit) << tick;
    }
    // 60 ticks at one joule for 20 make 3. A lamp that drew again while still lit would have taken
    // more.
    EXPECT_EQ(before - generator.electric().getEnergy(), 3);

    MElectricLamp& lamp = dynamic_cast<MElectricLamp&>(*world->getMachine(pos));
    std::vector<uint8_t> state;
    lamp.serializeState(state);
    EXPECT_EQ(state.size(), 4u);
}

} // namespace quarrytide
