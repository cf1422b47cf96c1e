// The dynamo's cranks, and the solar panel's column: what shades it, its lowest height, its
// daylight and its state entry.

#include <limits>

#include "machines/EnergyMachineFixture.h"

namespace quarrytide {

using namespace energyTest;

namespace {
using DynamoTest = EnergyMachineFixture;

// Noon: the sun at full intensity.
constexpr int noon = 21600;

class SolarPanelTest : public EnergyMachineFixture {
protected:
    // Updates the panel until its first scan has found every chunk of its column ready.
    MSolarPanel& placeScannedPanel(glm::ivec3 pos)
    {
        auto& panel = placeMachine<MSolarPanel>(pos, "main:testSolarPanel");
        EXPECT_TRUE(waitUntil([&] {
            panel.update();
            return panel.isColumnScanned();
        }));
        return panel;
    }

    // The energy the panel makes in one tick at noon, taken out again.
    int energyInATick(MSolarPanel& panel)
    {
        world->setTimeOfDay(noon);
        panel.update();
        auto& electric = panel.getComponent<ElectricComponent>();
        return electric.drainEnergy(electric.getEnergy());
    }
};
} // namespace

TEST_F(DynamoTest, ThreeCranksHoldFiveAndOnlyTheBottomTakesAWire)
{
    openLoaded();
    auto& dynamo = placeMachine<MDynamo>({ 8, 8, 8 }, "main:testDynamo");
    for (int crank = 0; crank < 3; ++crank)
        dynamo.recharge();
    EXPECT_EQ(dynamo.getEnergy(), 5);
    for (const Side side : Side::all) {
        EXPECT_EQ(dynamo.canConnectElectricWire(side), side == Side::Bottom) << side;
        EXPECT_EQ(dynamo.canDrainEnergyFromSide(side), side == Side::Bottom) << side;
    }
    EXPECT_TRUE(machineState(dynamo).empty());
}

TEST_F(SolarPanelTest, ALeafAHundredBlocksAboveShadesItButNotOneHundredAndTwentyNineUpOrBeside)
{
    openLoaded();
    const glm::ivec3 at { 8, 8, 2 };
    for (const int z : { 102, 131 })
        loadChunk({ 8, 8, z });
    world->setBlockAt(at + glm::ivec3(0, 0, 129), "main:testLeaf", 0, true);
    world->setBlockAt(at + glm::ivec3(1, 0, 100), "main:testLeaf", 0, true);
    MSolarPanel& panel = placeScannedPanel(at);
    EXPECT_FALSE(panel.isShaded());
    EXPECT_EQ(energyInATick(panel), 1);

    // The monitor reports the leaf; its removal lets the panel work from the next tick.
    world->setBlockAt(at + glm::ivec3(0, 0, 100), "main:testLeaf", 0, true);
    EXPECT_TRUE(panel.isShaded());
    EXPECT_EQ(energyInATick(panel), 0);
    world->setBlockAt(at + glm::ivec3(0, 0, 100), "main:air", 0, true);
    EXPECT_EQ(energyInATick(panel), 1);

    // At night nothing is made.
    world->setTimeOfDay(60000);
    panel.update();
    EXPECT_EQ(panel.getComponent<ElectricComponent>().getEnergy(), 0);
}

TEST_F(SolarPanelTest, NeverWorksBelowMinusSixteen)
{
    openLoaded({ { 0, 0, -32 }, { 0, 0, -16 } });
    auto& deep = placeMachine<MSolarPanel>({ 4, 4, -17 }, "main:testSolarPanel");
    for (int i = 0; i < 20; ++i)
        deep.update();
    EXPECT_FALSE(deep.isColumnScanned());

    // The flat world is stone below 0: clear the column above the panel at -16.
    const glm::ivec3 at { 8, 8, -16 };
    for (int z = at.z + 1; z < 0; ++z)
        world->setBlockAt({ at.x, at.y, z }, "main:air", 0, true);
    MSolarPanel& panel = placeScannedPanel(at);
    EXPECT_EQ(energyInATick(panel), 1);
}

TEST_F(SolarPanelTest, ItsStateIsTwentyOneBytesAndShortStatesKeepWhatFollows)
{
    openLoaded();
    const glm::ivec3 at { 8, 8, 2 };
    loadChunk({ 8, 8, 20 });
    world->setBlockAt(at + glm::ivec3(0, 0, 10), "main:testLeaf", 0, true);
    MSolarPanel& panel = placeScannedPanel(at);
    const std::vector<uint8_t> saved = machineState(panel);
    ASSERT_EQ(saved.size(), 21u);
    EXPECT_EQ(saved[4], 1);
    // Bit 9 of the column: byte 1, bit 1.
    EXPECT_EQ(saved[5 + 1], 2);

    auto& loaded = placeMachine<MSolarPanel>({ 2, 2, 2 }, "main:testSolarPanel");
    loaded.deserializeState(saved.data(), 3);
    EXPECT_FALSE(loaded.isColumnScanned());
    loaded.deserializeState(saved.data(), 6);
    EXPECT_TRUE(loaded.isColumnScanned());
    EXPECT_FALSE(loaded.isShaded());
    loaded.deserializeState(saved.data(), saved.size());
    EXPECT_TRUE(loaded.isShaded());

    // A fraction that is no number, or out of its range, starts anew.
    for (const float damaged : { std::numeric_limits<float>::quiet_NaN(), -3.0f, 7.5f }) {
        const std::vector<uint8_t> bytes = serialize(damaged);
        loaded.deserializeState(bytes.data(), bytes.size());
        EXPECT_EQ(loaded.getPartialEnergy(), 0.0f) << damaged;
    }
}

} // namespace quarrytide
