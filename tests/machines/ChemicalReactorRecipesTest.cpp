// The chemical reactor's recipe table: its rows in order, the recipe book's search, a second
// filling, and rows that run together in one tick.

#include "machines/ChemicalReactorFixture.h"

namespace quarrytide {

using namespace reactorTest;

namespace {
using ChemicalReactorRecipes = ChemicalReactorFixture;

// Drops the namespace: "main:coal" becomes "coal". An id without a colon stays whole, because npos
// + 1 wraps to 0. The null check must come first, as an empty stack may have no item to ask.
std::string idOf(const ItemStack& stack)
{
    if (!stack.item)
        return "none";
    const std::string& id = stack.item->getId();
    return id.substr(id.find(':') + 1);
}

// "minimum interval fluid amount: input*count + ... > output*count".
std::string describeRow(const MChemicalReactor::Recipe& recipe)
{
    // An empty fluid is written as "-", so the head of a row keeps its four fields, as in "1700
    // 120 - 0:".
    std::string text = formatString("$+ $+ $+ $+:", recipe.minTemperature, recipe.interval,
        recipe.fluid.empty() ? "-" : recipe.fluid, recipe.fluidAmount);
    // Inputs are written in their stored order, so swapping two inputs in the table changes the
    // text and fails the comparison.
    for (const ItemStack& input : recipe.inputs)
        text += formatString(" $+*$+", idOf(input), input.count);
    return text + formatString(" > $+*$+", idOf(recipe.output), recipe.output.count);
}

// Covers what the dye mixes share: 400 K, interval 15, no fluid, one of each input and two of the
// output. For green, white and lime it gives "400 15 - 0: greenDye*1 whiteDye*1 > limeDye*2".
std::string dyeRow(const char* first, const char* second, const char* output)
{
    return formatString("400 15 - 0: $+Dye*1 $+Dye*1 > $+Dye*2", first, second, output);
}

// Turns pointers into row numbers counted from 1 by their distance from the table's start. They
// must point into the table as it is now; if it grows between the query and this call, its storage
// may move and the pointers dangle.
std::vector<int> rowNumbers(const std::vector<MChemicalReactor::Recipe*>& found)
{
    std::vector<int> rows;
    for (const MChemicalReactor::Recipe* recipe : found)
        rows.push_back(static_cast<int>(recipe - MChemicalReactor::recipies.data()) + 1);
    return rows;
}
} // namespace

TEST_F(ChemicalReactorRecipes, TheTableHolds41RowsInOrder)
{
    // Position counts as well as content: the search test and the comments below refer to rows by
    // their number here, so a row inserted in the middle shifts those numbers too.
    const std::vector<std::string> expected {
        "1700 120 - 0: ironIngot*1 coal*3 > steelIngot*1",
        "1700 30 - 0: ironDust*1 coal*3 > steelIngot*2",
        "1200 60 - 0: copperIngot*1 tinIngot*1 > brassIngot*1",
        "1200 15 - 0: copperDust*1 tinDust*1 > brassIngot*2",
        "1310 120 - 0: brassIngot*1 copperIngot*1 > bronzeIngot*1",
        "1310 30 - 0: brassDust*1 copperDust*1 > bronzeIngot*2",
        "925 250 - 0: block*3 > block*1",
        "800 30 main:water 1000: ironDust*1 > blackDye*4",
        "1080 30 main:water 1000: ironDust*1 > redDye*4",
        "1200 30 main:water 1000: ironDust*1 > brownDye*4",
        dyeRow("green", "white", "lime"),
        dyeRow("lime", "black", "green"),
        dyeRow("darkGreen", "white", "green"),
        dyeRow("green", "black", "darkGreen"),
        dyeRow("yellow", "green", "yellowGreen"),
        dyeRow("red", "white", "lightRed"),
        dyeRow("lightRed", "black", "red"),
        dyeRow("darkRed", "white", "red"),
        dyeRow("red", "black", "darkRed"),
        dyeRow("yellow", "white", "lightYellow"),
        dyeRow("lightYellow", "black", "yellow"),
        dyeRow("darkYellow", "white", "yellow"),
        dyeRow("yellow", "black", "darkYellow"),
        dyeRow("green", "blue", "teal"),
        dyeRow("teal", "white", "cyan"),
        dyeRow("cyan", "black", "teal"),
        dyeRow("brown", "black", "darkBrown"),
        dyeRow("darkBrown", "white", "brown"),
        dyeRow("red", "orange", "redOrange"),
        dyeRow("blue", "black", "darkBlue"),
        dyeRow("darkBlue", "white", "blue"),
        dyeRow("redOrange", "white", "coral"),
        dyeRow("coral", "black", "redOrange"),
        dyeRow("red", "yellow", "orange"),
        dyeRow("red", "blue", "violet"),
        dyeRow("red", "violet", "purple"),
        dyeRow("red", "purple", "magenta"),
        dyeRow("magenta", "black", "darkPink"),
        dyeRow("darkPink", "white", "magenta"),
        dyeRow("pink", "black", "magenta"),
        dyeRow("magenta", "white", "pink"),
    };
    std::vector<std::string> rows;
    for (const MChemicalReactor::Recipe& recipe : MChemicalReactor::recipies)
        rows.push_back(describeRow(recipe));
    EXPECT_EQ(rows, expected);

    // Row 7's stacks are the block items of the two glass kinds.
    MChemicalReactor::Recipe& glass = MChemicalReactor::recipies[6];
    // The row text shows "block" on both sides because idOf prints just the item id, so the stacks
    // themselves are compared here to tell which glass goes in and which comes out.
    ItemStack plain = blockRegistry.getBlockByName("main:glass")->toItemStack(3);
    ItemStack tempered = blockRegistry.getBlockByName("main:temperedGlass")->toItemStack(1);
    EXPECT_TRUE(glass.inputs[0] == plain);
    EXPECT_TRUE(glass.output == tempered);
}

TEST_F(ChemicalReactorRecipes, TheSearchMatchesInputAndOutputNamesInAnyCase)
{
    // Steel is only an output of rows 1 and 2, so this hit comes from the output's name.
    EXPECT_EQ(rowNumbers(MChemicalReactor::queryRecipies("STEEL")), (std::vector<int> { 1, 2 }));
    // The space matches the display name "Steel Ingot"; the id "steelIngot" has none.
    EXPECT_EQ(rowNumbers(MChemicalReactor::queryRecipies("sTeEl iNGOT")), (std::vector<int> { 1, 2 }));
    // Here the hits come from inputs: iron ingot in row 1, iron dust in rows 2, 8, 9 and 10.
    EXPECT_EQ(rowNumbers(MChemicalReactor::queryRecipies("iron")), (std::vector<int> { 1, 2, 8, 9, 10 }));
    std::vector<int> all;
    for (int row = 1; row <= 41; ++row)
        all.push_back(row);
    EXPECT_EQ(rowNumbers(MChemicalReactor::queryRecipies("")), all);
    EXPECT_TRUE(MChemicalReactor::queryRecipies("quartz").empty());
    // The fluid's name is not searched.
    EXPECT_EQ(rowNumbers(MChemicalReactor::queryRecipies("water")), (std::vector<int> {}));
}

TEST_F(ChemicalReactorRecipes, ASecondFillingAppendsTheRowsAgain)
{
    ASSERT_EQ(MChemicalReactor::recipies.size(), 41u);
    MChemicalReactor::initRecipies();
    EXPECT_EQ(MChemicalReactor::recipies.size(), 82u);
    // Index 41 is the first row of the second filling, so it must read like row 1.
    EXPECT_EQ(describeRow(MChemicalReactor::recipies[41]), describeRow(MChemicalReactor::recipies[0]));
    // The table is static and shared by the tests of the process, so the extra rows have to go
    // again. The checks after the filling are EXPECTs, so a failing one still reaches this line.
    MChemicalReactor::recipies.resize(41);
}

TEST_F(ChemicalReactorRecipes, WaterRowsAndTheDyeTheyMakeRunInOneTick)
{
    // Above 1080 K on tick 30: row 8 makes black dye, row 9 red dye in the slot the last iron
    // dust left, and row 19 (every multiple of 30 is one of 15) mixes one of each.
    MChemicalReactor& reactor = placeReactor();
    capsuleLow().fluid = "main:water";
    // Enough for two water rows at 1000 each, rows 8 and 9.
    capsuleLow().amount = 2000;
    reactor.setStackInSlot(0, stack("main:testCapsuleLow", 1));
    reactor.setStackInSlot(1, stack("main:ironDust", 2));
    // These 29 ticks only bring the reactor's tick count to 29, so that the heated tick below is
    // the 30th, where intervals 30 and 15 both fall due.
    for (int tick = 1; tick < 30; ++tick)
        reactor.update();
    // 1180 is above row 9's minimum of 1080 but below the 1200 of row 10, which also wants iron
    // dust and water.
    tickAt(reactor, 1180);
    EXPECT_EQ(reactor.getTemperature(), 1092);
    // Each row ran once: row 8 leaves 1 dust and 4 black dye, row 9 uses that dust for 4 red dye,
    // and row 19 takes one of each for 2 dark red, leaving 3 and 3.
    EXPECT_EQ(contents(reactor),
        (std::vector<std::string> {
            "0 main:testCapsuleLow 1", "1 main:redDye 3", "2 main:blackDye 3", "3 main:darkRedDye 2" }));
    EXPECT_EQ(capsuleLow().amount, 0);
}

} // namespace quarrytide
