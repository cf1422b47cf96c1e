#include "items/ItemRegistry.h"

#include <set>

#include <gtest/gtest.h>

#include "ItemTestKinds.h"
#include "blocks/BlockRegistry.h"
#include "support/ChildCrash.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

TEST(ItemRegistry, AllStacksListKindsButTheBlockItemThenOneStackPerBlock)
{
    localWorldTest::registerKinds();
    itemTest::kinds();
    std::vector<ItemStack> stacks;
    itemRegistry.getAllStacks(stacks);

    const size_t items = static_cast<size_t>(itemRegistry.getTotalItems()) - 1;
    ASSERT_EQ(stacks.size(), items + blockRegistry.getTotalBlocks());
    std::set<Item*> kindsListed;
    for (size_t i = 0; i < items; ++i) {
        EXPECT_EQ(stacks[i].count, 1);
        EXPECT_NE(stacks[i].item, &itemTest::kinds().block);
        kindsListed.insert(stacks[i].item);
    }
    EXPECT_EQ(kindsListed.size(), items);

    std::set<std::string> blocksListed;
    for (size_t i = items; i < stacks.size(); ++i) {
        EXPECT_EQ(stacks[i].count, 1);
        ASSERT_EQ(stacks[i].item, &itemTest::kinds().block);
        blocksListed.insert(itemTest::kinds().block.getBlockInStack(stacks[i])->getId());
    }
    EXPECT_EQ(blocksListed.size(), blockRegistry.getTotalBlocks());
    EXPECT_TRUE(blocksListed.contains("main:testStone"));
}

TEST(ItemRegistry, AnIdRegisteredTwiceStopsStartUpNamingIt)
{
    const ChildCrash result = runInChildExpectingCrash([] {
        ItemRegistry registry;
        registry.registerItem<BasicItem>("main:twice", "First", testItemMaterial());
        registry.registerItem<BasicItem>("main:other", "Other", testItemMaterial());
        registry.registerItem<BasicItem>("main:twice", "Second", testItemMaterial());
    });
    EXPECT_TRUE(result.aborted);
    EXPECT_NE(result.log.find("Item 'main:twice' is registered twice"), std::string::npos) << result.log;
}

TEST(ItemRegistry, AnUnknownIdNamesNoKindAndMakesAnEmptyStack)
{
    itemTest::kinds();
    EXPECT_EQ(itemRegistry.getItemByName("main:nothing"), nullptr);
    EXPECT_TRUE(ItemStack("main:nothing", 3).isEmpty());
}

} // namespace quarrytide
