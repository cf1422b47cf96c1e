// Farmland and wheat on a flat test world: the farmland's states, water drawn from water cells
// and wetter farmland, watering by hand, harvests, and wheat growing, dying and breaking.

#include <gtest/gtest.h>

#include "PlantWorldFixture.h"

namespace quarrytide {

namespace plantTest {

namespace {

// The crop stands in the cell directly above soilPos.
constexpr glm::ivec3 cropPos = plantPos;

// Adds access to the water capsule to the plant world; positions, basin, signals and harvest
// helpers come from the base fixture.
class FarmingTest : public PlantWorldFixture {
protected:
    // The cast is unchecked, so the item registered under this name must really be a WaterCapsule.
    WaterCapsule& capsule() { return static_cast<WaterCapsule&>(*itemRegistry.getItemByName("main:testWaterCapsule")); }
};

TEST(FarmLandStatesTest, ThirtyTwoStatesIndexedByMetaWithNineBoxes)
{
    const std::vector<SpriteBlock::Sprite> sprites = FarmLand::makeSprites();
    ASSERT_EQ(sprites.size(), 32u);
    // The index is 16 for yorient, plus 4 times the water level, plus the fertility: 16 + 8 + 3 =
    // 27.
    const SpriteBlock::Sprite& wet = sprites[16 + 4 * 2 + 3];
    EXPECT_EQ(wet.name, "yorient/water2/fertility3");
    EXPECT_EQ(wet.textures[Side::West.value], "farmland/yorient/wetSide/fertility3");
    EXPECT_EQ(wet.textures[Side::East.value], "farmland/yorient/wetSide/fertility3");
    // Only the West and East sides of this orientation show the wet texture; South and Bottom keep
    // the water0 picture whatever the level, and Top shows the real level.
    EXPECT_EQ(wet.textures[Side::South.value], "farmland/yorient/water0/fertility3");
    EXPECT_EQ(wet.textures[Side::Bottom.value], "farmland/yorient/water0/fertility3");
    EXPECT_EQ(wet.textures[Side::Top.value], "farmland/yorient/water2/fertility3");
    EXPECT_EQ(sprites[1].textures[Side::West.value], "farmland/xorient/water0/fertility1") << "dry sides";
    EXPECT_EQ(sprites[1].name, "xorient/water0/fertility1");

    // Base, four ridges, then four furrow fillings whose width follows the water level.
    struct Furrow {
        int water;
        int minX;
        int maxX;
    };
    for (const Furrow furrow : { Furrow { 0, 4, 4 }, Furrow { 1, 3, 5 }, Furrow { 2, 2, 6 }, Furrow { 3, 0, 8 } }) {
        // Multiples of 4 select fertility 0 in the xorient half, so only the water level varies:
        // indices 0, 4, 8 and 12.
        const SpriteBlock::Sprite& sprite = sprites[static_cast<size_t>(4 * furrow.water)];
        ASSERT_EQ(sprite.boxes.size(), 9u);
        // The base is 7 units high; ridges and fillings make up the eighth.
        EXPECT_EQ(sprite.boxes[0], (BoundingBox<int> { { 0, 0, 0 }, { 8, 8, 7 } }));
        EXPECT_EQ(sprite.boxes[4], (BoundingBox<int> { { 0, 7, 7 }, { 8, 8, 8 } }));
        // Index 6 is the second filling, after the base at 0, the ridges at 1 to 4 and the first
        // filling at 5. At water 0 it runs from x = 4 to 4, a box of no width, so the count of
        // nine holds at each level.
        EXPECT_EQ(sprite.boxes[6], (BoundingBox<int> { { furrow.minX, 2, 7 }, { furrow.maxX, 3, 8 } }))
            << "water " << furrow.water;
        EXPECT_TRUE(sprite.boxTextures.empty());
    }
}

TEST_F(FarmingTest, FarmLandCollidesAsAWholeCell)
{
    set(soilPos, "main:farmland", soilMeta(1, 0));
    std::vector<BoundingBox<double>> boxes;
    // Entities collide with one full cell, not with the nine sprite boxes, so the furrows do not
    // count.
    kind("main:farmland").getCollisionBoxes(*plants, soilPos, boxes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].min, glm::dvec3(soilPos));
    EXPECT_EQ(boxes[0].max, glm::dvec3(soilPos) + 1.0);
}

TEST_F(FarmingTest, FullWaterCellRaisesALevelPerCheckUpToThree)
{
    setBasinFluid("main:waterBlock", 255);
    set(soilPos, "main:farmland", soilMeta(1, 0));

    for (int level = 1; level <= FarmLand::maxWaterLevel; ++level) {
        // The delay is drawn anew for each check, so it is read in each round and only its range
        // of 60 to 119 ticks is fixed.
        const std::optional<uint64_t> delay = pendingDelay(soilPos, FarmLand::waterCheckSignal);
        ASSERT_TRUE(delay) << level;
        EXPECT_GE(*delay, 60u);
        EXPECT_LT(*delay, 120u);
        // One tick more than the delay makes sure that the check has run, and fewer than two
        // shortest delays could not hide a second one.
        ticks(*delay + 1);
        EXPECT_EQ(waterLevel(), level);
        // The cell's meta falls from 255 to 239, 223 and 207 over the three levels.
        EXPECT_EQ(metaAt(waterPos), 255 - 16 * level) << "16 units a level";
    }
    EXPECT_EQ(soilNutrition(), 1);
    // Longer than the largest possible delay, so a fourth check would have shown itself by now.
    ticks(200);
    EXPECT_EQ(waterLevel(), 3);
    EXPECT_EQ(metaAt(waterPos), 255 - 48);
    EXPECT_FALSE(pendingDelay(soilPos, FarmLand::waterCheckSignal)) << "a full farmland stops checking";
}

TEST_F(FarmingTest, SmallWaterCells)
{
    struct Case {
        uint8_t waterMeta;
        int expectedLevel;
        const char* expectedCell;
    };
    // A cell's meta is its amount minus one.
    for (const Case& cell : { Case { 15, 1, "main:air" }, Case { 14, 0, "main:waterBlock" } }) {
        set(soilPos, "main:air");
        // Meta 15 means 16 units, exactly the price of one level, so the cell is emptied and turns
        // to air. Meta 14 means 15 units, one too few, and the cell must keep them.
        setBasinFluid("main:waterBlock", cell.waterMeta);
        set(soilPos, "main:farmland", soilMeta(1, 0));
        // The first check comes after fewer than 120 ticks, so it has run by then.
        ticks(120);
        EXPECT_EQ(waterLevel(), cell.expectedLevel) << int(cell.waterMeta);
        EXPECT_EQ(nameAt(waterPos), cell.expectedCell) << int(cell.waterMeta);
    }
}

TEST_F(FarmingTest, OtherFluidsGiveNoWater)
{
    setBasinFluid("main:oilBlock", 255);
    set(soilPos, "main:farmland", soilMeta(1, 0));
    ticks(120);
    EXPECT_EQ(waterLevel(), 0);
    // A refused fluid must not be drained either.
    EXPECT_EQ(metaAt(waterPos), 255);
}

TEST_F(FarmingTest, DryFarmLandTakesALevelOnlyFromFarmLandTwoLevelsWetter)
{
    struct Case {
        int neighbourLevel;
        int expectedOwn;
        int expectedNeighbour;
    };
    // Next to the soil along y, so the two cells share a vertical side.
    const glm::ivec3 neighbourPos { 5, 4, 0 };
    // From 2 and 0 the pair settles at 1 and 1. With 1 and 0 nothing moves, as a transfer would
    // only swap the levels back and forth. From 3 and 0 one level moves, and the remaining 2 and 1
    // differ too little for another.
    for (const Case& pair : { Case { 2, 1, 1 }, Case { 1, 0, 1 }, Case { 3, 1, 2 } }) {
        set(soilPos, "main:air");
        set(neighbourPos, "main:farmland", soilMeta(2, pair.neighbourLevel));
        set(soilPos, "main:farmland", soilMeta(1, 0));
        // Room for four checks even at the longest delay, so the expected levels are where the
        // pair comes to rest.
        ticks(500);
        EXPECT_EQ(waterLevel(), pair.expectedOwn) << pair.neighbourLevel;
        EXPECT_EQ(FarmLand::getWaterLevelFromMeta(metaAt(neighbourPos)), pair.expectedNeighbour) << pair.neighbourLevel;
        EXPECT_EQ(FarmLand::getNutritionFromMeta(metaAt(neighbourPos)), 2) << "other bits stay";
    }
}

TEST_F(FarmingTest, HorizontalNeighbourChangesRestartTheCheckAndVerticalOnesDoNot)
{
    set(soilPos, "main:farmland", soilMeta(2, 3));
    ticks(200);
    // No signal may be left over here, or the checks below could not tell a restarted check from
    // an old one.
    ASSERT_EQ(pendingSignalCount(), 0u);

    set({ 5, 5, 1 }, "main:testStone");
    // The stone lies on top of the farmland, in the crop's cell, where changes must not wake the
    // water check.
    EXPECT_FALSE(pendingDelay(soilPos, FarmLand::waterCheckSignal));
    set({ 6, 5, 0 }, "main:testStone");
    // The neighbour at x = 6 touches a side, and the check restarts even though the farmland is
    // already at level 3.
    const std::optional<uint64_t> delay = pendingDelay(soilPos, FarmLand::waterCheckSignal);
    ASSERT_TRUE(delay);
    EXPECT_GE(*delay, 60u);
    EXPECT_LT(*delay, 120u);
}

TEST_F(FarmingTest, FarmLandYieldsSandDirtOrGrassByNutrition)
{
    // Indexed by nutrition: 0 gives sand, 1 and 2 give dirt, 3 gives grass.
    const std::vector<std::string> expected { "main:sand x1", "main:dirt x1", "main:dirt x1", "main:grass x1" };
    for (int level = 0; level <= 3; ++level) {
        set(soilPos, "main:farmland", soilMeta(level, 2));
        EXPECT_EQ(harvestAt(soilPos), std::vector<std::string> { expected[static_cast<size_t>(level)] }) << level;
    }
}

TEST_F(FarmingTest, WateringByHand)
{
    struct Case {
        int startLevel;
        int held;
        int expectedLevel;
        int expectedHeld;
    };
    // A short pull goes back into the container; at level 3 the container is left alone.
    const std::vector<Case> cases { { 0, 100, 1, 36 }, { 2, 64, 3, 0 }, { 1, 40, 1, 40 }, { 3, 100, 3, 100 } };
    const std::shared_ptr<Player> player = plants->addPlayer();
    for (const Case& watering : cases) {
        set(soilPos, "main:farmland", soilMeta(2, watering.startLevel));
        // A level costs 64 units by hand: 100 leaves 36 and 64 leaves 0, while 40 is too little,
        // so the level stays and the 40 units remain.
        player->holdingStack() = capsule().holding(watering.held);
        kind("main:farmland").onInteract(*plants, *player, soilPos, Side::Top, RGBABytes {});
        EXPECT_EQ(waterLevel(), watering.expectedLevel) << watering.held;
        EXPECT_EQ(soilNutrition(), 2);
        EXPECT_EQ(capsule().getFluidAmount(player->holdingStack()), watering.expectedHeld) << watering.held;
    }
}

TEST_F(FarmingTest, WheatOnExhaustedSoilNeverGrowsAndYieldsOneSeed)
{
    set(soilPos, "main:farmland", soilMeta(0, 3));
    set(cropPos, "main:wheatSeeds");
    // With nutrition 0 no growth is scheduled at planting, even on fully watered soil.
    EXPECT_FALSE(pendingDelay(cropPos, FarmPlant::growthSignal));
    EXPECT_EQ(harvestAt(cropPos), std::vector<std::string> { "main:wheatSeeds x1" });
}

TEST_F(FarmingTest, SeedStepOnExhaustedSoilChangesNothing)
{
    // Both a dry and a full soil, since a dry step kills wheat on soil that still has nutrition.
    for (const int water : { 0, 3 }) {
        set(soilPos, "main:farmland", soilMeta(0, water));
        set(cropPos, "main:wheatSeeds");
        // Lets the farmland's own water checks finish, so the signal count at the end concerns the
        // crop alone.
        ticks(200);
        // Sent by hand because exhausted soil never schedules it; this covers a signal that
        // arrives anyway.
        plants->sendSignal(cropPos, FarmPlant::growthSignal, 1);
        ticks(2);
        EXPECT_EQ(metaAt(soilPos), soilMeta(0, water)) << water;
        EXPECT_EQ(metaAt(cropPos), 0) << water;
        EXPECT_EQ(pendingSignalCount(), 0u) << water;
    }
}

TEST_F(FarmingTest, WetWheatRipensInTwoStepsAndYieldsByNutrition)
{
    struct Case {
        int nutrition;
        uint64_t stepTicks;
        std::vector<std::string> harvest;
    };
    // The step length depends on nutrition: 172800 ticks at 2 and half of that, 86400, at 3, where
    // the harvest is also doubled.
    const std::vector<Case> cases {
        { 2, 2 * 86400, { "main:wheatSeeds x1", "main:wheat x4" } },
        { 3, 86400, { "main:wheatSeeds x2", "main:wheat x8" } },
    };
    for (const Case& crop : cases) {
        set(cropPos, "main:air");
        // Refilled for each case, so the farmland has water to draw on during the long wait
        // between the steps.
        setBasinFluid("main:waterBlock", 255);
        set(soilPos, "main:farmland", soilMeta(crop.nutrition, 3));
        set(cropPos, "main:wheatSeeds");
        for (int stage = 1; stage <= 2; ++stage) {
            // The stage is in the meta's low two bits. The limit is the longest allowed step, and
            // running into it yields an empty result, which the assertion reports.
            const std::optional<uint64_t> taken
                = tickUntil([&] { return (metaAt(cropPos) & 3) == stage; }, crop.stepTicks + 18000);
            ASSERT_TRUE(taken) << crop.nutrition << " stage " << stage;
            // Each step takes its base length plus up to 17999 ticks, so the time is checked as a
            // range.
            EXPECT_GE(*taken, crop.stepTicks);
            EXPECT_LT(*taken, crop.stepTicks + 18000);
        }
        // The crop keeps the nutrition from before the soil lost its point, above the two stage
        // bits: 2 gives 8 | 2 = 10 and 3 gives 12 | 2 = 14. The harvest follows this number, not
        // what the soil has left.
        EXPECT_EQ(metaAt(cropPos), (crop.nutrition << 2) | 2) << "ripe, with the nutrition recorded";
        // Two growth steps cost the soil one point in total.
        EXPECT_EQ(soilNutrition(), crop.nutrition - 1);
        EXPECT_FALSE(pendingDelay(cropPos, FarmPlant::growthSignal));
        EXPECT_EQ(harvestAt(cropPos), crop.harvest);
    }
}

TEST_F(FarmingTest, DryStepKillsWheat)
{
    struct Case {
        int water;
        int expectedNutrition;
    };
    // Dry at the first step: the seed still costs a nutrition point. Wet at the first step and
    // dry at the second: the first step took the point.
    for (const Case& soil : { Case { 0, 1 }, Case { 1, 1 } }) {
        set(soilPos, "main:farmland", soilMeta(2, soil.water));
        set(cropPos, "main:wheatSeeds");
        // Two steps at the longest length for nutrition 2, or 381600 ticks, which covers a death
        // at the first step as well as at the second.
        ASSERT_TRUE(tickUntil([&] { return metaAt(cropPos) == FarmPlant::deadStage; }, 2 * (172800 + 18000)))
            << soil.water;
        EXPECT_EQ(soilNutrition(), soil.expectedNutrition) << soil.water;
        EXPECT_EQ(waterLevel(), 0);
        EXPECT_FALSE(pendingDelay(cropPos, FarmPlant::growthSignal));
        // Dead wheat gives nothing back, not even the seed.
        EXPECT_EQ(harvestAt(cropPos), std::vector<std::string> {});
        set(cropPos, "main:air");
    }
}

TEST_F(FarmingTest, WheatBreaksWhenItsFarmLandGoesAndStaysWhenOnlyTheMetaChanges)
{
    set(soilPos, "main:farmland", soilMeta(2, 1));
    set(cropPos, "main:wheatSeeds");
    // Only the water level in the meta changes and the block stays farmland, yet neighbours are
    // notified, so the crop has to look at the block kind.
    plants->setBlockMeta(soilPos, soilMeta(2, 3), true);
    EXPECT_EQ(nameAt(cropPos), "main:wheatSeeds");

    set(soilPos, "main:dirt");
    EXPECT_EQ(nameAt(cropPos), "main:air");
    // The wheat had not grown, so its drop is the single seed.
    EXPECT_EQ(droppedItems(), std::vector<std::string> { "main:wheatSeeds x1" });
}

TEST_F(FarmingTest, WheatIsPlantedOnlyOnFarmLand)
{
    set(soilPos, "main:farmland", soilMeta(1, 0));
    set({ 6, 5, 0 }, "main:dirt");
    const std::shared_ptr<Player> player = plants->addPlayer();
    // Passed by reference to canPlace, which could change it; wheat starts at stage 0, so it must
    // still be 0 afterwards.
    uint8_t meta = 0;
    EXPECT_TRUE(kind("main:wheatSeeds").canPlace(*plants, *player, cropPos, Side::Bottom, meta));
    // This cell is above the dirt, so the block below alone decides between the two calls.
    EXPECT_FALSE(kind("main:wheatSeeds").canPlace(*plants, *player, { 6, 5, 1 }, Side::Bottom, meta));
    EXPECT_EQ(meta, 0);
}

} // namespace

} // namespace plantTest

} // namespace quarrytide
