/*
 * Covers crafting from recipe registration and search to the change in a player's inventory.
 * Registry tests use nine recipes spread over three levels and compare results as lists of ids.
 * Crafting tests put stacks into a player's slots, ask canBeMade and then call make, which takes
 * the inputs and adds the output. The craft command joins both halves by looking up a recipe by id
 * and checking its level before anything is taken. All tests share one set of item kinds, because
 * stacks refer to their kind by address.
 */
#include "items/ItemRecipe.h"

#include <gtest/gtest.h>

#include "../world/LocalWorldFixture.h"
#include "items/IEquipment.h"
#include "items/ItemRecipeRegistry.h"
#include "support/TestItems.h"

namespace quarrytide::recipeTest {

using Level = ItemRecipe::Level;
using namespace localWorldTest;

// Equipment without abilities: the player's equipment slots take it.
class WornBoots : public BasicItem, public IEquipment {
public:
    WornBoots()
        : BasicItem("main:recipeBoots", "Boots", testItemMaterial())
    {
    }
};

// The recipe tests' own kinds: plain items with display names to search, and one with a state.
struct RecipeKinds {
    std::unique_ptr<BasicItem> stick = makeTestItem("main:recipeStick", "Stick");
    std::unique_ptr<BasicItem> plank = makeTestItem("main:recipePlank", "Oak Planks");
    std::unique_ptr<BasicItem> torch = makeTestItem("main:recipeTorch", "Torch");
    std::unique_ptr<BasicItem> coal = makeTestItem("main:recipeCoal", "Coal");
    TestStatefulItem<int> battery { "main:recipeBattery" };
    std::unique_ptr<WornBoots> boots = std::make_unique<WornBoots>();

    // Raises the limit above one, so that a slot can hold two batteries and a recipe can use up
    // part of a stack that carries a state.
    RecipeKinds() { battery.setMaxStackSize(4); }
};

RecipeKinds& recipeKinds()
{
    // Made on the first call and kept for the whole run, so stacks from different tests point at
    // the same kinds.
    static RecipeKinds made;
    return made;
}

ItemStack sticks(int count) { return ItemStack(*recipeKinds().stick, count); }
ItemStack planks(int count) { return ItemStack(*recipeKinds().plank, count); }
ItemStack torches(int count) { return ItemStack(*recipeKinds().torch, count); }
ItemStack coal(int count) { return ItemStack(*recipeKinds().coal, count); }
ItemStack boots(int count) { return ItemStack(*recipeKinds().boots, count); }

std::vector<uint32_t> ids(const std::vector<ItemRecipe*>& recipes)
{
    // Ids compare by value and keep their order, so an expectation checks both the set of recipes
    // and their sequence.
    std::vector<uint32_t> result;
    for (const ItemRecipe* recipe : recipes)
        result.push_back(recipe->identity.id);
    return result;
}

// Three recipes of each level, in the order torch, stick, planks for each.
class RecipeRegistryTest : public ::testing::Test {
protected:
    RecipeRegistryTest()
    {
        // Levels are registered from lowest to highest, so ids fall in blocks of three: torches
        // are 0, 3 and 6, sticks 1, 4 and 7, planks 2, 5 and 8. The search expectations below
        // depend on this order.
        for (const Level level : { Level::PlayerInventory, Level::ConstructionTable, Level::EngineeringTable }) {
            registry.registerRecipe(level, torches(4), sticks(1), coal(1));
            registry.registerRecipe(level, sticks(4), planks(2));
            // Six single sticks stay six separate inputs instead of being merged into one of six,
            // as the size check on recipe 8 shows.
            registry.registerRecipe(level, planks(4), sticks(1), sticks(1), sticks(1), sticks(1), sticks(1), sticks(1));
        }
    }
    // One test shuts the registry down itself before this runs, so a second shutdown must be
    // harmless.
    ~RecipeRegistryTest() override { registry.shutdown(); }

    ItemRecipeRegistry registry;
};

TEST_F(RecipeRegistryTest, IdsAreRegistrationIndices)
{
    ASSERT_EQ(registry.getTotalRecipies(), 9);
    for (uint32_t id = 0; id < 9; ++id)
        EXPECT_EQ(registry.getRecipeByID(id)->identity.id, id);
    EXPECT_EQ(registry.getRecipeByID(8)->identity.level, Level::EngineeringTable);
    EXPECT_EQ(registry.getRecipeByID(8)->identity.inputs.size(), 6u);
    // The nine recipes have ids 0 to 8, so 9 is the first id out of range; it gives null, as does
    // the largest 32-bit value.
    EXPECT_EQ(registry.getRecipeByID(9), nullptr);
    EXPECT_EQ(registry.getRecipeByID(0xFFFFFFFF), nullptr);
    // withAchievement changes the registered recipe and returns a reference to it, so it can be
    // chained onto a registration.
    ItemRecipe& recipe = registry.getRecipeByID(0)->withAchievement("main:StoneAge", 3);
    EXPECT_EQ(recipe.achievementMilestone, "main:StoneAge");
    EXPECT_EQ(recipe.achievementId, 3);
    registry.shutdown();
    EXPECT_EQ(registry.getTotalRecipies(), 0);
}

TEST_F(RecipeRegistryTest, SearchFiltersByLevelThenInputsThenOutputInIdOrder)
{
    // A level offers its own recipes and those of the levels below it, which is why the lists grow
    // from three to six to nine ids.
    EXPECT_EQ(ids(registry.search(Level::PlayerInventory, "")), (std::vector<uint32_t> { 0, 1, 2 }));
    EXPECT_EQ(ids(registry.search(Level::ConstructionTable, "")), (std::vector<uint32_t> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(ids(registry.search(Level::EngineeringTable, "")), (std::vector<uint32_t> { 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
    // "coal" is only an input of the torch recipes; "TORCH" only their output; "oak" names the
    // planks, an input of one recipe and the output of another.
    EXPECT_EQ(ids(registry.search(Level::EngineeringTable, "coal")), (std::vector<uint32_t> { 0, 3, 6 }));
    EXPECT_EQ(ids(registry.search(Level::ConstructionTable, "TORCH")), (std::vector<uint32_t> { 0, 3 }));
    EXPECT_EQ(ids(registry.search(Level::PlayerInventory, "oak")), (std::vector<uint32_t> { 1, 2 }));
    EXPECT_TRUE(registry.search(Level::EngineeringTable, "diamond").empty());
    // The level compares as a signed number: below the lowest offers nothing.
    EXPECT_TRUE(registry.search(static_cast<Level>(-1), "").empty());
    EXPECT_TRUE(registry.getRecipeByID(1)->matchesQuery("PLANK"));
    EXPECT_FALSE(registry.getRecipeByID(1)->matchesQuery("torch"));
    EXPECT_TRUE(registry.getRecipeByID(3)->isOfferedAt(Level::EngineeringTable));
    EXPECT_FALSE(registry.getRecipeByID(3)->isOfferedAt(Level::PlayerInventory));
}

class CraftingTest : public LocalWorldFixture {
protected:
    void SetUp() override
    {
        openLoaded();
        // The world has to be open before a player can join it. addPlayer is reached through the
        // ServerLikeWorld type, hence the cast.
        player = static_cast<ServerLikeWorld&>(*world).addPlayer();
    }

    void fillAllSlots(const ItemStack& stack)
    {
        for (int slot = 0; slot < Player::numSlots; ++slot)
            player->setStackInSlot(slot, stack);
    }
    ItemStack slot(int index) { return player->getStackInSlot(index); }

    std::shared_ptr<Player> player;
};

TEST_F(CraftingTest, CanBeMadeCountsInputsOfOneKindTogetherAndNeedsRoomForTheOutput)
{
    // Two inputs of two sticks need four in total. Slots 3 and 7 hold 1 + 2 = 3, and the stick
    // added to slot 9 completes the four, which make then uses up.
    ItemRecipe twoSticks(0, Level::PlayerInventory, torches(1), sticks(2), sticks(2));
    player->setStackInSlot(3, sticks(1));
    player->setStackInSlot(7, sticks(2));
    // Three sticks over two slots cover either input of two, but not both.
    EXPECT_FALSE(twoSticks.canBeMade(*player));
    player->setStackInSlot(9, sticks(1));
    EXPECT_TRUE(twoSticks.canBeMade(*player));
    twoSticks.make(*player);
    ItemStack stick = sticks(1);
    EXPECT_EQ(player->countItems(stick), 0);

    // Every slot taken: room only on stacks that take the output.
    ItemRecipe torch(0, Level::PlayerInventory, torches(4), sticks(1));
    // Using one stick of 256 frees no slot, so the four torches must fit on torch stacks. Slot 10
    // at 253 has room for 3, and slot 11 at 255 adds the missing 1.
    fillAllSlots(sticks(256));
    EXPECT_FALSE(torch.canBeMade(*player));
    player->setStackInSlot(10, torches(253));
    EXPECT_FALSE(torch.canBeMade(*player));
    player->setStackInSlot(11, torches(255));
    EXPECT_TRUE(torch.canBeMade(*player));
}

TEST_F(CraftingTest, EquipmentSlotsNeitherTakeARefusedOutputNorGiveAWornInput)
{
    struct Case {
        const char* name;
        // Slots 0 to 49 hold sticks (full stacks) but for these; the equipment slots are empty.
        std::vector<std::pair<int, ItemStack>> slots;
        ItemStack input;
        bool canBeMade;
    };
    // In the first case the coal in slot 0 would be used up and leave that slot free, yet the
    // answer is no: room is judged on the inventory as it stands, before inputs are taken. The
    // second case differs just by the free slot 20. In the last two, worn boots do not count as an
    // input, but a carried pair does.
    const Case cases[] = {
        { "only the equipment slots are free, and the output is no equipment", { { 0, coal(1) } }, coal(1), false },
        { "a free carrying slot", { { 0, coal(1) }, { 20, ItemStack() } }, coal(1), true },
        { "the input is only worn", { { Player::firstEquipmentSlot, boots(1) }, { 20, ItemStack() } }, boots(1),
            false },
        { "an input carried beside a worn one",
            { { 5, boots(1) }, { Player::firstEquipmentSlot, boots(1) }, { 20, ItemStack() } }, boots(1), true },
    };
    // The order of the cases matters, because the check after the loop reads what the last one
    // left in the first equipment slot.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The player is shared by all cases, so each one resets every slot before placing its own
        // stacks over that layout.
        for (int slot = 0; slot < Player::numSlots; ++slot)
            player->setStackInSlot(slot, slot < Player::firstEquipmentSlot ? sticks(256) : ItemStack());
        for (const auto& [index, stack] : test.slots)
            player->setStackInSlot(index, stack);
        ItemRecipe recipe(0, Level::PlayerInventory, torches(1), test.input);
        EXPECT_EQ(recipe.canBeMade(*player), test.canBeMade);
        // make is called just where canBeMade has agreed; the refused cases end here.
        if (!test.canBeMade)
            continue;
        recipe.make(*player);
        for (int slot = Player::firstEquipmentSlot; slot < Player::numSlots; ++slot) {
            // The output must not land in an equipment slot, which may hold nothing but the boots
            // a case put there.
            const ItemStack worn = player->getStackInSlot(slot);
            EXPECT_TRUE(worn.isEmpty() || worn.item == recipeKinds().boots.get()) << slot;
        }
        ItemStack torch = torches(1);
        EXPECT_EQ(player->countItems(torch), 1);
    }
    // The worn boots of the last case stay on.
    EXPECT_EQ(player->getStackInSlot(Player::firstEquipmentSlot).item, recipeKinds().boots.get());
}

TEST_F(CraftingTest, MakeTakesFromTheLowestSlotsAndTopsUpBeforeTheFirstEmptySlot)
{
    // The sticks lie in slots 2, 4 and 5, three in each. Taking five from the lowest slot up
    // empties slot 2, takes two from slot 4 and leaves slot 5 alone.
    ItemRecipe recipe(0, Level::ConstructionTable, torches(10), sticks(5), ItemStack(recipeKinds().battery, 1));
    recipe.withAchievement("main:StoneAge", 2);
    player->setStackInSlot(0, torches(250));
    player->setStackInSlot(2, sticks(3));
    player->setStackInSlot(4, sticks(3));
    player->setStackInSlot(5, sticks(3));
    ItemStack battery(recipeKinds().battery, 2);
    recipeKinds().battery.getState(battery) = 77;
    player->setStackInSlot(6, battery);
    player->setStackInSlot(8, torches(253));
    ASSERT_TRUE(recipe.canBeMade(*player));

    recipe.make(*player);

    // Making the recipe sets the achievement's bit in the progress entry of its milestone: id 2
    // gives 1 << 2 = 4. The shift is done on a 64-bit value, so ids above 31 would work as well.
    EXPECT_EQ(player->progress["main:StoneAge"], uint64_t(1) << 2);
    EXPECT_TRUE(slot(2).isEmpty());
    // A used-up slot also loses its kind, so it does not linger as a stack of zero sticks.
    EXPECT_EQ(slot(2).item, nullptr);
    EXPECT_EQ(slot(4).count, 1);
    EXPECT_EQ(slot(5).count, 3);
    // A partly used slot keeps its state.
    ItemStack rest = slot(6);
    EXPECT_EQ(rest.count, 1);
    EXPECT_EQ(recipeKinds().battery.getState(rest), 77);
    // Ten torches: six onto slot 0, three onto slot 8, one into the first empty slot.
    EXPECT_EQ(slot(0).count, 256);
    EXPECT_EQ(slot(8).count, 256);
    EXPECT_EQ(slot(1).item, recipeKinds().torch.get());
    EXPECT_EQ(slot(1).count, 1);
}

TEST_F(CraftingTest, TheCraftingCommandChecksTheLevelAndTheInventoryFirst)
{
    ItemRecipeRegistry registry;
    registry.registerRecipe(Level::ConstructionTable, torches(4), sticks(1));
    player->setStackInSlot(0, sticks(1));
    // The recipe needs the construction table, so the player inventory level is refused; the next
    // call names an id that was never registered. Neither attempt may take the stick.
    EXPECT_FALSE(registry.craft(*player, 0, Level::PlayerInventory));
    EXPECT_FALSE(registry.craft(*player, 1, Level::EngineeringTable));
    EXPECT_EQ(slot(0).count, 1);
    EXPECT_TRUE(registry.craft(*player, 0, Level::ConstructionTable));
    // The torches land in slot 0, which the stick has just left, so inputs are removed before the
    // output is placed.
    EXPECT_EQ(slot(0).item, recipeKinds().torch.get());
    EXPECT_EQ(slot(0).count, 4);
    // The level is high enough this time, but the only stick is gone, so the inventory check
    // refuses.
    EXPECT_FALSE(registry.craft(*player, 0, Level::EngineeringTable));
    // This registry is local to the test, so it is shut down by hand rather than by a fixture.
    registry.shutdown();
}

} // namespace quarrytide::recipeTest
