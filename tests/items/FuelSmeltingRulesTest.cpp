// The fuel and smelting lookups over rules of the tests' own: per-item answers, the largest fuel
// amount among overlapping rules, the first smelting rule that accepts, and empty stacks.

#include <gtest/gtest.h>

#include "ItemTestKinds.h"
#include "blocks/BlockRegistry.h"
#include "items/FuelRuleRegistry.h"
#include "items/SmeltingRuleRegistry.h"
#include "support/KindsOnce.h"
#include "support/PlainBlock.h"

namespace quarrytide {

namespace {
using itemTest::kinds;

// Accepts every stack that holds an item, for a fixed amount.
class AnyFuelRule : public FuelRule {
public:
    bool isValidFuel(ItemStack& stack) override { return !stack.isEmpty(); }
    // Ignores the stack, so the amount means something just for stacks that isValidFuel accepts.
    // The value lies between the 30 and 1200 of the basic rules below, which lets it win over one
    // and lose to the other.
    uint32_t getFuelAmount(ItemStack&) override { return 100; }
};

// A one-item stack of the named block, registered on first use.
ItemStack blockStack(const std::string& name)
{
    kinds();
    kindsOnce::registerBlockOnce<PlainBlock>(name, 1.0f);
    // The registration just above is what lets this lookup find the block.
    Block* const block = blockRegistry.getBlockByName(name);
    return block->toItemStack(1);
}

// Returns the registered item with this id, making it on first use. Later calls with the same id
// give the same object, so tests can compare item addresses.
Item& itemKind(const std::string& id)
{
    if (Item* const found = itemRegistry.getItemByName(id))
        return *found;
    // The new item is handed over to the registration, so the reference to return comes from a
    // second lookup.
    kindsOnce::registerItemOnce(makeTestItem(id, id));
    return *itemRegistry.getItemByName(id);
}
} // namespace

TEST(FuelRulesTest, AmountsArePerItemAndTheLargestAcceptingRuleWins)
{
    FuelRuleRegistry registry;
    // A full stack is asked about although the rule is registered with a stack of one: the answer
    // is 30 for one item, not 64 * 30.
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
    // Both the stick rule with 30 and the general rule with 100 accept, and the larger amount is
    // taken.
    EXPECT_EQ(registry.getFuelAmount(sticks), 100u);
    ItemStack bricks(kinds().brick, 2);
    // The earlier rule wins here with 1200 over 100, so neither the order of registration nor a
    // sum of 1300 decides.
    EXPECT_EQ(registry.getFuelAmount(bricks), 1200u);
    ItemStack nothing;
    EXPECT_FALSE(registry.isValidFuel(nothing));
    // The general rule would return 100 if asked for an amount directly, but it doesn't accept an
    // empty stack, so the registry has to answer 0.
    EXPECT_EQ(registry.getFuelAmount(nothing), 0u);
}

TEST(SmeltingRulesTest, TheFirstAcceptingRuleGivesTheResultOfOneItem)
{
    SmeltingRuleRegistry registry;
    registry.registerBasicRule(ItemStack(kinds().ironDust, 1), ItemStack(kinds().ironIngot, 1));
    // Accepts the same dust as the rule before it, so a steel ingot in the result would show that
    // the order of registration was lost.
    registry.registerBasicRule(ItemStack(kinds().ironDust, 1), ItemStack(kinds().steelIngot, 1));
    registry.registerBasicRule(ItemStack(kinds().stick, 1), ItemStack(kinds().brick, 2));
    EXPECT_EQ(registry.getRuleCount(), 3u);

    ItemStack dust(kinds().ironDust, 5);
    EXPECT_TRUE(registry.canSmelt(dust));
    const ItemStack ingot = registry.getSmeltingResult(dust);
    EXPECT_EQ(ingot.item, &kinds().ironIngot);
    // Five dusts go in, yet the result is for smelting one of them. The input's count plays no
    // part; the 2 bricks from one stick below come from the rule's own result stack.
    EXPECT_EQ(ingot.count, 1);
    ItemStack sticks(kinds().stick, 1);
    EXPECT_EQ(registry.getSmeltingResult(sticks).count, 2);

    ItemStack nothing;
    ItemStack brick(kinds().brick, 1);
    // A brick is the result of a rule but the input of none, so it's refused just like the empty
    // stack.
    for (ItemStack* stack : { &nothing, &brick }) {
        EXPECT_FALSE(registry.canSmelt(*stack));
        EXPECT_TRUE(registry.getSmeltingResult(*stack).isEmpty());
    }
}

TEST(FuelRulesTest, LogsBurnByTheEndOfTheirBlockNameOnly)
{
    LogFuelRule rule;
    ItemStack oak = blockStack("main:testOakLog");
    EXPECT_TRUE(rule.isValidFuel(oak));
    EXPECT_EQ(rule.getFuelAmount(oak), 80u);
    // The first name has Log in the middle and the second ends in a lowercase log, so the match is
    // on the ending and respects case.
    for (const char* name : { "main:testLogPile", "main:testOaklog" }) {
        ItemStack stack = blockStack(name);
        EXPECT_FALSE(rule.isValidFuel(stack)) << name;
    }
    ItemStack stick(kinds().stick, 1);
    ItemStack nothing;
    EXPECT_FALSE(rule.isValidFuel(stick));
    EXPECT_FALSE(rule.isValidFuel(nothing));
}

TEST(SmeltingRulesTest, OresAndDustsSmeltIntoTheIngotOfTheirNameWhenItExists)
{
    // The ingot has to be registered before the ore is tested, because the rule accepts an ore
    // just when the matching ingot exists: main:testGoldOre leads to main:testGoldIngot.
    itemKind("main:testGoldIngot");
    OreSmeltingRule ore;
    ItemStack gold = blockStack("main:testGoldOre");
    EXPECT_TRUE(ore.canSmelt(gold));
    EXPECT_EQ(ore.getSmeltingResult(gold).item, &itemKind("main:testGoldIngot"));
    // The coal ore has the right ending but no ingot of its name, while the other name has a gold
    // ingot to match but an X after Ore.
    for (const char* name : { "main:testCoalOre", "main:testGoldOreX" }) {
        ItemStack stack = blockStack(name);
        EXPECT_FALSE(ore.canSmelt(stack)) << name;
    }
    ItemStack sticks(kinds().stick, 1);
    EXPECT_FALSE(ore.canSmelt(sticks));

    DustSmeltingRule dust;
    ItemStack ironDust(kinds().ironDust, 5);
    EXPECT_TRUE(dust.canSmelt(ironDust));
    const ItemStack ingot = dust.getSmeltingResult(ironDust);
    EXPECT_EQ(ingot.item, &kinds().ironIngot);
    EXPECT_EQ(ingot.count, 1);
    // This dust has the right ending, but no main:testUraniumIngot is registered here for it to
    // become.
    ItemStack uranium(itemKind("main:testUraniumDust"), 1);
    ItemStack nothing;
    for (ItemStack* stack : { &uranium, &sticks, &nothing })
        EXPECT_FALSE(dust.canSmelt(*stack));
}

} // namespace quarrytide
