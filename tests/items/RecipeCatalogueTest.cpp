/*
 * Pins down the built-in crafting recipes: how many each level has, which ids they get, what they
 * take and give, and which grant an achievement. One fully registered catalogue is built on first
 * use, and the tests read its recipes by id and compare them as text. Ids follow registration: 6
 * logs (0 to 5), 28 listed recipes (6 to 33), 3 mushrooms (34 to 36), then 75 more (37 to 111).
 * The last test fills a smaller block registry to show how those ids shift.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/AirBlock.h"
#include "blocks/BlockRegistry.h"
#include "blocks/FluidRegistry.h"
#include "blocks/kinds/LogBlock.h"
#include "blocks/kinds/Mushroom.h"
#include "entities/MilestoneCatalogue.h"
#include "items/BlockItem.h"
#include "items/ItemRecipeRegistry.h"
#include "items/ItemRegistry.h"
#include "support/KindsOnce.h"
#include "support/PlainBlock.h"

namespace quarrytide {

// Levels print as their numbers in failure messages.
void PrintTo(ItemRecipe::Level level, std::ostream* out) { *out << static_cast<int>(level); }

namespace {
using Level = ItemRecipe::Level;

// The block, item and recipe catalogues in registries of their own, so that they meet no test
// kind of the global ones. Members go in reverse: the recipes first, while their kinds live.
struct RecipeCatalogues {
    RecipeCatalogues()
    {
        // The last test calls this as well, possibly in the same process, so it has to bear being
        // called twice.
        kindsOnce::registerFluidsOnce();
        blocks.registerAllBlocks();
        items.registerAllItems();
        // Comes last because the recipes are made from the blocks and items registered just above.
        recipes.registerAllRecipies(blocks, items);
    }

    BlockRegistry blocks;
    ItemRegistry items;
    ItemRecipeRegistry recipes;
};

// Builds the catalogues at the first call and hands out the same ones afterwards, so a test must
// not change them. The object is reached through a pointer and never deleted, so no destructor
// runs for it at program exit.
RecipeCatalogues& recipeCatalogues()
{
    static RecipeCatalogues* const registered = new RecipeCatalogues;
    return *registered;
}

ItemRecipeRegistry& catalogueRecipes() { return recipeCatalogues().recipes; }

// "4 main:planks (block)" for a block stack, "2 main:ironIngot" for an item stack.
std::string describeCatalogueEntry(ItemStack stack)
{
    // Answered first, since the code below reads through the stack's item.
    if (stack.isEmpty())
        return "empty";
    std::string text = std::to_string(stack.count) + " ";
    if (auto* const blockItem = dynamic_cast<BlockItem*>(stack.item)) {
        // The block is asked for by stack, not by item alone, and may be null; the text then says
        // so instead of crashing the test.
        Block* const block = blockItem->getBlockInStack(stack);
        return text + (block ? block->getId() : "no block") + " (block)";
    }
    return text + stack.item->getId();
}

// The output, then the inputs in order.
std::vector<std::string> describeCatalogueEntry(const ItemRecipe& recipe)
{
    // The output is entry 0 and the first input entry 1; tests below rely on this with front() and
    // [1].
    std::vector<std::string> stacks { describeCatalogueEntry(recipe.identity.output) };
    for (const ItemStack& input : recipe.identity.inputs)
        stacks.push_back(describeCatalogueEntry(input));
    return stacks;
}

// Looks a recipe up and always returns something readable. A missing id is reported as a non-fatal
// failure, because gtest's fatal assertions cannot be used in a function that returns a value; the
// caller then goes on with an empty recipe.
const ItemRecipe& recipeAt(ItemRecipeRegistry& registry, uint32_t id)
{
    const ItemRecipe* const found = registry.getRecipeByID(id);
    EXPECT_NE(found, nullptr) << "recipe " << id;
    // Static, so that the returned reference stays valid after the call.
    static const ItemRecipe none(0, Level::PlayerInventory, ItemStack(), ItemStack());
    return found ? *found : none;
}
} // namespace

TEST(RecipeCatalogue, CountsByLevelAndWhatEachCraftingPlaceOffers)
{
    EXPECT_EQ(catalogueRecipes().getTotalRecipies(), 112);
    // Indexed by the level's number, so the levels must run from 0 to 2.
    int perLevel[3] {};
    // Ids are expected to run from 0 to the total less one without a gap; recipeAt fails the test
    // for each one that is missing.
    for (uint32_t id = 0; id < static_cast<uint32_t>(catalogueRecipes().getTotalRecipies()); ++id)
        ++perLevel[static_cast<int>(recipeAt(catalogueRecipes(), id).identity.level)];
    EXPECT_EQ(perLevel[0], 17);
    EXPECT_EQ(perLevel[1], 49);
    EXPECT_EQ(perLevel[2], 46);
    // Every place offers the recipes of the places below it.
    EXPECT_EQ(catalogueRecipes().search(Level::PlayerInventory, "").size(), 17u);
    // The sizes add up over the levels: 17 + 49 = 66 here, and 66 + 46 = 112 for the engineering
    // table.
    EXPECT_EQ(catalogueRecipes().search(Level::ConstructionTable, "").size(), 66u);
    EXPECT_EQ(catalogueRecipes().search(Level::EngineeringTable, "").size(), 112u);
}

TEST(RecipeCatalogue, LogsComeFirstAndMushroomsAfterTheTinCapsules)
{
    // In the order in which the block catalogue must register its log kinds, since the index here
    // is the recipe id.
    const char* const logs[] = { "oakLog", "birchLog", "rubberLog", "cactusLog", "pineLog", "mapleLog" };
    for (uint32_t id = 0; id < 6; ++id) {
        EXPECT_EQ(recipeAt(catalogueRecipes(), id).identity.level, Level::PlayerInventory);
        // The outer parentheses around the vector keep the macro from splitting its arguments at
        // the commas inside the braces.
        EXPECT_EQ(describeCatalogueEntry(recipeAt(catalogueRecipes(), id)),
            (std::vector<std::string> { "4 main:planks (block)", std::string("1 main:") + logs[id] + " (block)" }));
    }
    // The last of the 28 listed recipes that stand between the two passes: 6 + 28 - 1 = 33.
    EXPECT_EQ(describeCatalogueEntry(recipeAt(catalogueRecipes(), 33)).front(), "1 main:capsuleLargeTin");
    const char* const mushrooms[] = { "oysterMushroom", "agaricMushroom", "mycenaMushroom" };
    for (uint32_t id = 34; id < 37; ++id) {
        EXPECT_EQ(recipeAt(catalogueRecipes(), id).identity.level, Level::PlayerInventory);
        EXPECT_EQ(describeCatalogueEntry(recipeAt(catalogueRecipes(), id)),
            (std::vector<std::string> {
                "1 main:mushroomLeather", std::string("16 main:") + mushrooms[id - 34] + " (block)" }));
    }
}

TEST(RecipeCatalogue, ListedRecipesKeepTheirLevelsStacksAndInputOrder)
{
    // One recipe as it should be found; the stacks are in the form of describeCatalogueEntry,
    // output first.
    struct Expected {
        uint32_t id;
        Level level;
        std::vector<std::string> stacks;
    };
    // Samples from both listed stretches, including their edges: 6 follows the logs, 32 nearly
    // closes the first stretch, 37 follows the mushrooms and 111 is the last of all. A recipe
    // inserted in the middle moves every later id, so the rows after it must be renumbered.
    const Expected table[] = {
        { 6, Level::PlayerInventory, { "1 main:chisel", "4 main:stick", "1 main:pebble (block)" } },
        { 9, Level::PlayerInventory, { "1 main:screwdriver", "3 main:stick", "2 main:ironIngot" } },
        { 11, Level::PlayerInventory, { "1 main:constructTable (block)", "12 main:planks (block)" } },
        { 14, Level::ConstructionTable,
            { "1 main:paperMap", "1 main:paperSheet", "1 main:compass", "4 main:greenDye" } },
        { 32, Level::ConstructionTable, { "1 main:capsuleSmallTin", "8 main:tinIngot" } },
        { 37, Level::ConstructionTable, { "1 main:runningShoes", "16 main:mushroomLeather", "4 main:rubber" } },
        { 53, Level::ConstructionTable,
            { "1 main:pump (block)", "1 main:fluidPipe (block)", "6 main:tinIngot", "2 main:ironIngot",
                "3 main:copperWire (block)" } },
        { 56, Level::PlayerInventory, { "3 main:bricks (block)", "2 main:brick" } },
        { 57, Level::ConstructionTable,
            { "1 main:steamGenerator (block)", "32 main:brick", "4 main:ironIngot", "1 main:battery",
                "3 main:glass (block)", "2 main:copperWire (block)", "2 main:fluidPipe (block)" } },
        { 71, Level::ConstructionTable, { "1 main:oakDoor (block)", "8 main:planks (block)" } },
        { 72, Level::EngineeringTable,
            { "1 main:accumulator (block)", "6 main:bronzeIngot", "3 main:battery", "2 main:copperWire (block)" } },
        { 101, Level::EngineeringTable,
            { "1 main:plutoniumCaptureCell", "64 main:steelIngot", "128 main:leadIngot", "16 main:silverIngot",
                "8 main:diamond" } },
        { 103, Level::EngineeringTable, { "1 main:fan1", "1 main:turbine", "8 main:rubber" } },
        { 110, Level::EngineeringTable,
            { "8 main:logicBox (block)", "8 main:steelCasing (block)", "1 main:siliconSheet", "2 main:goldIngot" } },
        { 111, Level::EngineeringTable,
            { "1 main:jetpack", "16 main:coil", "4 main:goldIngot", "16 main:steelIngot" } },
    };
    for (const Expected& expected : table) {
        // Adds the id to each failure message, since the rows share the same expectations.
        SCOPED_TRACE(expected.id);
        const ItemRecipe& found = recipeAt(catalogueRecipes(), expected.id);
        // Also tells a missing recipe apart: the one recipeAt returns then has id 0, which no row
        // uses.
        EXPECT_EQ(found.identity.id, expected.id);
        EXPECT_EQ(found.identity.level, expected.level);
        EXPECT_EQ(describeCatalogueEntry(found), expected.stacks);
    }
}

TEST(RecipeCatalogue, ExactlyFiveRecipesGrantAnAchievement)
{
    struct Granted {
        uint32_t id;
        std::string milestone;
        int achievement;
        // Lets the two vectors be compared as a whole, so an extra, missing or reordered grant
        // fails the test.
        bool operator==(const Granted&) const = default;
    };
    std::vector<Granted> granted;
    for (uint32_t id = 0; id < static_cast<uint32_t>(catalogueRecipes().getTotalRecipies()); ++id) {
        const ItemRecipe& found = recipeAt(catalogueRecipes(), id);
        // The milestone's name decides whether anything is granted. The achievement number could
        // not, because 0 is a real one: recipe 8 grants number 0 of main:Carpentry.
        if (!found.achievementMilestone.empty())
            granted.push_back({ id, found.achievementMilestone, found.achievementId });
    }
    EXPECT_EQ(granted,
        (std::vector<Granted> {
            { 6, "main:StoneAge", 2 },
            { 8, "main:Carpentry", 0 },
            { 11, "main:Carpentry", 2 },
            { 25, "main:BronzeAge", 0 },
            { 30, "main:BronzeAge", 1 },
        }));
}

TEST(RecipeCatalogue, TheLargeLeadCapsuleHasTwoRecipesListedInIdOrder)
{
    Item* const capsule = recipeCatalogues().items.getItemByName("main:capsuleLargeLead");
    // Stops the test here, as the loop below would otherwise compare outputs with a null item.
    ASSERT_NE(capsule, nullptr);
    std::vector<uint32_t> making;
    // The highest level is searched because it offers all 112 recipes.
    for (ItemRecipe* found : catalogueRecipes().search(Level::EngineeringTable, "")) {
        // Comparing pointers works because the recipes were made from this same item registry.
        if (found->identity.output.item == capsule)
            making.push_back(found->identity.id);
    }
    // Nothing is sorted before this, so the order in which search lists its results is checked
    // too.
    EXPECT_EQ(making, (std::vector<uint32_t> { 40, 41 }));
    EXPECT_TRUE(catalogueRecipes().search(Level::ConstructionTable, "").size() < 112u);
    // Both make the same item, so the two must differ in their inputs or in a count.
    EXPECT_NE(describeCatalogueEntry(recipeAt(catalogueRecipes(), 40)),
        describeCatalogueEntry(recipeAt(catalogueRecipes(), 41)));
}

// The two passes register one recipe per log and per mushroom kind, wherever those stand in the
// block catalogue, and every listed recipe's id moves with them.
TEST(RecipeCatalogue, IdsFollowTheNumberOfLogAndMushroomKinds)
{
    kindsOnce::registerFluidsOnce();
    BlockRegistry blocks;
    blocks.registerBlock<AirBlock>("main:air");
    blocks.registerBlock<LogBlock>("main:oakLog", "Oak Log", "oak", "main:oakSapling");
    blocks.registerBlock<Mushroom>("main:oysterMushroom", "Oyster Mushroom", "oyster");
    blocks.registerBlock<PlainBlock>("main:planks", 20.0f);
    // Registered after the mushroom and the planks on purpose: its recipe must still directly
    // follow the oak log's, as id 1.
    blocks.registerBlock<LogBlock>("main:pineLog", "Pine Log", "pine", "");
    ItemRegistry items;
    items.registerAllItems();
    ItemRecipeRegistry shifted;
    shifted.registerAllRecipies(blocks, items);

    // Two logs, the 28 listed recipes, one mushroom and the other 75 make 106, so the ids end at
    // 105.
    EXPECT_EQ(shifted.getTotalRecipies(), 2 + 28 + 1 + 75);
    EXPECT_EQ(describeCatalogueEntry(recipeAt(shifted, 0)),
        (std::vector<std::string> { "4 main:planks (block)", "1 main:oakLog (block)" }));
    EXPECT_EQ(describeCatalogueEntry(recipeAt(shifted, 1)),
        (std::vector<std::string> { "4 main:planks (block)", "1 main:pineLog (block)" }));
    // A block name the catalogue lacks stands for air, as every lookup by name does.
    EXPECT_EQ(describeCatalogueEntry(recipeAt(shifted, 2)),
        (std::vector<std::string> { "1 main:chisel", "4 main:stick", "1 main:air (block)" }));
    // Four logs fewer than in the full catalogue, so its recipe 6 is recipe 2 here and keeps its
    // milestone.
    EXPECT_EQ(recipeAt(shifted, 2).achievementMilestone, StoneAgeMilestone::ID);
    // The mushroom pass starts after 2 + 28 recipes, hence id 30.
    EXPECT_EQ(describeCatalogueEntry(recipeAt(shifted, 30)),
        (std::vector<std::string> { "1 main:mushroomLeather", "16 main:oysterMushroom (block)" }));
    // The running shoes, id 37 in the full catalogue: four logs and two mushrooms fewer move them
    // down by 6. Entry 1 is their first input.
    EXPECT_EQ(describeCatalogueEntry(recipeAt(shifted, 31))[1], "16 main:mushroomLeather");
    EXPECT_EQ(describeCatalogueEntry(recipeAt(shifted, 101)),
        (std::vector<std::string> { "32 main:quartzFork", "1 main:quartz" }));
    // Done while the blocks and items that the recipes were made from are still alive.
    shifted.shutdown();
}

} // namespace quarrytide
