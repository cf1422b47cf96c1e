/*
 * Decides what a stack grinds into by asking a list of rules in the order they were registered.
 * Each rule either answers with a new output stack or returns an empty one, which passes the
 * question on to the next. Rules that work from the kind or its id come first, and fixed pairs
 * catch what those leave. Registering only appends, so filling the table again without a shutdown
 * would repeat every rule.
 */
#include "items/MaceratorRuleRegistry.h"

#include <string>
#include <utility>

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/RuleStacks.h"

namespace quarrytide {

namespace {
// count items of the kind with that id; empty when the id is empty or names nothing.
ItemStack stackIfRegistered(const std::string& id, int count)
{
    if (id.empty())
        return ItemStack();
    Item* const item = itemRegistry.getItemByName(id);
    return item ? ItemStack(*item, count) : ItemStack();
}
} // namespace

BasicMaceratorRule::BasicMaceratorRule(ItemStack input, ItemStack output)
    : input(std::move(input))
    , output(std::move(output))
{
}

ItemStack BasicMaceratorRule::getMaceratorOutput(ItemStack& stack)
{
    // The emptiness test must come before canMerge, because an empty stack has no item to call.
    // The input's kind decides the match, so block items can tell one block from another.
    if (stack.isEmpty() || input.isEmpty() || !stack.item->canMerge(stack, input))
        return ItemStack();
    return output;
}

ItemStack MaceratorGrindingRule::getMaceratorOutput(ItemStack& stack)
{
    if (stack.isEmpty())
        return ItemStack();
    ItemStack output = stack.item->getGrindingOutput(stack);
    // An empty answer has count 0 and stays empty when doubled, so later rules still get their
    // turn. A count of 1 becomes 2.
    output.count *= 2;
    return output;
}

ItemStack OreToDustMaceratorRule::getMaceratorOutput(ItemStack& stack)
{
    Block* const block = getBlockOfStack(stack);
    if (!block || !block->isSuffixed("Ore"))
        return ItemStack();
    // For main:stoneCopperOre this looks up main:stoneCopperDust; with no such item the result is
    // empty and the search goes on to the fixed pair.
    return stackIfRegistered(replaceIdSuffix(block->getId(), "Ore", "Dust"), 2);
}

ItemStack IngotToDustMaceratorRule::getMaceratorOutput(ItemStack& stack)
{
    if (stack.isEmpty())
        return ItemStack();
    // There is no suffix test before this, so the rule relies on the replaced id: an empty or
    // unregistered one gives an empty stack. For example, main:copperIngot leads to
    // main:copperDust.
    return stackIfRegistered(replaceIdSuffix(stack.item->getId(), "Ingot", "Dust"), 1);
}

void MaceratorRuleRegistry::registerAllRules() { registerAllRules(blockRegistry); }

// The fixed pairs come last: the copper and tin ores end in "Ore" but have no dust of their own
// name, and the uranium ore's name ends in "OreMantle".
void MaceratorRuleRegistry::registerAllRules(const BlockRegistry& blocks)
{
    // Placed first so that a kind's own grinding output wins over the rules that go by name.
    registerRule(std::make_unique<MaceratorGrindingRule>());
    registerRule(std::make_unique<OreToDustMaceratorRule>());
    registerRule(std::make_unique<IngotToDustMaceratorRule>());
    registerBasicRule(ruleBlockStack(blocks, "main:stoneCopperOre"), ruleItemStack("main:copperDust", 2));
    registerBasicRule(ruleBlockStack(blocks, "main:stoneTinOre"), ruleItemStack("main:tinDust", 2));
    registerBasicRule(ruleBlockStack(blocks, "main:uraniumOreMantle"), ruleItemStack("main:uraniumDust", 2));
    registerBasicRule(ruleBlockStack(blocks, "main:lapis"), ruleItemStack("main:blueDye", 2));
    registerBasicRule(ruleBlockStack(blocks, "main:stoneLimestone"), ruleItemStack("main:whiteDye", 2));
}

void MaceratorRuleRegistry::shutdown() { deleteRulesInOrder(rules); }

void MaceratorRuleRegistry::registerRule(std::unique_ptr<MaceratorRule> rule) { rules.push_back(std::move(rule)); }

void MaceratorRuleRegistry::registerBasicRule(ItemStack input, ItemStack output)
{
    registerRule(std::make_unique<BasicMaceratorRule>(std::move(input), std::move(output)));
}

ItemStack MaceratorRuleRegistry::getMaceratorOutput(ItemStack& stack)
{
    if (stack.isEmpty())
        return ItemStack();
    // The first answer that is not empty ends the search, so a rule placed earlier hides later
    // ones for the same input.
    for (const auto& rule : rules) {
        ItemStack output = rule->getMaceratorOutput(stack);
        if (!output.isEmpty())
            return output;
    }
    return ItemStack();
}

} // namespace quarrytide
