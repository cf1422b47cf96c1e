#include "items/SmeltingRuleRegistry.h"

#include <utility>

namespace quarrytide {

SmeltingRuleRegistry smeltingRuleRegistry;

void SmeltingRuleRegistry::registerAllRules() { }
void SmeltingRuleRegistry::shutdown() { rules.clear(); }

void SmeltingRuleRegistry::registerRule(std::unique_ptr<SmeltingRule> rule) { rules.push_back(std::move(rule)); }

bool SmeltingRuleRegistry::canSmelt(ItemStack& stack)
{
    for (const auto& rule : rules) {
        if (rule->canSmelt(stack))
            return true;
    }
    return false;
}

ItemStack SmeltingRuleRegistry::getSmeltingResult(ItemStack& stack)
{
    for (const auto& rule : rules) {
        if (rule->canSmelt(stack))
            return rule->getSmeltingResult(stack);
    }
    return {};
}

}  // namespace quarrytide
