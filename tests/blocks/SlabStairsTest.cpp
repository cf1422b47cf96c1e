#include "blocks/kinds/Slab.h"
#include "blocks/kinds/Stairs.h"

#include <gtest/gtest.h>

#include "KindsWorldFixture.h"
#include "blocks/FluidBlock.h"

namespace quarrytide {

namespace {
class SlabsAndStairs : public kindsTest::KindsWorldFixture {
protected:
    Block& kindNamed(const std::string& name) { return *blockRegistry.getBlockByName(name); }

    Block& stoneSlab = kindNamed("main:kindStoneSlab");
    Block& stoneStairs = kindNamed("main:kindStoneStairs");
    const glm::ivec3 base { 8, 8, 0 };
    const glm::ivec3 slab { 8, 8, 1 };
};
// Registers a fluid before the fixture's world takes its block table.
struct WaterKind {
    WaterKind() { kindsOnce::registerBlockOnce<FluidBlock>("main:slabTestWater", "main:water"); }
};

class IntoWater : private WaterKind, public SlabsAndStairs { };
} // namespace

TEST_F(SlabsAndStairs, ASlabOnItsOpenFaceDoublesSilentlyAndBreaksIntoTwo)
{
    set(base, kind.stone);
    hold(stackOf(stoneSlab, 5));
    click(base, Side::Top);
    EXPECT_EQ(at(slab), &stoneSlab);
    EXPECT_EQ(metaAt(slab), 4);
    localWorld->sounds.clear();

    click(slab, Side::Top);
    EXPECT_EQ(metaAt(slab), Slab::doubleSlabMeta);
    EXPECT_EQ(player->holdingStack().count, 3);
    EXPECT_TRUE(localWorld->sounds.empty());
    EXPECT_EQ(at({ 8, 8, 2 })->getId(), "main:air");

    localWorld->breakBlock(slab, true);
    EXPECT_EQ(droppedStacks(), (std::vector<std::string> { "main:kindStoneSlab x2" }));
}

TEST_F(SlabsAndStairs, OtherFacesAndOtherKindsPlaceInTheNeighbouringCell)
{
    set(slab, stoneSlab, Side::Bottom.value);
    hold(stackOf(stoneSlab, 5));
    click(slab, Side::East);
    EXPECT_EQ(metaAt(slab), 4);
    EXPECT_EQ(at({ 9, 8, 1 }), &stoneSlab);
    EXPECT_EQ(metaAt({ 9, 8, 1 }), Side::West.value);

    hold(stackOf(kindNamed("main:kindDirtSlab"), 5));
    click(slab, Side::Top);
    EXPECT_EQ(metaAt(slab), 4);
    EXPECT_EQ(at({ 8, 8, 2 })->getId(), "main:kindDirtSlab");
    EXPECT_EQ(metaAt({ 8, 8, 2 }), 4);

    // A double slab takes the default path on every face.
    set(slab, stoneSlab, Slab::doubleSlabMeta);
    hold(stackOf(stoneSlab, 5));
    click(slab, Side::South);
    EXPECT_EQ(metaAt(slab), Slab::doubleSlabMeta);
    EXPECT_EQ(metaAt({ 8, 7, 1 }), Side::North.value);
}

TEST_F(SlabsAndStairs, TakeTheirBasesNameSoundsAndDigging)
{
    EXPECT_EQ(stoneSlab.getDisplayName(), "Stone Slab");
    EXPECT_EQ(stoneStairs.getDisplayName(), "Stone Stairs");
    // Copied while loading, which a server does too.
    for (Block* derived : { &stoneSlab, &stoneStairs }) {
        EXPECT_EQ(derived->getBreakingSound(), kind.stone.getBreakingSound());
        EXPECT_EQ(derived->getPlacingSound(), kind.stone.getPlacingSound());
        EXPECT_EQ(derived->getFootstepSounds(), kind.stone.getFootstepSounds());
    }
    EXPECT_NE(stoneSlab.getBreakingSound(), &Sound::NONE);
    EXPECT_TRUE(kindNamed("main:kindDirtSlab").canManuallyDig());
    EXPECT_FALSE(stoneSlab.canManuallyDig());
    EXPECT_FALSE(kindNamed("main:kindDirtStairs").canManuallyDig());
}

TEST_F(SlabsAndStairs, StairsFaceTheActorAndTheScrewdriverTurnsThem)
{
    // Facing East: the fourth quarter of a turn.
    player->yaw = 3.0f * 3.1415f / 2.0f;
    ASSERT_EQ(player->getSideFacing2D(), Side::East);
    hold(stackOf(stoneStairs, 2));
    useHeldOn(base + glm::ivec3(0, 0, -1), Side::Top);
    EXPECT_EQ(at(base), &stoneStairs);
    EXPECT_EQ(metaAt(base), Side::East.value);

    set(base, stoneStairs, Side::West.value);
    hold(ItemStack(kind.screwdriver, 1));
    std::vector<int> turns;
    for (int i = 0; i < 4; ++i) {
        click(base, Side::Top);
        turns.push_back(metaAt(base));
    }
    EXPECT_EQ(turns, (std::vector<int> { 1, 2, 3, 0 }));

    // Any other item is used as usual: here it places a block on top.
    hold(stackOf(kind.stone, 1));
    click(base, Side::Top);
    EXPECT_EQ(metaAt(base), 0);
    EXPECT_EQ(at(base + glm::ivec3(0, 0, 1)), &kind.stone);
}

} // namespace quarrytide

namespace quarrytide {

// A slab placed into a fluid cell is measured against its own half, whatever the fluid's level
// (its meta) would select among the slab's states.
TEST_F(IntoWater, ASlabIntoFluidMeetsEntitiesWithTheHalfItWillFill)
{
    struct Case {
        const char* name;
        uint8_t fluidMeta;
        // The height of a dropped item's centre above the cell's floor; its box reaches 0.4 up
        // and down.
        double itemHeight;
        bool placed;
    };
    const Case cases[] = {
        { "an item in the lower half, fluid reading as the upper half", 5, 0.05, false },
        { "an item in the lower half, fluid reading as the lower half", 4, 0.05, false },
        { "an item in the upper half only", 5, 0.95, true },
        { "an item in the upper half only, fluid reading as the lower half", 4, 0.95, true },
        { "an item in the upper half only, a full fluid cell", 255, 0.95, true },
    };
    set(base, kind.stone);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        localWorld->setBlockAt(slab, "main:slabTestWater", test.fluidMeta, false);
        const auto item = localWorld->spawn<ItemEntity>(
            glm::dvec3(slab) + glm::dvec3(0.5, 0.5, test.itemHeight), glm::vec3(0.0f), stackOf(kind.dirt));
        hold(stackOf(stoneSlab, 2));
        useHeldOn(base, Side::Top);
        EXPECT_EQ(at(slab) == &stoneSlab, test.placed);
        EXPECT_EQ(player->holdingStack().count, test.placed ? 1 : 2);
        item->despawn();
    }
}

} // namespace quarrytide
