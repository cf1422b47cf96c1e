/*
 * Answers whether a stack burns, and for how long, by putting it to a list of rules. Registration
 * only appends, so several rules may accept one stack; the largest amount wins, whatever their
 * order. A rule's getFuelAmount returns its fixed number without looking at the stack, so
 * isValidFuel has to be asked first.
 */
#include "items/FuelRuleRegistry.h"

#include <algorithm>
#include <utility>

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "items/Item.h"
#include "items/RuleStacks.h"

namespace quarrytide {

BasicFuelRule::BasicFuelRule(ItemStack stack, uint32_t amount)
    : reference(std::move(stack))
    , amount(amount)
{
}

bool BasicFuelRule::isValidFuel(ItemStack& stack)
{
    // The reference must be known to hold an item before its kind is called to compare the two.
    return !stack.isEmpty() && !reference.isEmpty() && reference.item->canMerge(reference, stack);
}

uint32_t BasicFuelRule::getFuelAmount(ItemStack&) { return amount; }

bool LogFuelRule::isValidFuel(ItemStack& stack)
{
    Block* const block = getBlockOfStack(stack);
    // A stack without a block gives null, which must be ruled out before the name is tested.
    return block && block->isSuffixed("Log");
}

uint32_t LogFuelRule::getFuelAmount(ItemStack&) { return amount; }

void FuelRuleRegistry::registerRule(std::unique_ptr<FuelRule> rule) { rules.push_back(std::move(rule)); }

void FuelRuleRegistry::registerBasicFuel(ItemStack stack, uint32_t amount)
{
    registerRule(std::make_unique<BasicFuelRule>(std::move(stack), amount));
}

void FuelRuleRegistry::registerAllRules() { registerAllRules(blockRegistry); }

// Burn times in world ticks per item.
void FuelRuleRegistry::registerAllRules(const BlockRegistry& blocks)
{
    // The list is not cleared first: a second call would leave burn times unchanged but raise
    // getRuleCount from 5 to 10.
    registerRule(std::make_unique<LogFuelRule>());
    registerBasicFuel(ruleBlockStack(blocks, "main:planks"), 150);
    registerBasicFuel(ruleItemStack("main:stick", 1), 30);
    registerBasicFuel(ruleItemStack("main:charcoal", 1), 300);
    registerBasicFuel(ruleItemStack("main:coal", 1), 1200);
}

bool FuelRuleRegistry::isValidFuel(ItemStack& stack)
{
    if (stack.isEmpty())
        return false;
    return std::any_of(rules.begin(), rules.end(), [&](const auto& rule) { return rule->isValidFuel(stack); });
}

uint32_t FuelRuleRegistry::getFuelAmount(ItemStack& stack)
{
    uint32_t best = 0;
    if (stack.isEmpty())
        return best;
    // With coal at 1200, a further rule giving 900 changes nothing, while one giving 1500 would
    // win.
    for (const auto& rule : rules) {
        if (rule->isValidFuel(stack))
            best = std::max(best, rule->getFuelAmount(stack));
    }
    return best;
}

void FuelRuleRegistry::shutdown() { deleteRulesInOrder(rules); }

} // namespace quarrytide
