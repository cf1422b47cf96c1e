// Saplings growing into trees, logs and leaves with their chance drops, and the small wild
// plants (mushrooms, the tulip, the pebble) on a flat test world.

#include <gtest/gtest.h>

#include "PlantWorldFixture.h"

namespace quarrytide {

namespace plantTest {

namespace {

// Drives saplings through their growth signals tick by tick and compares the column of blocks, the
// soil's nutrition and the drops with what is expected. A tree test either runs a sapling through
// all its steps or plants one at its last meta with the final step already scheduled. That final
// step puts itself off while chunks it needs are missing, so the surroundings are loaded first.
// The wild plant tests seed the world's random generator before a harvest, and change the ground
// under a plant to see whether it stays.
constexpr glm::ivec3 saplingPos = plantPos;

class TreesTest : public PlantWorldFixture {
protected:
    // Loads and keeps every chunk that a live sculptor around the sapling asks for.
    void loadSculptorChunks()
    {
        // The origins are listed per axis, so every combination of x, y and z has to be loaded for
        // the final step to find its chunks ready.
        for (const int z : LiveSculptor::verticalOrigins(saplingPos.z, Sapling::sculptorHeight)) {
            for (const int x : LiveSculptor::horizontalOrigins(saplingPos.x)) {
                for (const int y : LiveSculptor::horizontalOrigins(saplingPos.y))
                    loadChunk({ x, y, z });
            }
        }
    }
    // A sapling one step from its tree.
    void plantGrownSapling(const std::string& name, int nutrition)
    {
        set(soilPos, "main:farmland", soilMeta(nutrition, 3));
        set(saplingPos, name);
        // Placing the sapling on fertile soil schedules its ordinary growth step, more than a
        // thousand ticks off at nutrition 2. It is cancelled so that the signal sent below is the
        // one step pending.
        plants->cancelSignals(saplingPos);
        plants->setBlockMeta(saplingPos, Sapling::fullyGrownMeta, false);
        // A signal with delay 1 runs in the second tick from here, hence the two ticks of
        // runScheduledStep.
        plants->sendSignal(saplingPos, Sapling::growthSignal, 1);
    }
    // Runs the step that plantGrownSapling scheduled.
    void runScheduledStep() { ticks(2); }
    // The column of blocks from pos upward until the first air.
    std::vector<std::string> columnFrom(glm::ivec3 pos)
    {
        std::vector<std::string> names;
        // The result is empty when pos itself is air. Blocks above a gap are not seen, so a trunk
        // with a hole would come back cut short.
        for (; nameAt(pos) != "main:air"; ++pos.z)
            names.push_back(nameAt(pos));
        return names;
    }
};

TEST_F(TreesTest, SaplingOnExhaustedSoilNeitherGrowsNorDies)
{
    set(soilPos, "main:farmland", soilMeta(0, 3));
    set(saplingPos, "main:oakSapling");
    // The soil is full of water here, so it is the nutrition of 0 alone that keeps a growth step
    // from being scheduled.
    EXPECT_FALSE(pendingDelay(saplingPos, Sapling::growthSignal));
    // At nutrition 2 a step comes within 1530 ticks, so 3000 would be long enough to see growth or
    // death.
    ticks(3000);
    EXPECT_EQ(metaAt(saplingPos), 0);
    EXPECT_EQ(harvestAt(saplingPos), std::vector<std::string> { "main:oakSapling x1" });
}

TEST_F(TreesTest, SaplingDiesAtTheFirstStepWithoutWaterAndYieldsNothing)
{
    // Three levels of water last three steps; the fourth finds the soil dry.
    set(soilPos, "main:farmland", soilMeta(2, 3));
    set(saplingPos, "main:oakSapling");
    const std::optional<uint64_t> delay = pendingDelay(saplingPos, Sapling::growthSignal);
    ASSERT_TRUE(delay);
    EXPECT_GE(*delay, 1350u);
    EXPECT_LT(*delay, 1530u);
    // A step adds 2 to the meta, so three steps lead from 0 to 6. A delay of at most 1529 runs by
    // tick 1530, which bounds the wait at 3 * 1530 = 4590 ticks.
    ASSERT_TRUE(tickUntil([&] { return metaAt(saplingPos) == 6; }, 3 * 1530));
    ASSERT_TRUE(tickUntil([&] { return metaAt(saplingPos) == Sapling::deadMeta; }, 1530));
    EXPECT_FALSE(pendingDelay(saplingPos, Sapling::growthSignal));
    // Dying costs the soil nothing; in the tests where a tree grows, the nutrition drops by one.
    EXPECT_EQ(soilNutrition(), 2);
    EXPECT_EQ(harvestAt(saplingPos), std::vector<std::string> {});
}

TEST_F(TreesTest, WateredSaplingOnRichSoilBecomesATreeAfter127StepsAndTheFinalOne)
{
    loadSculptorChunks();
    setBasinFluid("main:waterBlock", 255);
    set(soilPos, "main:farmland", soilMeta(3, 3));
    set(saplingPos, "main:oakSapling");

    // The water cell is topped up every tick: a spring that never runs dry.
    int steps = 0;
    uint8_t lastMeta = 0;
    // The limit covers 127 growth steps and the final one at no more than 855 ticks each: 128 *
    // 855 = 109440 ticks.
    const auto grown = tickUntil(
        [&] {
            plants->setBlockMeta(waterPos, 255, false);
            // This is tested before the meta, because after the final step the cell holds a log
            // whose meta says nothing about growth. The final step is therefore not counted in
            // steps.
            if (nameAt(saplingPos) != "main:oakSapling")
                return true;
            if (metaAt(saplingPos) != lastMeta) {
                lastMeta = metaAt(saplingPos);
                ++steps;
            }
            return false;
        },
        128 * 855);
    ASSERT_TRUE(grown);
    // Steps are counted as changes of the meta. At 2 a step, 127 of them lead from 0 to 254.
    EXPECT_EQ(steps, 127);
    EXPECT_EQ(lastMeta, Sapling::fullyGrownMeta);
    EXPECT_EQ(soilNutrition(), 2);
    EXPECT_EQ(nameAt(soilPos), "main:farmland");

    // With nutrition 3 the trunk height is 13 to 16 and the crown's radius 4: the logs run from
    // the sapling's cell up to the crown's centre, 4 below the crown's top.
    const std::vector<std::string> column = columnFrom(saplingPos);
    const size_t trunk = static_cast<size_t>(std::count(column.begin(), column.end(), "main:oakLog"));
    // A trunk height of 13 gives 13 + 4 = 17 logs and one of 16 gives 20.
    EXPECT_GE(trunk, 13u + 4u);
    EXPECT_LE(trunk, 16u + 4u);
    EXPECT_EQ(column.front(), "main:oakLog");
    // The crown's radius leaves four leaves above the topmost log. With 17 logs the column is 21
    // blocks high.
    EXPECT_EQ(column.size(), trunk + 4);
    EXPECT_EQ(column.back(), "main:leaves");
    // The topmost log, at offset trunk - 1, is the crown's centre. At its level the leaves reach
    // exactly 4 cells sideways and the fifth cell is air.
    EXPECT_EQ(nameAt(saplingPos + glm::ivec3(4, 0, static_cast<int>(trunk) - 1)), "main:leaves");
    EXPECT_EQ(nameAt(saplingPos + glm::ivec3(5, 0, static_cast<int>(trunk) - 1)), "main:air");
}

TEST_F(TreesTest, CactusGrowsATrunkOnly)
{
    loadSculptorChunks();
    plantGrownSapling("main:cactusSapling", 3);
    runScheduledStep();
    const std::vector<std::string> column = columnFrom(saplingPos);
    // For an empty column the comparison below would be 0 == 0 and pass, so a cactus that never
    // grew has to be caught here.
    ASSERT_FALSE(column.empty());
    EXPECT_EQ(static_cast<size_t>(std::count(column.begin(), column.end(), "main:cactusLog")), column.size());
    for (const glm::ivec3 beside : { glm::ivec3(1, 0, 0), glm::ivec3(0, 1, 0), glm::ivec3(-1, 0, 0) }) {
        // The extra 2 covers two levels above the trunk's end, where leaves of a crown would hang
        // beside it.
        for (int z = 0; z < static_cast<int>(column.size()) + 2; ++z)
            EXPECT_EQ(nameAt(saplingPos + beside + glm::ivec3(0, 0, z)), "main:air");
    }
    EXPECT_EQ(soilNutrition(), 2);
}

TEST_F(TreesTest, FinalStepWaitsUntilTheSculptorsChunksAreReady)
{
    plantGrownSapling("main:oakSapling", 2);
    {
        // The worker loads nothing while the step asks for the sculptor's chunks.
        WorkerGate gate;
        // The step must not run before the worker is held, or the worker could deliver chunks in
        // the meantime. The enclosing block ends right after the step, which destroys the gate
        // before loadSculptorChunks asks for chunks.
        ASSERT_TRUE(gate.waitUntilEntered());
        runScheduledStep();
    }
    EXPECT_EQ(nameAt(saplingPos), "main:oakSapling");
    // The sapling keeps its last meta and the soil its nutrition while waiting, so the final step
    // can simply be run again in full.
    EXPECT_EQ(metaAt(saplingPos), Sapling::fullyGrownMeta);
    // Due at the tick now running: one tick after the step that found the chunks missing.
    EXPECT_EQ(pendingDelay(saplingPos, Sapling::growthSignal), std::optional<uint64_t>(0));
    EXPECT_EQ(soilNutrition(), 2);

    loadSculptorChunks();
    // A pending delay of 0 runs in the very next tick, so a single tick completes the tree.
    tick();
    EXPECT_EQ(nameAt(saplingPos), "main:oakLog");
    EXPECT_EQ(soilNutrition(), 1);
}

TEST_F(TreesTest, GrowingTreeSparesMachinesAndProtectedCells)
{
    loadSculptorChunks();
    // Both cells lie on the line of the trunk, which at nutrition 3 is at least 17 logs high, so
    // the growing tree has to deal with each of them.
    const glm::ivec3 machinePos = saplingPos + glm::ivec3(0, 0, 3);
    const glm::ivec3 protectedPos = saplingPos + glm::ivec3(0, 0, 5);
    set(machinePos, "main:testMachine");
    auto& monitor = plants->getMachine(machinePos)->getComponent<ChunkMonitorComponent>();
    monitor.monitor(handles.front());
    // The rule answers false for the one protected cell and true for others, so the rest of the
    // tree may still be placed.
    monitor.addCanBreakRule([protectedPos](glm::ivec3 pos) { return pos != protectedPos; });

    plantGrownSapling("main:oakSapling", 3);
    runScheduledStep();
    EXPECT_EQ(nameAt(saplingPos), "main:oakLog");
    EXPECT_EQ(nameAt(machinePos), "main:testMachine");
    EXPECT_TRUE(plants->getMachine(machinePos));
    EXPECT_EQ(nameAt(protectedPos), "main:air");
    // Logs directly below and above show that the trunk skips the protected cell and does not end
    // there.
    EXPECT_EQ(nameAt(protectedPos - glm::ivec3(0, 0, 1)), "main:oakLog");
    EXPECT_EQ(nameAt(protectedPos + glm::ivec3(0, 0, 1)), "main:oakLog");
}

TEST_F(TreesTest, SaplingsStandOnlyOnFarmLand)
{
    set(soilPos, "main:farmland", soilMeta(2, 0));
    set({ 6, 5, 0 }, "main:dirt");
    const std::shared_ptr<Player> player = plants->addPlayer();
    uint8_t meta = 0;
    // Farmland with no water still takes a sapling; the dirt next to it does not.
    EXPECT_TRUE(kind("main:oakSapling").canPlace(*plants, *player, saplingPos, Side::Bottom, meta));
    EXPECT_FALSE(kind("main:oakSapling").canPlace(*plants, *player, { 6, 5, 1 }, Side::Bottom, meta));

    set(saplingPos, "main:oakSapling");
    // Water and nutrition are kept in the farmland's meta, which changes as the sapling grows. A
    // sapling therefore has to survive meta changes below it, unlike the mushrooms and tulips
    // further down.
    plants->setBlockMeta(soilPos, soilMeta(2, 3), true);
    EXPECT_EQ(nameAt(saplingPos), "main:oakSapling");
    set(soilPos, "main:dirt");
    EXPECT_EQ(nameAt(saplingPos), "main:air");
    EXPECT_EQ(droppedItems(), std::vector<std::string> { "main:oakSapling x1" });
}

class WildPlantsTest : public PlantWorldFixture { };

TEST_F(WildPlantsTest, LogsDropTheirSaplingOnlyWhenTheChanceComesUp)
{
    set({ 1, 1, 0 }, "main:oakLog");
    seedForChance(LogBlock::saplingChance, true);
    EXPECT_EQ(harvestAt({ 1, 1, 0 }), (std::vector<std::string> { "main:oakLog x1", "main:oakSapling x1" }));
    // Seeding again matters because the previous harvest used up a random value.
    seedForChance(LogBlock::saplingChance, false);
    EXPECT_EQ(harvestAt({ 1, 1, 0 }), std::vector<std::string> { "main:oakLog x1" });
}

TEST_F(WildPlantsTest, LogsWithoutSaplingDrawNoRandomValue)
{
    set({ 1, 1, 0 }, "main:pineLog");
    seedForChance(LogBlock::saplingChance, true);
    // The generator is seeded so that the chance would come up. If the harvest drew a value, the
    // next one peeked at afterwards would differ from this one.
    const uint64_t next = plants->peekRandom();
    EXPECT_EQ(harvestAt({ 1, 1, 0 }), std::vector<std::string> { "main:pineLog x1" });
    EXPECT_EQ(plants->peekRandom(), next);
}

TEST_F(WildPlantsTest, LeavesDropAStickOnlyWhenTheChanceComesUp)
{
    set({ 1, 1, 0 }, "main:leaves");
    seedForChance(Leaves::stickChance, true);
    EXPECT_EQ(harvestAt({ 1, 1, 0 }), std::vector<std::string> { "main:stick x1" });
    seedForChance(Leaves::stickChance, false);
    EXPECT_EQ(harvestAt({ 1, 1, 0 }), std::vector<std::string> {});
}

TEST_F(WildPlantsTest, LogTexturesAndSounds)
{
    auto& oak = static_cast<LogBlock&>(kind("main:oakLog"));
    EXPECT_EQ(oak.getSprites()[0].textures[Side::North.value], "oakLogSide");
    EXPECT_EQ(oak.getSprites()[0].textures[Side::Top.value], "oakLogTopBottom");
    EXPECT_EQ(oak.getBreakingSound(), &Sound::logBreak);
    EXPECT_FALSE(oak.canManuallyDig());
    auto& cactus = static_cast<LogBlock&>(kind("main:cactusLog"));
    EXPECT_EQ(cactus.getSprites()[0].textures[Side::Bottom.value], "LogTopBottom");
    // This block is made just to compare sounds: it shows what a block has when nothing sets a
    // breaking sound of its own.
    BasicBlock plain("main:testPlain", "Plain", 1.0f, "plain");
    EXPECT_EQ(cactus.getBreakingSound(), plain.getBreakingSound()) << "a cactus keeps the plain sounds";
    EXPECT_TRUE(kind("main:leaves").canManuallyDig());
    EXPECT_EQ(&kind("main:leaves").getManualDiggingSound(), &Sound::leavesDigging);
}

TEST_F(WildPlantsTest, MushroomAndTulipStates)
{
    const std::vector<SpriteBlock::Sprite> mushroom = Mushroom::makeSprites("agaric");
    ASSERT_EQ(mushroom.size(), 1u);
    EXPECT_EQ(mushroom[0].name, "upright");
    EXPECT_EQ(mushroom[0].textures,
        (std::array<std::string, 6> { "mushrooms/agaric/icon", "mushrooms/agaric/icon", "mushrooms/agaric/icon",
            "mushrooms/agaric/icon", "mushrooms/agaric/bottom", "mushrooms/agaric/top" }));
    // The cap takes the full width of 0 to 8 between heights 3 and 7, on a stem 2 wide that
    // reaches from the ground up to 3.
    EXPECT_EQ(mushroom[0].boxes,
        (std::vector<BoundingBox<int>> { { { 0, 0, 3 }, { 8, 8, 7 } }, { { 3, 3, 0 }, { 5, 5, 3 } } }));
    EXPECT_EQ(static_cast<SpriteBlock&>(kind("main:oysterMushroom")).getIconTexture(), "mushrooms/oyster/icon");

    const std::vector<SpriteBlock::Sprite> tulip = Tulip::makeSprites();
    ASSERT_EQ(tulip.size(), 1u);
    EXPECT_EQ(tulip[0].name, "default");
    EXPECT_EQ(tulip[0].textures[Side::Top.value], "<invalid>");
    EXPECT_TRUE(tulip[0].boxes.empty());
}

TEST_F(WildPlantsTest, MushroomsAndTulipsStandOnGrassOrDirtAndBreakOnAnyUpdateFromBelow)
{
    const std::shared_ptr<Player> player = plants->addPlayer();
    for (const char* plant : { "main:oysterMushroom", "main:tulip" }) {
        struct Ground {
            const char* name;
            bool allowed;
        };
        // Farmland is refused here although it is what saplings require, so the two groups of
        // plants share no ground among these four.
        for (const Ground ground : { Ground { "main:grass", true }, Ground { "main:dirt", true },
                 Ground { "main:testStone", false }, Ground { "main:farmland", false } }) {
            set({ 5, 5, 0 }, ground.name);
            uint8_t meta = 0;
            // canPlace only answers the question: the cell above stays empty through this loop,
            // and nothing is added to the drops counted at the end.
            EXPECT_EQ(kind(plant).canPlace(*plants, *player, { 5, 5, 1 }, Side::Bottom, meta), ground.allowed)
                << plant << " on " << ground.name;
        }
        set({ 5, 5, 0 }, "main:dirt");
        set({ 5, 5, 1 }, plant);
        plants->setBlockMeta({ 5, 5, 0 }, 1, true);
        EXPECT_EQ(nameAt({ 5, 5, 1 }), "main:air") << plant << ": a meta change below";
        set({ 5, 5, 1 }, plant);
        set({ 5, 5, 0 }, "main:grass");
        // Dirt and grass both carry these plants, yet swapping one for the other still breaks
        // them: the update counts, not whether the new ground would be allowed.
        EXPECT_EQ(nameAt({ 5, 5, 1 }), "main:air") << plant << ": dirt turning into grass";
    }
    // Each plant is broken twice, once by the meta change and once by the new ground, which gives
    // 2 * 2 = 4 drops in the order of the loop.
    EXPECT_EQ(droppedItems(),
        (std::vector<std::string> {
            "main:oysterMushroom x1", "main:oysterMushroom x1", "main:tulip x1", "main:tulip x1" }));
}

TEST_F(WildPlantsTest, PebbleLiesOnlyOnFullyOpaqueBlocks)
{
    const std::shared_ptr<Player> player = plants->addPlayer();
    uint8_t meta = 0;
    set({ 5, 5, 0 }, "main:testGlass");
    EXPECT_FALSE(kind("main:pebble").canPlace(*plants, *player, { 5, 5, 1 }, Side::Bottom, meta));
    // Below layer 0 lies the flat world's own floor, so no ground has to be set for this cell.
    EXPECT_TRUE(kind("main:pebble").canPlace(*plants, *player, { 6, 6, 0 }, Side::Bottom, meta)) << "on stone";

    struct Case {
        const char* below;
        bool stays;
    };
    for (const Case change : { Case { "main:sand", true }, Case { "main:air", false }, Case { "main:testGlass", false },
             Case { "main:waterBlock", false } }) {
        set({ 5, 5, 0 }, "main:testStone");
        set({ 5, 5, 1 }, "main:pebble");
        set({ 5, 5, 0 }, change.below);
        // Unlike the tulip, the pebble judges the new block below: sand is opaque and keeps it,
        // while air, glass and water do not.
        EXPECT_EQ(nameAt({ 5, 5, 1 }), change.stays ? "main:pebble" : "main:air") << change.below;
    }
    // Three of the four cases break the pebble. The one on sand stays and adds no drop.
    EXPECT_EQ(droppedItems().size(), 3u);
    EXPECT_EQ(droppedItems().front(), "main:pebble x1");
}

TEST_F(WildPlantsTest, EntitiesPassThroughPlantsAndFluidsSweepAllButSaplingsAway)
{
    const glm::ivec3 pos { 5, 5, 1 };
    // The body fills the plant's whole cell, so a result of no intersection cannot come from the
    // body merely missing a smaller shape.
    const BoundingBox<double> body { glm::dvec3(pos), glm::dvec3(pos) + 1.0 };
    struct Case {
        const char* name;
        bool sweptAway;
    };
    for (const Case plant :
        { Case { "main:tallGrass", true }, Case { "main:wheatSeeds", true }, Case { "main:oysterMushroom", true },
            Case { "main:tulip", true }, Case { "main:pebble", true }, Case { "main:oakSapling", false } }) {
        Block& block = *blockRegistry.getBlockByName(plant.name);
        // Makes sure that the lookup returned the named kind, so that the checks below cannot pass
        // on some other block.
        ASSERT_EQ(block.getId(), plant.name);
        set(pos, plant.name);
        EXPECT_FALSE(block.isIntersectedBy(*plants, pos, body)) << plant.name;
        EXPECT_EQ(block.canSweepAway(), plant.sweptAway) << plant.name;
    }
}

} // namespace

} // namespace plantTest

} // namespace quarrytide
