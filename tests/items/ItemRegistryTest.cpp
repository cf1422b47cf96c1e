/*
 * Checks how the item registry lists its stacks, how it stops on a repeated id, in what order
 * static objects go at exit, and what an unknown id yields. The listing and lookup tests work on
 * the process-wide registry, which the shared test kinds fill once. The other two end their
 * process on purpose, so they run in child processes, and what they register there never reaches
 * the remaining tests.
 */
#include "items/ItemRegistry.h"

#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "ItemTestKinds.h"
#include "blocks/BlockRegistry.h"
#include "items/FuelRuleRegistry.h"
#include "items/ItemRecipeRegistry.h"
#include "items/MaceratorRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"
#include "support/ChildCrash.h"
#include "support/TestItems.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

TEST(ItemRegistry, AllStacksListKindsButTheBlockItemThenOneStackPerBlock)
{
    localWorldTest::registerKinds();
    itemTest::kinds();
    std::vector<ItemStack> stacks;
    itemRegistry.getAllStacks(stacks);

    // One less than the total, because the block item is not listed as a kind: one stack per block
    // takes its place. With 20 kinds and 50 blocks the list would hold 19 + 50 = 69 stacks.
    const size_t items = static_cast<size_t>(itemRegistry.getTotalItems()) - 1;
    ASSERT_EQ(stacks.size(), items + blockRegistry.getTotalBlocks());
    std::set<Item*> kindsListed;
    for (size_t i = 0; i < items; ++i) {
        EXPECT_EQ(stacks[i].count, 1);
        EXPECT_NE(stacks[i].item, &itemTest::kinds().block);
        kindsListed.insert(stacks[i].item);
    }
    // A kind listed twice would collapse in the set and make it smaller than the number of stacks
    // walked, so equal sizes prove that no kind repeats.
    EXPECT_EQ(kindsListed.size(), items);

    std::set<std::string> blocksListed;
    for (size_t i = items; i < stacks.size(); ++i) {
        EXPECT_EQ(stacks[i].count, 1);
        // This has to stop the test, since the next line asks the block item to read the stack as
        // one of its own.
        ASSERT_EQ(stacks[i].item, &itemTest::kinds().block);
        blocksListed.insert(itemTest::kinds().block.getBlockInStack(stacks[i])->getId());
    }
    EXPECT_EQ(blocksListed.size(), blockRegistry.getTotalBlocks());
    EXPECT_TRUE(blocksListed.contains("main:testStone"));
}

TEST(ItemRegistry, AnIdRegisteredTwiceStopsStartUpNamingIt)
{
    const ChildCrash result = runInChildExpectingCrash([] {
        // A registry of its own starts empty, so the clash can only come from the ids registered
        // here. The second id in between shows that the repeat need not follow directly.
        ItemRegistry registry;
        registry.registerItem<BasicItem>("main:twice", "First", testItemMaterial());
        registry.registerItem<BasicItem>("main:other", "Other", testItemMaterial());
        registry.registerItem<BasicItem>("main:twice", "Second", testItemMaterial());
    });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("Item 'main:twice' is registered twice"), std::string::npos) << result.log;
}

namespace {
// Set by the probe kind's destructor; the probe's stacks end the process with code 3 when they
// hand back a state after it.
bool probeKindDestroyed = false;

class ExitProbeKind : public TestStatefulItem<int> {
public:
    using TestStatefulItem<int>::TestStatefulItem;
    ~ExitProbeKind() override { probeKindDestroyed = true; }

    void destroyState(void* state) override
    {
        // std::_Exit ends the process at once, without running further destructors or exit
        // handlers, so code 3 reaches the parent as it is.
        if (probeKindDestroyed)
            std::_Exit(3);
        TestStatefulItem<int>::destroyState(state);
    }
};
} // namespace

TEST(ItemRegistry, AtExitRecipesAndRulesGoBeforeTheKindsTheirStacksHold)
{
    // std::exit destroys static objects but not locals, so the local stack never hands back its
    // state, and only what the registries hold can reach destroyState. The write of 5 gives the
    // stack a state to hand back. If a recipe or rule table outlived the probe kind, the child
    // would end with 3 instead of 0.
    EXPECT_EXIT(
        {
            ExitProbeKind& probe = itemRegistry.registerItem<ExitProbeKind>("main:exitProbe");
            ItemStack stack(probe, 1);
            probe.getState(stack) = 5;
            itemRecipeRegistry.registerRecipe(ItemRecipe::Level::PlayerInventory, stack, stack);
            fuelRuleRegistry.registerBasicFuel(stack, 10);
            maceratorRuleRegistry.registerBasicRule(stack, stack);
            smeltingRuleRegistry.registerBasicRule(stack, stack);
            // No shutdown calls: the static objects are destroyed by exit alone.
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ItemRegistry, AnUnknownIdNamesNoKindAndMakesAnEmptyStack)
{
    // With the kinds registered, the lookup misses among real entries rather than in a bare
    // registry. The count of 3 does not keep the stack from being empty.
    itemTest::kinds();
    EXPECT_EQ(itemRegistry.getItemByName("main:nothing"), nullptr);
    EXPECT_TRUE(ItemStack("main:nothing", 3).isEmpty());
}

} // namespace quarrytide
