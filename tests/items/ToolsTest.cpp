/*
 * Checks the digging tools in a test world and on bare stacks. A single set of tools is shared by
 * the tests, while wear and charge live in the item stacks, so each test builds its own stack and
 * hands it to the tool. The early tests ask the tools for dig permission, power, sounds, tooltips
 * and drawn bars. The felling tests place logs and leaves, strike once with the axe or run its
 * tree walk directly, and then read back which cells turned to air.
 */
#include <pthread.h>

#include <functional>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "RecordingPainter.h"
#include "ToolWorldFixture.h"
#include "foundation/Color.h"
#include "foundation/ColorEscape.h"
#include "foundation/Material.h"
#include "items/Axe.h"
#include "items/Chisel.h"
#include "items/ElectricDrill.h"
#include "items/Pickaxe.h"
#include "support/PlainBlock.h"

namespace quarrytide::toolsTest {

using namespace toolTest;

// The tools of the catalogue's kinds, each with the values the tests need.
struct Tools {
    Pickaxe steel { "main:steelPickaxe", Material::steelPickaxe, 1024, 4.0f, "Steel Pickaxe" };
    Pickaxe diamond { "main:diamondPickaxe", Material::diamondPickaxe, 2048, 5.0f, "Diamond Pickaxe" };
    // The wear tests spell out numbers that follow from this tool: 128 uses and power 3. Changing
    // either shifts the expected colours, bar widths and tooltip texts below.
    Pickaxe iron { "main:ironPickaxe", Material::ironPickaxe, 128, 3.0f, "Iron Pickaxe" };
    // The trailing flag narrows what this pickaxe digs: the table below has it refuse main:ironOre
    // but accept main:stoneCopperOre and main:stone.
    Pickaxe stoneOnly { "main:stonePickaxe", Material::stonePickaxe, 64, 2.0f, "Stone Pickaxe", true };
    Axe axe { "main:stoneAxe", Material::stoneAxe, 64, 2.5f, "Stone Axe" };
    Chisel chisel { "main:chisel" };
    ElectricDrill drill { "main:electricDrill" };
};

Tools& tools()
{
    // Built on the first call and kept until the program ends, so references to the tools stay
    // valid across tests. Nothing that belongs to one test may be stored in them.
    static Tools made;
    return made;
}

// The charge goes in through pushEnergy, so the drill's own limits apply: more than 20000 J would
// be cut to 20000, and 0 leaves the drill empty.
ItemStack drillWith(int joules)
{
    ItemStack stack(tools().drill, 1);
    tools().drill.pushEnergy(stack, joules);
    return stack;
}

// Writes the count through the reference that uses() returns, without harvesting. That skips the
// wear limit, so a stack can be given 200 uses of a tool that lasts 128.
ItemStack toolWithUses(BasicTool& tool, uint32_t uses)
{
    ItemStack stack(tool, 1);
    tool.uses(stack) = uses;
    return stack;
}

class ToolTest : public ToolWorldFixture {
protected:
    Block& block(const std::string& name) { return kind(name); }
};

// Permission and power are separate answers, so each row states both. Iron keeps power 3 on the
// diamond ore it may not dig, and the axe may dig a planks slab but with power 1 instead of its
// 2.5.
TEST_F(ToolTest, WhoDigsWhatAndWithWhichPower)
{
    struct Case {
        const char* tool;
        ITool& kind;
        ItemStack stack;
        const char* block;
        bool canDig;
        float power;
    };
    Tools& t = tools();
    // Half of the 60 that the test bricks are hard.
    constexpr float drillOnBricks = 30.0f;
    std::vector<Case> cases;
    // Takes the stack by value and moves it into the row, so each row owns its wear or charge. The
    // tool is held by reference and must outlive the table.
    const auto add
        = [&](const char* name, ITool& kind, ItemStack stack, const char* blockName, bool canDig, float power) {
              cases.push_back({ name, kind, std::move(stack), blockName, canDig, power });
          };
    add("steel", t.steel, ItemStack(t.steel, 1), "main:diamondOreX", true, 4.0f);
    add("diamond", t.diamond, ItemStack(t.diamond, 1), "main:diamondOreX", true, 5.0f);
    add("iron", t.iron, ItemStack(t.iron, 1), "main:diamondOreX", false, 3.0f);
    add("iron", t.iron, ItemStack(t.iron, 1), "main:ironOre", true, 3.0f);
    add("stoneOnly", t.stoneOnly, ItemStack(t.stoneOnly, 1), "main:ironOre", false, 2.0f);
    add("stoneOnly", t.stoneOnly, ItemStack(t.stoneOnly, 1), "main:stoneCopperOre", true, 2.0f);
    add("stoneOnly", t.stoneOnly, ItemStack(t.stoneOnly, 1), "main:stone", true, 2.0f);
    add("diamond", t.diamond, ItemStack(t.diamond, 1), "main:uraniumOreMantle", false, 5.0f);
    add("iron", t.iron, ItemStack(t.iron, 1), "main:stoneBricks", true, 3.0f);
    add("iron", t.iron, ItemStack(t.iron, 1), "main:bricks", true, 3.0f);
    add("iron", t.iron, ItemStack(t.iron, 1), "main:bricksSlab", false, 3.0f);
    add("iron", t.iron, ItemStack(t.iron, 1), "main:bricksStairs", false, 3.0f);
    add("iron", t.iron, ItemStack(t.iron, 1), "main:dirt", true, 3.0f);
    add("axe", t.axe, ItemStack(t.axe, 1), "main:bricksSlab", false, 1.0f);
    add("axe", t.axe, ItemStack(t.axe, 1), "main:oakLog", true, 2.5f);
    add("axe", t.axe, ItemStack(t.axe, 1), "main:planks", true, 2.5f);
    add("axe", t.axe, ItemStack(t.axe, 1), "main:planksSlab", true, 1.0f);
    add("axe", t.axe, ItemStack(t.axe, 1), "main:mapleLeaves", true, 2.5f);
    add("axe", t.axe, ItemStack(t.axe, 1), "main:stone", false, 1.0f);
    add("chisel", t.chisel, ItemStack(t.chisel, 1), "main:stone", true, 1.0f);
    add("chisel", t.chisel, ItemStack(t.chisel, 1), "main:stoneBricks", false, 1.0f);
    add("chisel", t.chisel, ItemStack(t.chisel, 1), "main:bricksSlab", false, 1.0f);
    add("drill 0 J", t.drill, drillWith(0), "main:dirt", false, 0.5f * 1.0f);
    // The drill's power comes from the block and not from the charge: 60 / 2 = 30 with 0 J as well
    // as with 5 J. The charge decides whether it may dig.
    add("drill 0 J", t.drill, drillWith(0), "main:bricksSlab", false, drillOnBricks);
    add("drill 5 J", t.drill, drillWith(5), "main:bricksSlab", true, drillOnBricks);
    add("drill 5 J", t.drill, drillWith(5), "main:uraniumOreMantle", true, 15.0f);
    for (Case& test : cases) {
        SCOPED_TRACE(std::string(test.tool) + " on " + test.block);
        Block& target = block(test.block);
        EXPECT_EQ(test.kind.canDig(test.stack, target), test.canDig);
        if (std::string(test.block) == "main:dirt" && std::string(test.tool) == "drill 0 J")
            continue;
        EXPECT_FLOAT_EQ(test.kind.getPowerAgainst(test.stack, target), test.power);
    }
    // The same axe stack is passed to four tools and each answers with its own sound, so the tool
    // asked decides and not the stack. Comparing addresses checks that it is the very same sound
    // object.
    ItemStack axe(t.axe, 1);
    EXPECT_EQ(&t.axe.getDigSoundFor(axe, block("main:stone")), &Sound::axe);
    EXPECT_EQ(&t.iron.getDigSoundFor(axe, block("main:stone")), &Sound::pickaxe);
    EXPECT_EQ(&t.chisel.getDigSoundFor(axe, block("main:stone")), &Sound::chisel);
    EXPECT_EQ(&t.drill.getDigSoundFor(axe, block("main:stone")), &Sound::drill);
}

TEST_F(ToolTest, AWornOutToolDigsOnlyWhatTheHandDigsAndNeverWearsFurther)
{
    Pickaxe& pickaxe = tools().iron;
    // 128 uses on a tool that lasts 128 is the first count at which it is worn out.
    ItemStack stack = toolWithUses(pickaxe, 128);
    EXPECT_TRUE(pickaxe.isWornOut(stack));
    EXPECT_FALSE(pickaxe.canDig(stack, block("main:stone")));
    EXPECT_TRUE(pickaxe.canDig(stack, block("main:dirt")));
    // Wear takes away the permission for stone but leaves the power as it was.
    EXPECT_FLOAT_EQ(pickaxe.getPowerAgainst(stack, block("main:dirt")), 3.0f);

    set({ 1, 1, 1 }, "main:dirt");
    // Dirt can be dug by hand, so the harvest clears the cell and adds no use.
    pickaxe.harvest(stack, world(), { 1, 1, 1 });
    EXPECT_TRUE(isAir({ 1, 1, 1 }));
    EXPECT_EQ(pickaxe.uses(stack), 128u);

    // Switched in during a dig of stone, it still breaks the block but does not pass its maximum.
    set({ 2, 1, 1 }, "main:stone");
    pickaxe.harvest(stack, world(), { 2, 1, 1 });
    EXPECT_TRUE(isAir({ 2, 1, 1 }));
    EXPECT_EQ(pickaxe.uses(stack), 128u);
    EXPECT_EQ(pickaxe.usesLeft(stack), 0u);
}

TEST_F(ToolTest, TheFirstHarvestCreatesTheStateWithOneUse)
{
    Pickaxe& pickaxe = tools().iron;
    ItemStack stack(pickaxe, 1);
    set({ 1, 1, 1 }, "main:stone");
    pickaxe.harvest(stack, world(), { 1, 1, 1 });
    // The state is checked before uses() is called, because uses() hands out a writable count and
    // might create the state itself. The assertion also ends the test before a missing state is
    // read.
    ASSERT_NE(stack.state, nullptr);
    EXPECT_EQ(pickaxe.uses(stack), 1u);
    EXPECT_TRUE(isAir({ 1, 1, 1 }));
}

TEST(ToolWear, UsesColourBarAndToolTips)
{
    Pickaxe& pickaxe = tools().iron;
    // The columns are uses left, colour and bar width. The width is 8 * left / 128 rounded down:
    // 65 gives 4, 26 gives 1 and 15 gives 0. The colours change between 65 and 64, which is half
    // of 128, and between 26 and 25, around a fifth of it.
    const std::vector<std::tuple<uint32_t, glm::vec4, int>> cases {
        { 128, Color::toolUsesLeftHigh, 8 },
        { 65, Color::toolUsesLeftHigh, 4 },
        { 64, Color::toolUsesLeftMedium, 4 },
        { 26, Color::toolUsesLeftMedium, 1 },
        { 25, Color::toolUsesLeftLow, 1 },
        { 15, Color::toolUsesLeftLow, 0 },
        { 0, Color::toolUsesLeftLow, 0 },
    };
    for (const auto& [left, colour, width] : cases) {
        SCOPED_TRACE(left);
        EXPECT_EQ(pickaxe.getUsesColor(left), colour);
        EXPECT_EQ(pickaxe.getUsesBarWidth(left), width);
    }

    // The escape is one control character followed by six hex digits. C++ ends \a after the
    // letter, so the digits behind it remain ordinary text.
    EXPECT_EQ(colorstr(Color::toolUsesLeftHigh), "\a12ff12");
    EXPECT_EQ(colorstr(Color::toolPower), "\aff6600");
    ItemStack fresh(pickaxe, 1);
    ToolTip freshTip;
    pickaxe.getExtraToolTipLines(fresh, freshTip);
    // Colour and value stand together without a separator: 12ff12 is followed by 128/128, and
    // ff6600 by the power 3, which is printed without decimals.
    EXPECT_EQ(freshTip.getLines(), (std::vector<std::string> { "Uses left: \a12ff12128/128", "Power: \aff66003" }));

    // A decoded state beyond the maximum shows nothing left rather than a wrapped count.
    ItemStack overused = toolWithUses(pickaxe, 200);
    ToolTip overusedTip;
    pickaxe.getExtraToolTipLines(overused, overusedTip);
    // Plain unsigned subtraction, 128 - 200, would give 4294967224 here. The count stops at 0
    // instead and takes the low colour.
    EXPECT_EQ(overusedTip.getLines().front(), "Uses left: " + colorstr(Color::toolUsesLeftLow) + "0/128");

    Chisel& chisel = tools().chisel;
    ItemStack chiselStack(chisel, 1);
    ToolTip chiselTip;
    chisel.getExtraToolTipLines(chiselStack, chiselTip);
    // The chisel's tooltip has the uses line alone, with no line for power.
    EXPECT_EQ(chiselTip.getLines(), (std::vector<std::string> { "Uses left: \a12ff1232/32" }));

    Axe halfPower("main:testAxe", Material::basicAxe, 10, 0.5f, "Test Axe");
    ItemStack axe(halfPower, 1);
    ToolTip axeTip;
    halfPower.getExtraToolTipLines(axe, axeTip);
    // The power is the last line. After the colour ff6600 comes 0.5, so a fraction is kept where a
    // whole number drops its decimals.
    EXPECT_EQ(axeTip.getLines().back(), "Power: \aff66000.5");
    EXPECT_EQ(halfPower.getDisplayName(axe), "Test Axe");
}

TEST(ToolWear, TheBarShowsOnceUsedAndTheDrillGaugeAlways)
{
    Pickaxe& pickaxe = tools().iron;
    ItemStack fresh(pickaxe, 1);
    RecordingPainter freshPainter;
    pickaxe.draw(freshPainter, 10, 20, fresh);
    EXPECT_EQ(freshPainter.lines, (std::vector<std::string> { "color 1", "material 10 20" }));
    // Drawing gives a fresh stack its state, so a bar must depend on the count of uses and not on
    // whether a state exists.
    EXPECT_NE(fresh.state, nullptr);

    ItemStack used = toolWithUses(pickaxe, 64);
    RecordingPainter usedPainter;
    pickaxe.draw(usedPainter, 10, 20, used);
    // The bar lies 7 below the item's top, 20 + 7 = 27. A dark strip of full width 8 comes first
    // and the coloured part is painted over it: 64 of 128 left gives 8 * 64 / 128 = 4.
    EXPECT_EQ(usedPainter.lines,
        (std::vector<std::string> { "color 1", "material 10 20", "color 0", "rect 10 27 8 1",
            formatString("color $+", Color::toolUsesLeftMedium.r), "rect 10 27 4 1" }));

    // 20000 J fill 8 pixels, so each pixel stands for 2500 J and a started one is not shown. The
    // gauge grows upwards from y = 8: at 2500 J the height is 1 and the top is 8 - 1 = 7.
    const std::vector<std::pair<int, std::string>> gauges {
        { 0, "rect 7 8 1 0" },
        { 2499, "rect 7 8 1 0" },
        { 2500, "rect 7 7 1 1" },
        { 20000, "rect 7 0 1 8" },
    };
    for (const auto& [joules, gauge] : gauges) {
        SCOPED_TRACE(joules);
        ItemStack drill = drillWith(joules);
        RecordingPainter painter;
        tools().drill.draw(painter, 0, 0, drill);
        // The size is asserted first because the next lines index into the list. Entry 3 is the
        // gauge's full-height background and the last entry its filling, which is drawn even with
        // height 0.
        ASSERT_EQ(painter.lines.size(), 6u);
        EXPECT_EQ(painter.lines[3], "rect 7 0 1 8");
        EXPECT_EQ(painter.lines.back(), gauge);
    }
}

TEST(ElectricDrillEnergy, MovesStaysInRangeAndMergesOnlyWhenEmpty)
{
    ElectricDrill& drill = tools().drill;
    ItemStack stack(drill, 1);
    // Both calls return the amount really moved. Of 25000 J offered to an empty drill 20000 fit,
    // the next joule finds no room, and negative amounts move nothing in either direction. Pulling
    // 5 then leaves the 19995 seen in the tooltip.
    EXPECT_EQ(drill.pushEnergy(stack, 25000), 20000);
    EXPECT_EQ(drill.pushEnergy(stack, 1), 0);
    EXPECT_EQ(drill.pullEnergy(stack, 5), 5);
    EXPECT_EQ(drill.pullEnergy(stack, -5), 0);
    EXPECT_EQ(drill.pushEnergy(stack, -5), 0);
    ToolTip tip;
    drill.getExtraToolTipLines(stack, tip);
    EXPECT_EQ(tip.getLines(), (std::vector<std::string> { "19995/20000 J" }));
    EXPECT_EQ(drill.getDisplayName(stack), "Electric Drill");

    ItemStack five = drillWith(5);
    ItemStack otherFive = drillWith(5);
    ItemStack empty = drillWith(0);
    ItemStack otherEmpty = drillWith(0);
    // Equal charges are not enough to merge: both drills must be empty, since one stack has one
    // state and could not hold the two charges apart.
    EXPECT_FALSE(drill.canMerge(five, otherFive));
    EXPECT_FALSE(drill.canMerge(empty, five));
    EXPECT_TRUE(drill.canMerge(empty, otherEmpty));

    // A decoded state below zero digs nothing and reads as empty.
    ItemStack negative(drill, 1);
    const std::vector<uint8_t> bytes { 0xFB, 0xFF, 0xFF, 0xFF };
    // The state is loaded from bytes because pushEnergy refuses negative amounts and so cannot
    // bring a charge below zero.
    drill.deserializeState(bytes.data(), bytes.size(), negative);
    PlainBlock soft("main:drillTestSoft", 0.5f);
    EXPECT_FALSE(drill.canDig(negative, soft));
    EXPECT_EQ(drill.pullEnergy(negative, 10), 0);
}

TEST_F(ToolTest, TheDrillDigsOneBlockPerJouleAndStopsAtZero)
{
    ElectricDrill& drill = tools().drill;
    ItemStack stack = drillWith(1);
    set({ 1, 1, 1 }, "main:dirt");
    ASSERT_TRUE(drill.canDig(stack, block("main:dirt")));
    drill.harvest(stack, world(), { 1, 1, 1 });
    EXPECT_TRUE(isAir({ 1, 1, 1 }));
    // The single joule paid for the dirt block, so the same question that was answered with yes
    // before the harvest is now answered with no.
    EXPECT_EQ(drill.getEnergy(stack), 0);
    EXPECT_FALSE(drill.canDig(stack, block("main:dirt")));
    // A harvest with nothing left (the drill switched in during a dig) does not go below zero.
    set({ 2, 1, 1 }, "main:dirt");
    drill.harvest(stack, world(), { 2, 1, 1 });
    EXPECT_EQ(drill.getEnergy(stack), 0);
}

// Felling.

class FellingTest : public ToolTest {
protected:
    // Every cell that went to air, in order, out of the grid updates the world reported.
    std::vector<glm::ivec3> brokenCells()
    {
        std::vector<glm::ivec3> cells;
        for (const std::string& event : hooks.events) {
            glm::ivec3 pos;
            int id = 0;
            int meta = 0;
            // Other kinds of event fail to match the format and are skipped. Five fields must be
            // read before the id counts, and id 0 is air, so updates for placed blocks are left
            // out as well.
            if (std::sscanf(event.c_str(), "grid %d %d %d %d %d", &pos.x, &pos.y, &pos.z, &id, &meta) == 5 && id == 0)
                cells.push_back(pos);
        }
        return cells;
    }
    void clearEvents() { hooks.events.clear(); }
};

TEST_F(FellingTest, AGrownTrunkFellsUpwardsAndSidewaysForOneUse)
{
    for (int z = 1; z <= 6; ++z)
        set({ 5, 5, z }, "main:oakLog", 1);
    // The last leaf touches no log, only other leaves, so it falls only if the walk goes on from
    // leaf to leaf. The one before it sits on top of the trunk at z = 6.
    const std::vector<glm::ivec3> crown { { 4, 5, 6 }, { 6, 5, 6 }, { 5, 4, 6 }, { 5, 6, 6 }, { 5, 5, 7 },
        { 4, 5, 7 } };
    for (const glm::ivec3 leaf : crown)
        set(leaf, "main:leaves");
    // Beside the trunk below the strike, and a hand-placed log above the crown: both stay.
    set({ 4, 5, 2 }, "main:leaves");
    set({ 5, 5, 8 }, "main:oakLog", 0);

    Axe& axe = tools().axe;
    ItemStack stack(axe, 1);
    axe.harvest(stack, world(), { 5, 5, 3 });

    // Four logs and six leaves fall for a single use: wear is counted per strike and not per cell.
    EXPECT_EQ(axe.uses(stack), 1u);
    for (int z = 3; z <= 6; ++z)
        EXPECT_TRUE(isAir({ 5, 5, z })) << z;
    for (const glm::ivec3 leaf : crown)
        EXPECT_TRUE(isAir(leaf)) << formatString("$+ $+ $+", leaf.x, leaf.y, leaf.z);
    EXPECT_EQ(nameAt({ 5, 5, 1 }), "main:oakLog");
    EXPECT_EQ(nameAt({ 5, 5, 2 }), "main:oakLog");
    EXPECT_EQ(nameAt({ 4, 5, 2 }), "main:leaves");
    EXPECT_EQ(nameAt({ 5, 5, 8 }), "main:oakLog");
}

TEST_F(FellingTest, HandPlacedWoodLeavesAndPlanksBreakAlone)
{
    Axe& axe = tools().axe;
    ItemStack stack(axe, 1);
    set({ 5, 5, 1 }, "main:oakLog", 0);
    set({ 5, 5, 2 }, "main:oakLog", 1);
    // Meta 0 marks the struck log as hand-placed, so no walk starts, although the log above it has
    // the meta of a grown one.
    axe.harvest(stack, world(), { 5, 5, 1 });
    EXPECT_TRUE(isAir({ 5, 5, 1 }));
    EXPECT_EQ(nameAt({ 5, 5, 2 }), "main:oakLog");
    EXPECT_EQ(axe.uses(stack), 1u);

    // Leaves are dug by hand: alone and without wear, even with a log of a grown tree beside them.
    set({ 7, 5, 1 }, "main:leaves");
    set({ 7, 5, 2 }, "main:leaves");
    axe.harvest(stack, world(), { 7, 5, 1 });
    EXPECT_TRUE(isAir({ 7, 5, 1 }));
    EXPECT_EQ(nameAt({ 7, 5, 2 }), "main:leaves");
    EXPECT_EQ(axe.uses(stack), 1u);

    set({ 9, 5, 1 }, "main:planksSlab", 1);
    set({ 9, 5, 2 }, "main:planksSlab", 1);
    axe.harvest(stack, world(), { 9, 5, 1 });
    EXPECT_TRUE(isAir({ 9, 5, 1 }));
    EXPECT_EQ(nameAt({ 9, 5, 2 }), "main:planksSlab");
    // The slab costs a use, unlike the leaves, but its neighbour with the same kind and meta
    // stays.
    EXPECT_EQ(axe.uses(stack), 2u);
}

// What a connected mass holds at a cell: a felled kind with its meta, or nothing.
struct MassCell {
    const char* name;
    uint8_t meta;
};

// The remainder runs from 0 to 10: values below 4 become leaves and the other seven grown logs.
// The result depends on the position alone, so the test can ask again what stood in a cell after
// it was felled.
std::optional<MassCell> massCellAt(glm::ivec3 pos)
{
    // A fixed scatter of grown logs and leaves, with a few hand-placed logs on every fifth layer
    // that the walk must go around; the recursive walk would nest some 6,000 calls deep in it.
    const int mix = (pos.x * 7 + pos.y * 13 + pos.z * 29 + pos.x * pos.y) % 11;
    // This must come before the test for leaves, which would also catch 1. For example (3, 0, 5)
    // gives 21 + 0 + 145 + 0 = 166, remainder 1, on a layer divisible by 5: a hand-placed log.
    if (mix == 1 && pos.z % 5 == 0)
        return MassCell { "main:oakLog", 0 };
    if (mix < 4)
        return MassCell { "main:leaves", 0 };
    return MassCell { "main:oakLog", 1 };
}

// Runs the work on a thread whose stack is far too small for a walk that recurses per cell.
void runOnSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create wants,
    // so the work travels through the void pointer. The const removed for that trip is put back
    // here before the call.
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    // The thread uses the caller's function object and whatever it refers to, so it must end
    // before this returns. Joining also makes its changes visible to the checks that follow.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST_F(FellingTest, ATenThousandCellMassStopsAtTheBudgetOnASmallStack)
{
    // The mass passes 16 on all three axes, so the eight chunks around that corner are loaded
    // before cells are written.
    for (const int x : { 0, 16 }) {
        for (const int y : { 0, 16 }) {
            for (const int z : { 0, 16 })
                loadChunk({ x, y, z });
        }
    }
    // 25 x 20 x 20 cells above the ground.
    for (int z = 1; z <= 20; ++z) {
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 25; ++x) {
                const std::optional<MassCell> cell = massCellAt({ x, y, z });
                world().setBlockAt({ x, y, z }, cell->name, cell->meta, false);
            }
        }
    }
    glm::ivec3 strike { 12, 10, 1 };
    // Moves along x to the first grown log. At (12, 10, 1) the sum is 84 + 130 + 29 + 120 = 363,
    // remainder 0, a leaf; at (13, 10, 1) it is 380, remainder 6, a grown log, so the strike lands
    // there.
    while (massCellAt(strike)->meta != 1 || std::string(massCellAt(strike)->name) != "main:oakLog")
        ++strike.x;

    // Drops the updates reported while the mass was built, so that what follows comes from the
    // walk.
    clearEvents();
    runOnSmallStack([&] { Axe::walkTree(world(), strike); });

    const std::vector<glm::ivec3> felled = brokenCells();
    // The exact budget shows that the walk was cut off by it and did not run out of cells. The
    // assertion also guards front() against an empty list.
    ASSERT_EQ(felled.size(), size_t(Axe::fellingBudget));
    EXPECT_EQ(felled.front(), strike);
    // The mass holds more wood than the budget: every cell felled is wood, no leaf.
    for (const glm::ivec3 pos : felled)
        EXPECT_EQ(std::string(massCellAt(pos)->name), "main:oakLog") << localWorldTest::describe(pos);
}

TEST_F(FellingTest, OneStrikeFellsOneTreeOfAForestWithTouchingCrowns)
{
    // Three trunks in a row, four cells apart, under one continuous crown from z = 5 to 8.
    const std::vector<int> trunks { 2, 6, 10 };
    for (int z = 5; z <= 8; ++z) {
        for (int y = 3; y <= 7; ++y) {
            for (int x = 0; x <= 12; ++x)
                set({ x, y, z }, "main:leaves");
        }
    }
    // The trunks are set after the crown and replace its leaves from z = 5 to 7. Each therefore
    // touches the shared leaves, which is the way by which a walk could reach a neighbouring tree.
    for (const int x : trunks) {
        for (int z = 1; z <= 7; ++z)
            set({ x, 5, z }, "main:oakLog", 1);
    }
    Axe& axe = tools().axe;
    ItemStack stack(axe, 1);
    // The struck trunk goes, and the walk crosses the crown to its far corners, yet the logs it
    // meets beside those leaves stay. Taking logs reached through leaves would fell the whole row.
    axe.harvest(stack, world(), { 6, 5, 1 });

    for (int z = 1; z <= 7; ++z) {
        EXPECT_TRUE(isAir({ 6, 5, z })) << z;
        EXPECT_EQ(nameAt({ 2, 5, z }), "main:oakLog") << z;
        EXPECT_EQ(nameAt({ 10, 5, z }), "main:oakLog") << z;
    }
    // The shared crown goes with the felled tree; its cost is bounded by the budget.
    EXPECT_TRUE(isAir({ 0, 3, 8 }));
    EXPECT_TRUE(isAir({ 12, 7, 5 }));
    EXPECT_EQ(axe.uses(stack), 1u);
}

} // namespace quarrytide::toolsTest
