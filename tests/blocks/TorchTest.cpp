/*
 * Tests the torch block from its generated sprites to its behaviour in a world. The first test
 * needs no world and checks the sprite list, whose order doubles as the meta numbering. The others
 * run in the shared kinds fixture: they place torches directly or through a held stack, then read
 * block, meta, stack count and dropped items back. Coordinates are cells, with the floor the tests
 * stand on at z = -1.
 */
#include "blocks/kinds/Torch.h"

#include <gtest/gtest.h>

#include "KindsWorldFixture.h"

namespace quarrytide {

namespace {
using Torches = kindsTest::KindsWorldFixture;

} // namespace

TEST(TorchSprites, AWallStickClimbsFromItsSupportAndEveryStateEndsAtTheTopCentre)
{
    const std::vector<SpriteBlock::Sprite> states = Torch::makeSprites();
    ASSERT_EQ(states.size(), 5u);
    const std::vector<std::string> names { "attachedWest", "attachedEast", "attachedSouth", "attachedNorth",
        "upright" };
    for (size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(states[i].name, names[i]);
        EXPECT_EQ(states[i].textures,
            (std::array<std::string, 6> {
                "torchSide", "torchSide", "torchSide", "torchSide", "torchBottom", "torchTop" }));
        // The last box is the tip, and it has the same top corner in all five states.
        EXPECT_EQ(states[i].boxes.back().max, glm::ivec3(5, 5, 7));
    }
    // Each box of the North state shifts one unit away from the wall at y = 8 and one unit up: the
    // lower y runs 6, 5, 4, 3 as z runs 1 to 4. The fifth box then rises straight to z = 7.
    EXPECT_EQ(states[3].boxes,
        (kindsTest::VoxelBoxes { { { 3, 6, 1 }, { 5, 8, 2 } }, { { 3, 5, 2 }, { 5, 7, 3 } },
            { { 3, 4, 3 }, { 5, 6, 4 } }, { { 3, 3, 4 }, { 5, 5, 5 } }, { { 3, 3, 5 }, { 5, 5, 7 } } }));
    EXPECT_EQ(states[0].boxes.front(), (BoundingBox<int> { { 0, 3, 1 }, { 2, 5, 2 } }));
    EXPECT_EQ(states[1].boxes[3], (BoundingBox<int> { { 3, 3, 4 }, { 5, 5, 5 } }));
    EXPECT_EQ(states[4].boxes, (kindsTest::VoxelBoxes { { { 3, 3, 0 }, { 5, 5, 7 } } }));
}

TEST_F(Torches, HangOnWallsAndStandOnFloorsButNeverHangFromACeiling)
{
    set({ 8, 8, 3 }, kind.stone);
    hold(stackOf(kind.torch, 3));
    useHeldOn({ 8, 8, 3 }, Side::Bottom);
    // The torch would have landed in the cell below the stone; a refused placement also leaves the
    // stack at 3.
    EXPECT_EQ(at({ 8, 8, 2 })->getId(), "main:air");
    EXPECT_EQ(player->holdingStack().count, 3);

    // The South face of a block to the north: the torch hangs on a North wall.
    useHeldOn({ 8, 8, 3 }, Side::South);
    EXPECT_EQ(at({ 8, 7, 3 }), &kind.torch);
    // Meta 3 is the index of "attachedNorth": the supporting stone lies north of the torch's cell.
    EXPECT_EQ(metaAt({ 8, 7, 3 }), 3);
    EXPECT_EQ(kind.torch.getStateNames()[3], "attachedNorth");

    useHeldOn({ 8, 8, -1 }, Side::Top);
    EXPECT_EQ(metaAt({ 8, 8, 0 }), Torch::uprightMeta);
    // Two placements out of three torches, one on the wall and one on the floor, leave 1.
    EXPECT_EQ(player->holdingStack().count, 1);
}

TEST_F(Torches, BreakAndDropOnlyWhenTheirSupportGoes)
{
    set({ 8, 8, 0 }, kind.torch, Torch::uprightMeta);
    set({ 9, 8, 0 }, kind.stone);
    set({ 9, 8, 0 }, *localWorld->getBlockById(0));
    // Placing and removing the stone at x = 9 changes a neighbour that does not carry the upright
    // torch, so it must stay.
    EXPECT_EQ(at({ 8, 8, 0 }), &kind.torch);
    EXPECT_TRUE(droppedStacks().empty());

    localWorld->setBlockAt({ 8, 8, -1 }, 0, 0, true);
    EXPECT_EQ(at({ 8, 8, 0 })->getId(), "main:air");
    EXPECT_EQ(droppedStacks(), (std::vector<std::string> { "main:torch x1" }));
}

TEST_F(Torches, LetEntitiesPassAndFlicker)
{
    set({ 8, 8, 0 }, kind.torch, Torch::uprightMeta);
    // The box fills the cell, so it overlaps the torch's sprite and would hit if the torch
    // collided at all.
    const BoundingBox<double> wholeCell { { 8.0, 8.0, 0.0 }, { 9.0, 9.0, 1.0 } };
    EXPECT_FALSE(kind.torch.isIntersectedBy(*localWorld, { 8, 8, 0 }, wholeCell));
    for (uint8_t meta = 0; meta <= Torch::uprightMeta; ++meta) {
        EXPECT_EQ(kind.torch.getLightColor(meta), glm::vec3(0.8f, 0.6f, 0.1f));
        EXPECT_EQ(kind.torch.getLightVariance(meta), 0.13f);
    }
    EXPECT_TRUE(kind.torch.canManuallyDig());
}

} // namespace quarrytide
