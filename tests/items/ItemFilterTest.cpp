/*
 * Checks which stacks the item filters accept: by display name, by kind, by nothing, by
 * everything, and by the inverse of another filter. Name cases run through a throwaway kind whose
 * display name is the text under test, so no registered item is needed. Empty stacks are tried
 * against each filter, since they have no kind to compare.
 */
#include "items/ItemFilter.h"

#include <gtest/gtest.h>

#include "ItemTestKinds.h"

namespace quarrytide {

namespace {
using itemTest::kinds;

// A kind whose display name is set by the test.
class NamedItem : public TestStatefulItem<int> {
public:
    explicit NamedItem(std::string name)
        : TestStatefulItem<int>("main:named")
        , name(std::move(name))
    {
    }
    std::string getDisplayName(ItemStack&) override { return name; }

    const std::string name;
};

bool matchesName(ItemFilter& filter, const std::string& name)
{
    // The stack refers to this kind by address, so the kind is declared first and outlives it.
    NamedItem kind(name);
    ItemStack stack(kind, 1);
    return filter.matches(stack);
}
} // namespace

TEST(ItemFilter, ByNameIgnoresCaseAndMatchesAnywhere)
{
    struct Case {
        const char* query;
        const char* name;
        bool expected;
    };
    // Queries are not trimmed: "ingot " with its trailing space misses "Iron Ingot". Names in
    // angle brackets stay hidden even when the text occurs in them, as "air" does in "<AIR>", and
    // an empty query does not reveal them either.
    const Case cases[] = {
        { "IRON", "Iron Ingot", true },
        { "IRON", "Iron Dust", true },
        { "IRON", "Iron Pickaxe", true },
        { "IRON", "Steel Ingot", false },
        { "ot", "Iron Ingot", true },
        { "ingot ", "Iron Ingot", false },
        { "", "", true },
        { "", "<AIR>", false },
        { "air", "<AIR>", false },
        { "<", "<FLUID BLOCK>", false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.query) + " in " + test.name);
        ItemFilterByName filter(test.query);
        EXPECT_EQ(matchesName(filter, test.name), test.expected);
    }
    ItemFilterByName filter("steel");
    // The new query replaces the one from the constructor, so a filter can be reused while the
    // text changes.
    filter.setQuery("IRON");
    ItemStack ingot(kinds().ironIngot, 1);
    EXPECT_TRUE(filter.matches(ingot));
    ItemStack none;
    EXPECT_FALSE(filter.matches(none));
}

TEST(ItemFilter, ByStackAcceptsAnyStateOfItsKinds)
{
    // The empty stack in the list must not make the filter accept empty stacks.
    ItemFilterByStack filter({ ItemStack(kinds().stick, 1), ItemStack(kinds().battery, 1), ItemStack() });
    ItemStack sticks(kinds().stick, 200);
    ItemStack charged(kinds().battery, 1);
    // The listed battery has no state, so a match for this one shows that the comparison ignores
    // state.
    kinds().battery.getState(charged) = 4000;
    ItemStack bricks(kinds().brick, 1);
    ItemStack none;
    EXPECT_TRUE(filter.matches(sticks));
    EXPECT_TRUE(filter.matches(charged));
    EXPECT_FALSE(filter.matches(bricks));
    EXPECT_FALSE(filter.matches(none));
}

TEST(ItemFilter, EmptyCompleteAndInverted)
{
    ItemStack sticks(kinds().stick, 1);
    ItemStack none;
    // An empty list accepts nothing, so its inverse accepts everything, including the empty stack.
    // The inverting filter takes over ownership of the one it wraps.
    InvertedItemFilter everything(std::make_unique<ItemFilterByStack>(std::vector<ItemStack> {}));
    ItemFilterByStack nothing({});
    EmptyItemFilter empty;
    CompleteItemFilter complete;
    for (ItemStack* stack : { &sticks, &none }) {
        EXPECT_FALSE(nothing.matches(*stack));
        EXPECT_TRUE(everything.matches(*stack));
        EXPECT_FALSE(empty.matches(*stack));
        EXPECT_TRUE(complete.matches(*stack));
    }
}

} // namespace quarrytide
