#include "items/ItemRegistry.h"

#include <set>

#include <gtest/gtest.h>

#include "ItemTestKinds.h"
#include "blocks/BlockRegistry.h"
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

TEST(ItemRegistry, ASecondKindUnderAnIdReplacesTheFirst)
{
    itemTest::kinds();
    Item& first = itemRegistry.registerItem<BasicItem>("main:twice", "First", testItemMaterial());
    const int total = itemRegistry.getTotalItems();
    ItemStack kept(first, 2);
    Item& second = itemRegistry.registerItem<BasicItem>("main:twice", "Second", testItemMaterial());
    EXPECT_EQ(itemRegistry.getTotalItems(), total);
    EXPECT_EQ(itemRegistry.getItemByName("main:twice"), &second);
    // A stack of the replaced kind still reads its kind.
    EXPECT_EQ(kept.item->getDisplayName(kept), "First");
    EXPECT_EQ(itemRegistry.getItemByName("main:nothing"), nullptr);
    EXPECT_TRUE(ItemStack("main:nothing", 3).isEmpty());
}

} // namespace quarrytide
