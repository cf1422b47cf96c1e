/*
 * Finds what a stack smelts into by asking an ordered list of rules and taking the first that
 * accepts it. Two kinds of rule build the result's id from the input's name and look it up in
 * itemRegistry; the third compares the stack with a stored input. The name rules can only answer
 * for a stack their own canSmelt accepts, and the registry makes its calls in that order.
 */
#include "items/SmeltingRuleRegistry.h"

#include <algorithm>
#include <string>
#include <utility>

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "foundation/Log.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"
#include "items/RuleStacks.h"

namespace quarrytide {

BasicSmeltingRule::BasicSmeltingRule(ItemStack input, ItemStack output)
    : input(std::move(input))
    , output(std::move(output))
{
    // The parameters share the members' names and have been moved from by now, so this-> is needed
    // to test the stored stack.
    if (!this->input.isEmpty() && this->input.count != 1)
        crash("BasicSmeltingRule created with an input stack bigger than 1! Currently unsupported!");
}

bool BasicSmeltingRule::canSmelt(ItemStack& stack)
{
    // Both stacks are tested for emptiness before input.item is used; the input kind's own
    // canMerge then decides the match.
    return !stack.isEmpty() && !input.isEmpty() && input.item->canMerge(input, stack);
}

// Returned by value, so the stored output stays with the rule for the next call.
ItemStack BasicSmeltingRule::getSmeltingResult(ItemStack&) { return output; }

namespace {
// The dust kind's id with "Ingot" in place of "Dust"; empty when the stack is no dust.
std::string ingotIdForDust(ItemStack& stack)
{
    return stack.isEmpty() ? std::string() : replaceIdSuffix(stack.item->getId(), "Dust", "Ingot");
}
} // namespace

Item* OreSmeltingRule::getIngotFor(const std::string& name)
{
    // Cuts three characters whatever they are: "main:ironOre" leads to "main:ironIngot". The
    // length test keeps the unsigned subtraction from wrapping on shorter names.
    const std::string base = name.size() < 3 ? name : name.substr(0, name.size() - 3);
    return itemRegistry.getItemByName(base + "Ingot");
}

bool OreSmeltingRule::canSmelt(ItemStack& stack)
{
    Block* const block = getBlockOfStack(stack);
    // The order matters: a stack without a block ends the test at once, and the "Ore" ending is
    // confirmed before getIngotFor cuts it off.
    return block && block->isSuffixed("Ore") && getIngotFor(block->getId());
}

ItemStack OreSmeltingRule::getSmeltingResult(ItemStack& stack)
{
    // canSmelt has already established that the block and the ingot kind exist; both pointers are
    // used here without another test.
    return ItemStack(*getIngotFor(getBlockOfStack(stack)->getId()), 1);
}

bool DustSmeltingRule::canSmelt(ItemStack& stack)
{
    const std::string ingot = ingotIdForDust(stack);
    // "main:tinDust" becomes "main:tinIngot", which must also be a registered kind. An empty id
    // ends the test before the lookup.
    return !ingot.empty() && itemRegistry.getItemByName(ingot);
}

ItemStack DustSmeltingRule::getSmeltingResult(ItemStack& stack) { return ItemStack(ingotIdForDust(stack), 1); }

void SmeltingRuleRegistry::registerRule(std::unique_ptr<SmeltingRule> rule) { rules.push_back(std::move(rule)); }

void SmeltingRuleRegistry::registerBasicRule(ItemStack input, ItemStack output)
{
    registerRule(std::make_unique<BasicSmeltingRule>(std::move(input), std::move(output)));
}

void SmeltingRuleRegistry::registerAllRules() { registerAllRules(blockRegistry); }

// The fixed rules come after the name rules: the copper and tin ores end in "Ore" but have no
// ingot of their own name.
void SmeltingRuleRegistry::registerAllRules(const BlockRegistry& blocks)
{
    // Rules are tried in the order of these calls. For main:stoneCopperOre the ore rule looks for
    // main:stoneCopperIngot, finds none and refuses, so the search goes on to the fixed rule that
    // gives main:copperIngot.
    registerRule(std::make_unique<OreSmeltingRule>());
    registerRule(std::make_unique<DustSmeltingRule>());
    registerBasicRule(ruleBlockStack(blocks, "main:stoneCopperOre"), ruleItemStack("main:copperIngot", 1));
    registerBasicRule(ruleBlockStack(blocks, "main:stoneTinOre"), ruleItemStack("main:tinIngot", 1));
    registerBasicRule(ruleItemStack("main:tinCopperBundle", 1), ruleItemStack("main:brassIngot", 1));
    registerBasicRule(ruleItemStack("main:brassCopperBundle", 1), ruleItemStack("main:bronzeIngot", 1));
    registerBasicRule(ruleBlockStack(blocks, "main:planks"), ruleItemStack("main:charcoal", 2));
    registerBasicRule(ruleBlockStack(blocks, "main:sand"), ruleBlockStack(blocks, "main:glass"));
    registerBasicRule(ruleItemStack("main:rubberTreeSap", 1), ruleItemStack("main:rubber", 1));
}

bool SmeltingRuleRegistry::canSmelt(ItemStack& stack)
{
    if (stack.isEmpty())
        return false;
    return std::any_of(rules.begin(), rules.end(), [&](const auto& rule) { return rule->canSmelt(stack); });
}

ItemStack SmeltingRuleRegistry::getSmeltingResult(ItemStack& stack)
{
    if (stack.isEmpty())
        return ItemStack();
    for (const auto& rule : rules) {
        // The accepting rule itself supplies the result, so a later rule that would also match is
        // not consulted.
        if (rule->canSmelt(stack))
            return rule->getSmeltingResult(stack);
    }
    return ItemStack();
}

void SmeltingRuleRegistry::shutdown() { deleteRulesInOrder(rules); }

} // namespace quarrytide
