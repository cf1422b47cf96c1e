// The fuel and smelting lookups over rules of the tests' own: per-item answers, the largest fuel
// amount among overlapping rules, the first smelting rule that accepts, and empty stacks.

#include <gtest/gtest.h>

#include "ItemTestKinds.h"
#include "items/FuelRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"

namespace quarrytide {

namespace {
using itemTest::kinds;

// Accepts every stack that holds an item, for a fixed amount.
class AnyFuelRule : public FuelRule {
public:
    bool isValidFuel(ItemStack& stack) override { return !stack.isEmpty(); }
    uint32_t getFuelAmount(ItemStack&) override { return 100; }
};
} // namespace

TEST(FuelRulesTest, AmountsArePerItemAndTheLargestAcceptingRuleWins)
{
    FuelRuleRegistry registry;
    ItemStack sticks(kinds().stick, 64);
    EXPECT_FALSE(registry.isValidFuel(sticks));
    registry.registerBasicFuel(ItemStack(kinds().stick, 1), 30);
    registry.registerBasicFuel(ItemStack(kinds().brick, 1), 1200);
    EXPECT_TRUE(registry.isValidFuel(sticks));
    EXPECT_EQ(registry.getFuelAmount(sticks), 30u);
    ItemStack ingot(kinds().ironIngot, 1);
    EXPECT_FALSE(registry.isValidFuel(ingot));
    EXPECT_EQ(registry.getFuelAmount(ingot), 0u);

    registry.registerRule(std::make_unique<AnyFuelRule>());
    EXPECT_EQ(registry.getRuleCount(), 3u);
    EXPECT_EQ(registry.getFuelAmount(sticks), 100u);
    ItemStack bricks(kinds().brick, 2);
    EXPECT_EQ(registry.getFuelAmount(bricks), 1200u);
    ItemStack nothing;
    EXPECT_FALSE(registry.isValidFuel(nothing));
    EXPECT_EQ(registry.getFuelAmount(nothing), 0u);
}

TEST(SmeltingRulesTest, TheFirstAcceptingRuleGivesTheResultOfOneItem)
{
    SmeltingRuleRegistry registry;
    registry.registerBasicRule(ItemStack(kinds().ironDust, 1), ItemStack(kinds().ironIngot, 1));
    registry.registerBasicRule(ItemStack(kinds().ironDust, 1), ItemStack(kinds().steelIngot, 1));
    registry.registerBasicRule(ItemStack(kinds().stick, 1), ItemStack(kinds().brick, 2));
    EXPECT_EQ(registry.getRuleCount(), 3u);

    ItemStack dust(kinds().ironDust, 5);
    EXPECT_TRUE(registry.canSmelt(dust));
    const ItemStack ingot = registry.getSmeltingResult(dust);
    EXPECT_EQ(ingot.item, &kinds().ironIngot);
    EXPECT_EQ(ingot.count, 1);
    ItemStack sticks(kinds().stick, 1);
    EXPECT_EQ(registry.getSmeltingResult(sticks).count, 2);

    ItemStack nothing;
    ItemStack brick(kinds().brick, 1);
    for (ItemStack* stack : { &nothing, &brick }) {
        EXPECT_FALSE(registry.canSmelt(*stack));
        EXPECT_TRUE(registry.getSmeltingResult(*stack).isEmpty());
    }
}

} // namespace quarrytide
