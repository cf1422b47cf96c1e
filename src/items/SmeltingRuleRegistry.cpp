#include "items/SmeltingRuleRegistry.h"

#include <algorithm>
#include <utility>

#include "foundation/Log.h"
#include "items/Item.h"

namespace quarrytide {

SmeltingRuleRegistry smeltingRuleRegistry;

BasicSmeltingRule::BasicSmeltingRule(ItemStack input, ItemStack output)
    : input(std::move(input))
    , output(std::move(output))
{
    if (this->input.count != 1)
        crash("BasicSmeltingRule created with an input stack bigger than 1! Currently unsupported!");
}

bool BasicSmeltingRule::canSmelt(ItemStack& stack) { return !stack.isEmpty() && input.item->canMerge(input, stack); }

ItemStack BasicSmeltingRule::getSmeltingResult(ItemStack&) { return output; }

void SmeltingRuleRegistry::registerRule(std::unique_ptr<SmeltingRule> rule) { rules.push_back(std::move(rule)); }

void SmeltingRuleRegistry::registerBasicRule(ItemStack input, ItemStack output)
{
    registerRule(std::make_unique<BasicSmeltingRule>(std::move(input), std::move(output)));
}

// The smelting table arrives with the item catalogue.
void SmeltingRuleRegistry::registerAllRules() { }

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
        if (rule->canSmelt(stack))
            return rule->getSmeltingResult(stack);
    }
    return ItemStack();
}

void SmeltingRuleRegistry::shutdown() { rules.clear(); }

} // namespace quarrytide
