/*
 * Checks what happens to a block when a dye, a rake or a fertilizer is used on it: a dye swaps the
 * block for its coloured form, the rake turns soil into farmland and the fertilizer raises
 * farmland's nutrition. The world tests place a block, call onUse with a stack and an actor facing
 * a given side, then read back the block name, metadata and stack count. Rows of a table share one
 * cell, so a row writes its own starting block before it acts.
 */
#include "items/Dye.h"

#include <gtest/gtest.h>

#include "ToolWorldFixture.h"
#include "items/CheatFertilizer.h"
#include "items/Rake.h"

namespace quarrytide::dyeTest {

using namespace toolTest;

Dye makeDye(const std::string& color)
{
    return Dye("main:" + color + "Dye", color, color + " Dye", testItemMaterial());
}

class DyeTest : public ToolWorldFixture {
protected:
    // Dyes the block at a cell with a stack of two dyes; the stack's count afterwards.
    int dyeAt(glm::ivec3 pos, const std::string& color)
    {
        // Declared before the stack, which points to its item and so needs the dye to outlive it.
        Dye dye = makeDye(color);
        ItemStack stack(dye, 2);
        FacingActor actor(Side::East);
        dye.onUse(world(), actor, stack, pos, Side::Top);
        return stack.count;
    }
};

TEST(DyeColours, TwentySixNamesInOrderWithTheirDisplayNames)
{
    // Asserted rather than expected, because the fixed indexes 5 and 20 below would read past the
    // end of a shorter list.
    ASSERT_EQ(Dye::colorNames.size(), 26u);
    ASSERT_EQ(Dye::colorDisplayNames.size(), 26u);
    EXPECT_EQ(Dye::colorNames.front(), "blue");
    EXPECT_EQ(Dye::colorNames[5], "yellowGreen");
    EXPECT_EQ(Dye::colorNames[20], "redOrange");
    EXPECT_EQ(Dye::colorNames.back(), "white");
    // With both sizes at 26, finding each name in the map also shows that the map has no extra
    // key, provided that no name repeats.
    for (const std::string& color : Dye::colorNames)
        EXPECT_TRUE(Dye::colorDisplayNames.contains(color)) << color;
    EXPECT_EQ(Dye::colorDisplayNames.at("yellowGreen"), "Yellow-green");
    EXPECT_EQ(Dye::colorDisplayNames.at("redOrange"), "Red-orange");
}

TEST_F(DyeTest, TheDyeingTable)
{
    struct Case {
        const char* before;
        uint8_t meta;
        const char* color;
        const char* after;
    };
    // Three rows stay as they are. For main:redOrangeClay the longer colour has to be recognised,
    // since removing just red would leave OrangeClay behind. The letters red inside
    // main:temperedGlass must not be taken for a colour.
    const std::vector<Case> cases {
        { "main:glass", 0, "blue", "main:blueGlass" },
        { "main:planksStairs", 5, "blue", "main:bluePlanksStairs" },
        { "main:blueClaySlab", 2, "red", "main:redClaySlab" },
        { "main:redOrangeClay", 0, "red", "main:redClay" },
        { "main:redClay", 0, "redOrange", "main:redOrangeClay" },
        { "main:yellowGreenBricks", 0, "yellow", "main:yellowBricks" },
        { "main:pinkGlass", 0, "darkPink", "main:darkPinkGlass" },
        { "main:whiteGlass", 0, "white", "main:whiteGlass" },
        { "main:stone", 0, "red", "main:stone" },
        { "main:temperedGlass", 0, "blue", "main:temperedGlass" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.before) + " with " + test.color);
        EXPECT_EQ(makeDye(test.color).getDyedBlockName(test.before), test.after);
        const glm::ivec3 pos { 3, 3, 1 };
        set(pos, test.before, test.meta);
        const int left = dyeAt(pos, test.color);
        EXPECT_EQ(nameAt(pos), test.after);
        EXPECT_EQ(metaAt(pos), test.meta);
        // White on main:whiteGlass gives the same name, so it counts as no change: both dyes
        // remain and no sound is expected.
        const bool changed = std::string(test.before) != test.after;
        EXPECT_EQ(left, changed ? 1 : 2);
        EXPECT_EQ(sounds(),
            changed ? std::vector<std::string> { "sound paint 3 3 1 offset 0" } : std::vector<std::string> {});
        // Drops this row's paint sound, which would otherwise still be in the list that the next
        // row compares exactly.
        hooks.events.clear();
    }
}

TEST_F(DyeTest, ASingleDyeIsUsedUpAndAnUnreadyChunkIsLeftAlone)
{
    Dye dye = makeDye("green");
    FacingActor actor(Side::North);
    set({ 2, 2, 1 }, "main:clay");
    ItemStack one(dye, 1);
    dye.onUse(world(), actor, one, { 2, 2, 1 }, Side::West);
    EXPECT_EQ(nameAt({ 2, 2, 1 }), "main:greenClay");
    EXPECT_TRUE(one.isEmpty());

    ItemStack stack(dye, 3);
    // The use has to end before it takes a dye here, so the count stays at 3.
    dye.onUse(world(), actor, stack, { 4096, 4096, 1 }, Side::Top);
    EXPECT_EQ(stack.count, 3);
}

TEST_F(DyeTest, TheRakeTillsGrassAndDirtUnderAirFromTheTop)
{
    Rake rake("main:rake");
    ItemStack stack(rake, 1);
    struct Case {
        const char* soil;
        Side facing;
        Side face;
        const char* above;
        const char* after;
        uint8_t meta;
    };
    // Dirt tilled facing east or west gives 1. Grass tilled facing north or south gives 18, which
    // is 0x12: 2 in the low two bits plus 0x10. A side face, a block overhead or sand as the soil
    // leaves the cell alone.
    const std::vector<Case> cases {
        { "main:dirt", Side::East, Side::Top, "main:air", "main:farmland", 1 },
        { "main:dirt", Side::West, Side::Top, "main:air", "main:farmland", 1 },
        { "main:grass", Side::North, Side::Top, "main:air", "main:farmland", 18 },
        { "main:grass", Side::South, Side::Top, "main:air", "main:farmland", 18 },
        { "main:grass", Side::North, Side::West, "main:air", "main:grass", 0 },
        { "main:dirt", Side::North, Side::Top, "main:sand", "main:dirt", 0 },
        { "main:sand", Side::North, Side::Top, "main:air", "main:sand", 0 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(formatString("$+ facing $+ on $+ under $+", test.soil, test.facing, test.face, test.above));
        const glm::ivec3 pos { 6, 6, 1 };
        set(pos, test.soil);
        set(pos + glm::ivec3(0, 0, 1), test.above);
        FacingActor actor(test.facing);
        rake.onUse(world(), actor, stack, pos, test.face);
        EXPECT_EQ(nameAt(pos), test.after);
        // The mask keeps bits 0, 1 and 4, so other metadata bits, such as 0x04, can't fail the
        // row.
        EXPECT_EQ(metaAt(pos) & 0x13, test.meta);
    }
    EXPECT_EQ(stack.count, 1);
    FacingActor actor(Side::East);
    // No expectation follows, as the call just has to return for such a cell.
    rake.onUse(world(), actor, stack, { 4096, 4096, 1 }, Side::Top);
}

TEST_F(DyeTest, TheFertilizerFillsOnlyFarmlandNutrition)
{
    CheatFertilizer fertilizer("main:cheatFertilizer");
    ItemStack stack(fertilizer, 1);
    FacingActor actor(Side::East);
    set(soilPos, "main:farmland", 0x14);
    fertilizer.onUse(world(), actor, stack, soilPos, Side::Top);
    // In binary 10100 becomes 10111: the low two bits rise to 3, their maximum, while bits 2 and 4
    // are kept.
    EXPECT_EQ(metaAt(soilPos), 0x17);
    set({ 7, 7, 1 }, "main:dirt", 4);
    fertilizer.onUse(world(), actor, stack, { 7, 7, 1 }, Side::Top);
    // Filling the low bits here too would have turned 4 into 7.
    EXPECT_EQ(metaAt({ 7, 7, 1 }), 4);
    fertilizer.onUse(world(), actor, stack, { 4096, 4096, 1 }, Side::Top);
    EXPECT_EQ(stack.count, 1);
    EXPECT_EQ(fertilizer.getDisplayName(stack), "Cheat Fertilizer");
    EXPECT_EQ(fertilizer.getMaxStackSize(), 1);
}

} // namespace quarrytide::dyeTest
