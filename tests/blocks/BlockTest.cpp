/*
 * Pins down what the base block class answers when a kind overrides little, and how air differs
 * from it. PlainBlock stands in for an ordinary kind, and BoxesBlock lets a test choose the
 * collision boxes that the ray and overlap queries then work on. Sounds begin with what the
 * block's name implies and are then changed by chained setters, so the order of those calls
 * matters. The tests also cover name parsing, the list of details and the grinding output.
 */
#include "blocks/Block.h"
#include "support/KindsOnce.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/AirBlock.h"
#include "blocks/BlockTestShapes.h"
#include "foundation/Sound.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"
#include "support/PlainBlock.h"
#include "support/TestItems.h"
#include "world/TestWorld.h"

namespace quarrytide {

namespace {
using Sounds = std::vector<Sound*>;

const Sounds stoneFootsteps { &Sound::stoneFootsteps1, &Sound::stoneFootsteps2 };

// A kind whose boxes the test gives, in world units, whatever the cell.
class BoxesBlock : public PlainBlock {
public:
    explicit BoxesBlock(std::vector<BoundingBox<double>> boxes)
        : PlainBlock("main:testBoxes", 1.0f)
        , boxes(std::move(boxes))
    {
    }

    // Appends to the list without clearing it and keeps the given order, which matters to the ray
    // query because the first box hit in list order wins.
    void getCollisionBoxes(World&, glm::ivec3, std::vector<BoundingBox<double>>& out) override
    {
        out.insert(out.end(), boxes.begin(), boxes.end());
    }

private:
    const std::vector<BoundingBox<double>> boxes;
};

} // namespace

TEST(BlockNames, PureNamePrefixAndSuffix)
{
    struct Case {
        const char* name;
        const char* pureName;
    };
    // The pure name is what follows the first colon, so "a:b:c" gives "b:c". A name without a
    // colon is used whole, and "main:" leaves an empty one.
    for (const Case& c : { Case { "main:ironOre", "ironOre" }, Case { "stone", "stone" }, Case { "main:", "" },
             Case { "a:b:c", "b:c" } }) {
        const PlainBlock block(c.name, 1.0f);
        EXPECT_EQ(block.getPureName(), c.pureName) << c.name;
        // The empty text matches even where the pure name is empty itself.
        EXPECT_TRUE(block.isPrefixed("")) << c.name;
        EXPECT_TRUE(block.isSuffixed("")) << c.name;
    }
    const PlainBlock ore("main:ore", 1.0f);
    EXPECT_TRUE(ore.isSuffixed("ore"));
    // The suffix is looked for in the pure name only, never across the colon.
    EXPECT_FALSE(ore.isSuffixed(":ore"));
    // "main" stands before the colon and so is not part of what the prefix is compared with.
    EXPECT_FALSE(ore.isPrefixed("main"));
    EXPECT_TRUE(ore.isPrefixed("or"));
}

TEST(BlockSounds, TheStoneRuleLooksAtThePureNameOnly)
{
    struct Case {
        const char* name;
        bool stone;
    };
    // The near misses matter most: "cobblestone" contains the word but does not begin with it,
    // "ironOreBlock" has Ore followed by something other than the accepted endings, and
    // "stone:dirt" has the word before the colon.
    const Case cases[] = {
        { "main:stone", true },
        { "main:stoneTinOre", true },
        { "main:ironOre", true },
        { "main:diamondOreX", true },
        { "main:uraniumOreMantle", true },
        { "stoneWall", true },
        { "main:stoneSlab", true },
        { "main:cobblestone", false },
        { "main:ironOreBlock", false },
        { "main:", false },
        { "stone:dirt", false },
    };
    // No sound setter is called here, so whatever the block answers comes from its name alone. A
    // block outside the rule gives Sound::NONE, not a null pointer.
    for (const Case& c : cases) {
        const PlainBlock block(c.name, 1.0f);
        EXPECT_EQ(block.getPlacingSound(), c.stone ? &Sound::placingStone : &Sound::NONE) << c.name;
        EXPECT_EQ(block.getBreakingSound(), c.stone ? &Sound::rockBreak : &Sound::NONE) << c.name;
        EXPECT_EQ(block.getFallingSound(), c.stone ? &Sound::stoneFootsteps2 : &Sound::NONE) << c.name;
        EXPECT_EQ(block.getFootstepSounds(), c.stone ? stoneFootsteps : Sounds {}) << c.name;
    }
}

TEST(BlockSounds, EachSetSetsThreeSoundsAndAppendsItsFootsteps)
{
    // Holds a pointer to the setter, so that one loop can run the same checks over the five sound
    // sets.
    struct Case {
        Block& (Block::*set)();
        Sound* placing;
        Sound* breaking;
        Sound* falling;
        Sounds footsteps;
    };
    const Case cases[] = {
        { &Block::withStoneSounds, &Sound::placingStone, &Sound::rockBreak, &Sound::stoneFootsteps2, stoneFootsteps },
        { &Block::withDustSounds, &Sound::placingDust, &Sound::breakingDust, &Sound::fallOnDust,
            { &Sound::dustFootsteps1, &Sound::dustFootsteps2, &Sound::dustFootsteps3 } },
        { &Block::withWoodSounds, &Sound::woodKnock, &Sound::woodBreak, &Sound::woodKnock,
            { &Sound::woodFootsteps1, &Sound::woodFootsteps2, &Sound::woodFootsteps3 } },
        { &Block::withMetalSounds, &Sound::placingMetal, &Sound::breakingMetal, &Sound::fallingOnMetal,
            { &Sound::metalFootsteps1 } },
        { &Block::withGlassSounds, &Sound::placingGlass, &Sound::breakingGlass, &Sound::fallingOnGlass,
            { &Sound::glassFootsteps1 } },
    };
    for (const Case& c : cases) {
        PlainBlock block("main:plain", 1.0f);
        // The setter has to return the very block it was called on, or a chain of setters would
        // change some other object.
        Block& chained = (block.*c.set)();
        EXPECT_EQ(&chained, &block);
        EXPECT_EQ(block.getPlacingSound(), c.placing);
        EXPECT_EQ(block.getBreakingSound(), c.breaking);
        EXPECT_EQ(block.getFallingSound(), c.falling);
        EXPECT_EQ(block.getFootstepSounds(), c.footsteps);
    }

    // The name has already given this block two stone footsteps. The wood set replaces the three
    // single sounds but adds to the footsteps, leaving 2 + 3 = 5 with the stone ones first.
    PlainBlock stone("main:stone", 1.0f);
    stone.withWoodSounds();
    EXPECT_EQ(stone.getPlacingSound(), &Sound::woodKnock);
    EXPECT_EQ(stone.getBreakingSound(), &Sound::woodBreak);
    EXPECT_EQ(stone.getFallingSound(), &Sound::woodKnock);
    EXPECT_EQ(stone.getFootstepSounds(),
        (Sounds { &Sound::stoneFootsteps1, &Sound::stoneFootsteps2, &Sound::woodFootsteps1, &Sound::woodFootsteps2,
            &Sound::woodFootsteps3 }));
}

TEST(BlockSounds, SoundsFromAnotherKindReplaceTheFootsteps)
{
    PlainBlock glass("main:glass", 1.0f);
    // Later calls win for single sounds, so paint takes the place of the glass placing sound,
    // while clay joins the one glass footstep.
    glass.withGlassSounds().withFootstepSound(Sound::clay).withPlacingSound(Sound::paint);
    PlainBlock stone("main:stone", 1.0f);
    // Unlike the sound sets, this drops the footsteps the block had: the two stone ones go and the
    // two from glass remain.
    stone.withSoundsFrom(glass);
    EXPECT_EQ(stone.getPlacingSound(), &Sound::paint);
    EXPECT_EQ(stone.getBreakingSound(), &Sound::breakingGlass);
    EXPECT_EQ(stone.getFallingSound(), &Sound::fallingOnGlass);
    EXPECT_EQ(stone.getFootstepSounds(), (Sounds { &Sound::glassFootsteps1, &Sound::clay }));

    stone.withBreakingSound(Sound::axe).withFallingSound(Sound::collect);
    EXPECT_EQ(stone.getBreakingSound(), &Sound::axe);
    EXPECT_EQ(stone.getFallingSound(), &Sound::collect);
}

TEST(BlockSounds, ARandomFootstepIsOneOfTheKindsOrNone)
{
    const PlainBlock silent("main:plain", 1.0f);
    // With no footsteps to choose from, the answer is Sound::NONE, so a caller gets a usable
    // pointer.
    EXPECT_EQ(silent.getRandomFootstepSound(), &Sound::NONE);

    PlainBlock dust("main:sand", 1.0f);
    dust.withDustSounds();
    std::set<Sound*> seen;
    // With three equally likely sounds, the chance that 200 draws miss one of them is about 3 x
    // (2/3)^200, far too small to make the test flaky. Comparing whole sets also shows that
    // nothing else is returned.
    for (int i = 0; i < 200; ++i)
        seen.insert(dust.getRandomFootstepSound());
    EXPECT_EQ(seen, (std::set<Sound*> { &Sound::dustFootsteps1, &Sound::dustFootsteps2, &Sound::dustFootsteps3 }));
}

TEST(BlockDetails, NineDetailsInOrder)
{
    PlainBlock block("main:stone", 60.0f);
    block.grindsTo("main:stoneDust");
    // Compared as a vector, so the order counts as well as the content. Hardness is printed with
    // six decimals and flags as "0" or "1"; the two sounds come from the block's name.
    const std::vector<Block::Detail> expected {
        { "grindingOutputName", "main:stoneDust" },
        { "breakingSound", "rockBreak" },
        { "placingSound", "placingStone" },
        { "name", "main:stone" },
        { "hardness", "60.000000" },
        { "canManuallyDig", "0" },
        { "concealsFluidBelow", "1" },
        { "isFluidInteractable", "0" },
        { "canReplaceWithPlacedBlock", "0" },
    };
    EXPECT_EQ(block.getDetails(), expected);

    AirBlock air("main:air");
    const std::vector<Block::Detail> airDetails = air.getDetails();
    // Stops here on a wrong count, since the checks below index into the list. The positions are
    // those of the list above.
    ASSERT_EQ(airDetails.size(), 9u);
    EXPECT_EQ(airDetails[1], (Block::Detail { "breakingSound", "" }));
    EXPECT_EQ(airDetails[4], (Block::Detail { "hardness", "1.000000" }));
    EXPECT_EQ(airDetails[6], (Block::Detail { "concealsFluidBelow", "0" }));
    EXPECT_EQ(airDetails[8], (Block::Detail { "canReplaceWithPlacedBlock", "1" }));
}

TEST(BlockGrinding, NoOutputUntilTheKindGrindsToAnItem)
{
    // Registered before the first query, so the null item below is due to the missing grindsTo and
    // not to an unknown id.
    kindsOnce::registerItemOnce(makeTestItem("main:ironDust", "Iron Dust"));
    PlainBlock ore("main:ironOre", 300.0f);
    EXPECT_EQ(ore.getGrindingOutput().item, nullptr);
    ore.grindsTo("main:ironDust");
    const ItemStack output = ore.getGrindingOutput();
    // An ASSERT, because the next line dereferences the item.
    ASSERT_NE(output.item, nullptr);
    EXPECT_EQ(output.item->getId(), "main:ironDust");
    EXPECT_EQ(output.count, 1);
}

TEST(BlockDefaults, AnswersOfTheBaseKind)
{
    TestWorld world;
    PlainBlock block("main:plain", 2.0f);
    // Without a display name of its own, a kind shows its full id, prefix included.
    EXPECT_EQ(block.getDisplayName(), "main:plain");
    EXPECT_FALSE(block.canManuallyDig());
    EXPECT_EQ(block.getLightColor(0), glm::vec3(0.0f));
    EXPECT_EQ(block.getLightVariance(0), 0.0f);
    EXPECT_EQ(block.getLightOffset(0), glm::ivec3(4));
    EXPECT_FALSE(block.isFluid());
    EXPECT_FALSE(block.canSweepAway());
    EXPECT_FALSE(block.isProtectorOf(world, { 0, 0, 0 }, { 0, 0, 1 }));
    EXPECT_EQ(&block.getBackgroundSound(0), &Sound::NONE);
    EXPECT_EQ(&block.getManualDiggingSound(), &Sound::NONE);
    EXPECT_EQ(block.averageColor, glm::vec4(1.0f, 0.0f, 1.0f, 1.0f));

    std::vector<BoundingBox<double>> boxes;
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold; it would round to
    // 16777216. The box must therefore be worked out in double or integer arithmetic to span
    // exactly one unit from the cell's corner.
    block.getCollisionBoxes(world, { -3, 4, 16777217 }, boxes);
    EXPECT_EQ(boxes, (std::vector { box({ -3, 4, 16777217 }, { -2, 5, 16777218 }) }));
}

TEST(BlockRayTest, TheFirstBoxInListOrderWinsOverANearerOne)
{
    TestWorld world;
    // The ray runs along +x at y = z = 0.5; the second box is nearer to its origin.
    BoxesBlock block({ box({ 0.0, 0.0, 0.0 }, { 1.0, 1.0, 1.0 }), box({ -5.0, 0.4, 0.4 }, { -4.0, 0.6, 0.6 }) });
    // Starts as a side that this ray cannot enter by, so finding West afterwards proves that the
    // query wrote it.
    Side side = Side::Top;
    RGBABytes colour { 1, 2, 3, 4 };
    EXPECT_TRUE(block.isIntersectedByRay(world, { 0, 0, 0 }, { -10.0, 0.5, 0.5 }, { 1.0, 0.0, 0.0 }, side, colour));
    EXPECT_EQ(side, Side::West);
    // A hit on plain boxes reports the side but leaves the caller's colour as it was.
    EXPECT_EQ(colour, (RGBABytes { 1, 2, 3, 4 }));

    // Here the ray runs along +z and enters through the low z face, which is Bottom: z is the
    // vertical axis.
    BoxesBlock reversed({ box({ 0.0, 0.0, 2.0 }, { 1.0, 1.0, 3.0 }), box({ 0.0, 0.0, 0.0 }, { 1.0, 1.0, 1.0 }) });
    EXPECT_TRUE(reversed.isIntersectedByRay(world, { 0, 0, 0 }, { 0.5, 0.5, -4.0 }, { 0.0, 0.0, 1.0 }, side, colour));
    EXPECT_EQ(side, Side::Bottom);
    EXPECT_EQ(colour, (RGBABytes { 1, 2, 3, 4 }));
}

TEST(BlockRayTest, AMissLeavesTheSideAlone)
{
    TestWorld world;
    BoxesBlock block({ box({ 0.0, 0.0, 0.0 }, { 1.0, 1.0, 1.0 }) });
    Side side = Side::North;
    RGBABytes colour;
    // The ray passes at y = 3, beyond the box that ends at y = 1. A caller may keep an earlier hit
    // in side, so a miss must not overwrite it.
    EXPECT_FALSE(block.isIntersectedByRay(world, { 0, 0, 0 }, { -1.0, 3.0, 0.5 }, { 1.0, 0.0, 0.0 }, side, colour));
    EXPECT_EQ(side, Side::North);

    AirBlock air("main:air");
    EXPECT_FALSE(air.isIntersectedByRay(world, { 0, 0, 0 }, { 0.0, 0.5, 0.5 }, { 1.0, 0.0, 0.0 }, side, colour));
    EXPECT_EQ(side, Side::North);
}

TEST(BlockOverlap, TouchingCountsOnEveryAxis)
{
    TestWorld world;
    // A slab fills the lower half of the cell, and a post covers one quarter of the upper half,
    // leaving the rest of that half open.
    BoxesBlock block({ box({ 0.0, 0.0, 0.0 }, { 1.0, 1.0, 0.5 }), box({ 0.0, 0.0, 0.5 }, { 0.5, 0.5, 1.0 }) });
    struct Case {
        BoundingBox<double> query;
        bool overlaps;
    };
    // Bounds are inclusive: a query starting at x = 1.0 meets the slab ending at 1.0, while 1.0001
    // does not. The query from 0.6 to 0.9 clears the slab in z, where 0.6 > 0.5, and the post in
    // x, also 0.6 > 0.5, so it must miss both.
    const Case cases[] = {
        { box({ 1.0, 0.2, 0.2 }, { 2.0, 0.8, 0.4 }), true }, // touches the first box's East face
        { box({ 1.0001, 0.2, 0.2 }, { 2.0, 0.8, 0.4 }), false },
        { box({ 0.6, 0.6, 0.6 }, { 0.9, 0.9, 0.9 }), false }, // in the cut-away corner
        { box({ 0.5, 0.5, 0.9 }, { 0.9, 0.9, 1.5 }), true }, // touches the second box's edge
        { box({ -1.0, -1.0, -1.0 }, { 0.0, 0.0, 0.0 }), true }, // touches one corner
        { box({ 0.2, 0.2, -2.0 }, { 0.3, 0.3, -0.0001 }), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(block.isIntersectedBy(world, { 0, 0, 0 }, c.query), c.overlaps) << c.query.min.x;

    // The query fills the whole cell, yet air has no box for it to meet.
    AirBlock air("main:air");
    EXPECT_FALSE(air.isIntersectedBy(world, { 0, 0, 0 }, box({ 0.0, 0.0, 0.0 }, { 1.0, 1.0, 1.0 })));
}

TEST(AirBlock, IsEmptyReplaceableAndSweptAway)
{
    TestWorld world;
    AirBlock air("main:air");
    EXPECT_EQ(air.getId(), "main:air");
    // Air has a display name of its own, where a plain kind would show its id.
    EXPECT_EQ(air.getDisplayName(), "<AIR>");
    EXPECT_EQ(air.getHardness(), 1.0f);
    EXPECT_FALSE(air.isFullyOpaque());
    // The plain kind answers false to this and to the sweeping question below, so air has to
    // override both.
    EXPECT_TRUE(air.canReplaceWithPlacedBlock());
    EXPECT_TRUE(air.canSweepAway());
    EXPECT_EQ(air.getBlockSprite({ 0, 0, 0 }, 0, world), 0x80000000u);
    std::vector<BoundingBox<double>> boxes;
    // Nothing is appended, so a caller gathering boxes over several cells gets none from air.
    air.getCollisionBoxes(world, { 0, 0, 0 }, boxes);
    EXPECT_TRUE(boxes.empty());
}

} // namespace quarrytide
