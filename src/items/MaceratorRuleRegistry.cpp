#include "items/MaceratorRuleRegistry.h"

#include <utility>

namespace quarrytide {

MaceratorRuleRegistry maceratorRuleRegistry;

void MaceratorRuleRegistry::registerAllRules() { }
void MaceratorRuleRegistry::shutdown() { rules.clear(); }

void MaceratorRuleRegistry::registerRule(std::unique_ptr<MaceratorRule> rule) { rules.push_back(std::move(rule)); }

ItemStack MaceratorRuleRegistry::getMaceratorOutput(ItemStack& stack)
{
    for (const auto& rule : rules) {
        ItemStack output = rule->getMaceratorOutput(stack);
        if (!output.isEmpty())
            return output;
    }
    return {};
}

}  // namespace quarrytide
