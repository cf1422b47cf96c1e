// Dirt, grass and tall grass on a flat test world: grass spreading through the dirt's delayed
// checks, grass covered by opaque blocks, harvests, and tall grass breaking with its ground.

#include <gtest/gtest.h>

#include "PlantWorldFixture.h"

namespace quarrytide {

namespace plantTest {

namespace {

// Builds a few cells around dirtPos in layer 0, with abovePos directly on top, and reads back
// block names, metas and harvests. For spreading, a test takes the delay of the dirt's pending
// grass check, runs the world that many ticks plus one and looks at what the dirt has become.
// Placing a block updates its neighbours, which can replace the check, so the delay has to be read
// after the last block is set.
class SoilAndGrassTest : public PlantWorldFixture { };

constexpr glm::ivec3 dirtPos { 5, 5, 0 };
constexpr glm::ivec3 abovePos { 5, 5, 1 };

TEST_F(SoilAndGrassTest, DirtBesideGrassTurnsIntoGrassExactlyWhenItsCheckComesDue)
{
    set({ 4, 5, 0 }, "main:grass");
    set(dirtPos, "main:dirt");

    const std::optional<uint64_t> delay = pendingDelay(dirtPos, Dirt::grassCheckSignal);
    ASSERT_TRUE(delay);
    EXPECT_GE(*delay, 21600u);
    EXPECT_LT(*delay, 86400u);
    // A pending delay of d is used up in tick d + 1: after exactly d ticks the block is still
    // dirt, and the next tick converts it. This is why the other tests run the delay plus one.
    ticks(*delay);
    EXPECT_EQ(nameAt(dirtPos), "main:dirt");
    tick();
    EXPECT_EQ(nameAt(dirtPos), "main:grass");
    EXPECT_EQ(metaAt(dirtPos), 0);
}

TEST_F(SoilAndGrassTest, EveryNeighbourUpdateReschedulesTheCheckWithAFreshDelay)
{
    set(dirtPos, "main:dirt");
    const uint64_t first = *pendingDelay(dirtPos, Dirt::grassCheckSignal);
    ticks(1000);
    set({ 5, 6, 0 }, "main:testStone");

    const std::optional<uint64_t> second = pendingDelay(dirtPos, Dirt::grassCheckSignal);
    ASSERT_TRUE(second);
    // Had the old check survived, it would now be 1000 ticks nearer, for example 30000 down to
    // 29000, and adding 1000 would give the first delay again.
    EXPECT_NE(*second + 1000, first);
    EXPECT_EQ(pendingSignalCount(), 1u) << "the old check is cancelled";
}

TEST_F(SoilAndGrassTest, OpaqueCoverStopsSpreadingUntilItIsRemoved)
{
    set({ 4, 5, 0 }, "main:grass");
    set(dirtPos, "main:dirt");
    set(abovePos, "main:testStone");
    ticks(*pendingDelay(dirtPos, Dirt::grassCheckSignal) + 1);
    EXPECT_EQ(nameAt(dirtPos), "main:dirt");
    EXPECT_FALSE(pendingDelay(dirtPos, Dirt::grassCheckSignal)) << "a covered dirt stops checking";

    set(abovePos, "main:air");
    const std::optional<uint64_t> delay = pendingDelay(dirtPos, Dirt::grassCheckSignal);
    ASSERT_TRUE(delay);
    EXPECT_GE(*delay, 21600u);
    EXPECT_LT(*delay, 86400u);
    ticks(*delay + 1);
    EXPECT_EQ(nameAt(dirtPos), "main:grass");
}

TEST_F(SoilAndGrassTest, SeeThroughCoverLetsGrassSpread)
{
    set({ 5, 4, 0 }, "main:grass");
    set(dirtPos, "main:dirt");
    set(abovePos, "main:testGlass");
    ticks(*pendingDelay(dirtPos, Dirt::grassCheckSignal) + 1);
    EXPECT_EQ(nameAt(dirtPos), "main:grass");
}

TEST_F(SoilAndGrassTest, DiagonalGrassNeverSpreads)
{
    set({ 4, 4, 0 }, "main:grass");
    set({ 6, 6, 0 }, "main:grass");
    set(dirtPos, "main:dirt");
    ticks(*pendingDelay(dirtPos, Dirt::grassCheckSignal) + 1);
    EXPECT_EQ(nameAt(dirtPos), "main:dirt");
    // The check found no grass on a side and did not schedule another.
    EXPECT_EQ(pendingSignalCount(), 0u);
}

TEST_F(SoilAndGrassTest, GrassUnderANewOpaqueBlockBecomesDirtAtOnce)
{
    set(dirtPos, "main:grass");
    set(abovePos, "main:testGlass");
    EXPECT_EQ(nameAt(dirtPos), "main:grass");

    set(abovePos, "main:testStone");
    // No tick runs between placing the stone and this line, so the change comes from the neighbour
    // update itself and not from a delayed signal.
    EXPECT_EQ(nameAt(dirtPos), "main:dirt");
    EXPECT_EQ(metaAt(dirtPos), 0);
    EXPECT_TRUE(pendingDelay(dirtPos, Dirt::grassCheckSignal)) << "the new dirt schedules its own check";
}

TEST_F(SoilAndGrassTest, GrassAndDirtBothYieldOneDirt)
{
    set(dirtPos, "main:grass");
    set({ 6, 5, 0 }, "main:dirt");
    EXPECT_EQ(harvestAt(dirtPos), std::vector<std::string> { "main:dirt x1" });
    EXPECT_EQ(harvestAt({ 6, 5, 0 }), std::vector<std::string> { "main:dirt x1" });
}

TEST_F(SoilAndGrassTest, TallGrassYieldsWheatSeedsOnlyWhenTheChanceComesUp)
{
    set(dirtPos, "main:dirt");
    set(abovePos, "main:tallGrass");
    seedForChance(TallGrass::seedChance, true);
    EXPECT_EQ(harvestAt(abovePos), std::vector<std::string> { "main:wheatSeeds x1" });
    // harvestAt leaves the block standing, so the same tall grass can be asked again once the
    // random generator is seeded for the opposite outcome.
    seedForChance(TallGrass::seedChance, false);
    EXPECT_EQ(harvestAt(abovePos), std::vector<std::string> {});
}

TEST_F(SoilAndGrassTest, TallGrassBreaksOnAnyUpdateFromBelow)
{
    struct Case {
        const char* what;
        std::function<void(PlantWorld&)> change;
    };
    const std::vector<Case> cases {
        { "meta change", [](PlantWorld& world) { world.setBlockMeta(dirtPos, 3, true); } },
        { "dirt turning into grass", [](PlantWorld& world) { world.setBlockAt(dirtPos, "main:grass", 0, true); } },
    };
    // Each case sets all three cells again, since the one before broke the tall grass and altered
    // the dirt. The second tall grass stands beside the first but not over dirtPos, so it must
    // survive.
    for (const Case& change : cases) {
        set(dirtPos, "main:dirt");
        set(abovePos, "main:tallGrass");
        set({ 5, 6, 1 }, "main:tallGrass");
        change.change(*plants);
        EXPECT_EQ(nameAt(abovePos), "main:air") << change.what;
        EXPECT_EQ(nameAt({ 5, 6, 1 }), "main:tallGrass") << change.what << ": only the grass above breaks";
    }
}

} // namespace

} // namespace plantTest

} // namespace quarrytide
