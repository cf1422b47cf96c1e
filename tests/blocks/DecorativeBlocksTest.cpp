/*
 * Checks the state, sprites, light and drops of decorative blocks: bricks, glass, crystals, a
 * centrifuge, a chain and a blob. Some tests ask a block kind directly, while others change cells
 * of the fixture's world and read back the meta or the dropped stacks. Sprite boxes are measured
 * in eighths of a cell, so a full cube runs from 0 to 8.
 */
#include <gtest/gtest.h>

#include "KindsWorldFixture.h"

namespace quarrytide {

namespace {
class Decorative : public kindsTest::KindsWorldFixture {
protected:
    const glm::ivec3 brick { 8, 8, 0 };
    const glm::ivec3 west { 7, 8, 0 };
    const glm::ivec3 north { 8, 9, 0 };
};

} // namespace

TEST(BrickSprites, SixteenFullCubesNamedByTheirMaskNorthFirst)
{
    // The name spells the index in binary with the North bit first: 9 is 8 + 1, North and West,
    // and gives 1001.
    const std::vector<SpriteBlock::Sprite> states = Bricks::makeSprites("stoneBricks");
    ASSERT_EQ(states.size(), 16u);
    EXPECT_EQ(states[0].name, "0000");
    EXPECT_EQ(states[1].name, "0001");
    EXPECT_EQ(states[9].name, "1001");
    EXPECT_EQ(states[15].name, "1111");
    for (const SpriteBlock::Sprite& state : states) {
        EXPECT_EQ(state.boxes, (kindsTest::VoxelBoxes { { glm::ivec3(0), glm::ivec3(8) } }));
        EXPECT_EQ(state.textures[Side::North.value], "stoneBricks");
    }
}

// Each side has its own bit in the meta, with West 1, East 2 and North 8, so stone to the West and
// North gives 1 + 8 = 9. A neighbour counts only while it is fully opaque: glass in the West cell
// takes the 1 away and a brick there brings it back.
TEST_F(Decorative, BricksMarkTheirFullyOpaqueHorizontalNeighbours)
{
    set(west, kind.stone);
    set(north, kind.stone);
    set(brick, kind.bricks);
    EXPECT_EQ(metaAt(brick), 9);

    set(west, kind.glass);
    EXPECT_EQ(metaAt(brick), 8);
    set(west, kind.bricks);
    EXPECT_EQ(metaAt(brick), 9);
    // The new brick marks its East neighbour, the first brick, in turn.
    EXPECT_EQ(metaAt(west), 2);

    set(brick + glm::ivec3(0, 0, 1), kind.stone);
    // The mask has no bit for the cells above and below, so neither the stone on top nor air
    // beneath changes the 9.
    localWorld->setBlockAt(brick - glm::ivec3(0, 0, 1), 0, 0, true);
    EXPECT_EQ(metaAt(brick), 9);
}

TEST_F(Decorative, GlassIsNeverFullyOpaqueAndTheBlobLightsWhite)
{
    EXPECT_FALSE(kind.glass.isFullyOpaque());
    EXPECT_TRUE(kind.glass.canManuallyDig());
    EXPECT_TRUE(kind.bricks.isFullyOpaque());
    EXPECT_FALSE(kind.bricks.canManuallyDig());
    Blob blob("main:blob");
    for (const uint8_t meta : { 0, 1, 7, 255 })
        EXPECT_EQ(blob.getLightColor(meta), glm::vec3(1.0f));
    EXPECT_TRUE(blob.canManuallyDig());
    Chain chain("main:chain");
    EXPECT_EQ(chain.getSprites().front().boxes, (kindsTest::VoxelBoxes { { { 2, 2, 0 }, { 6, 6, 8 } } }));
    EXPECT_TRUE(chain.canManuallyDig());
}

TEST_F(Decorative, TheCentrifugeStaysOffAndDropsItself)
{
    set(brick, kind.centrifuge);
    EXPECT_EQ(kind.centrifuge.getStateNames(), (std::vector<std::string> { "off", "on" }));
    EXPECT_EQ(metaAt(brick), 0);
    localWorld->breakBlock(brick, true);
    EXPECT_EQ(droppedStacks(), (std::vector<std::string> { "main:centrifuge x1" }));
}

TEST_F(Decorative, CrystalsDropTheirItemABlockOrThemselves)
{
    const glm::ivec3 cell { 8, 8, 1 };
    Crystal blockDrop("main:testBlockCrystal", "Block Crystal", "lapis", glm::vec3(0.0f), "main:kindStone");
    Crystal selfDrop("main:testSelfCrystal", "Self Crystal", "lapis", glm::vec3(0.0f), "");
    std::vector<ItemStack> out;
    // The kinds are asked directly, without placing a crystal in the cell first. The three calls
    // append to one vector, so the expected names follow the order of the calls.
    kind.lapisCrystal.getHarvestedStacks(*localWorld, cell, out);
    blockDrop.getHarvestedStacks(*localWorld, cell, out);
    selfDrop.getHarvestedStacks(*localWorld, cell, out);
    std::vector<std::string> names;
    for (ItemStack& stack : out)
        names.push_back(describeStack(stack));
    EXPECT_EQ(names, (std::vector<std::string> { "main:lapis x1", "main:kindStone x1", "main:testSelfCrystal x1" }));
}

TEST_F(Decorative, CrystalsGlowAtEveryMetaAndGrowFromTheirRootSide)
{
    for (uint8_t meta = 0; meta < 6; ++meta)
        EXPECT_EQ(kind.quartzCrystal.getLightColor(meta), glm::vec3(1.0f, 0.1f, 1.0f));
    const std::vector<std::string>& names = kind.quartzCrystal.getStateNames();
    EXPECT_EQ(names[SpriteBlock::selectState(5, names.size())], "attachedTop");
    const std::vector<SpriteBlock::Sprite> states = Crystal::makeSprites("quartzCrystal");
    ASSERT_EQ(states.size(), 6u);
    EXPECT_EQ(states[0].name, "attachedWest");
    // The root side is the top, so the boxes all end at z 8 and hang 6, 7 and 8 voxels down from
    // it.
    EXPECT_EQ(states[5].boxes,
        (kindsTest::VoxelBoxes {
            { { 1, 1, 2 }, { 4, 4, 8 } }, { { 3, 5, 1 }, { 6, 8, 8 } }, { { 5, 0, 0 }, { 8, 3, 8 } } }));
    // State 2 is rooted at y 0 and has the same three lengths, now along y.
    EXPECT_EQ(states[2].boxes,
        (kindsTest::VoxelBoxes {
            { { 1, 0, 1 }, { 4, 6, 4 } }, { { 5, 0, 3 }, { 8, 7, 6 } }, { { 0, 0, 5 }, { 3, 8, 8 } } }));
    EXPECT_EQ(states[3].textures[Side::Top.value], "quartzCrystal");
    EXPECT_EQ(kind.quartzCrystal.getIconTexture(), "quartzCrystal");
    EXPECT_FALSE(kind.quartzCrystal.canManuallyDig());
}

} // namespace quarrytide
