#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "items/ItemStack.h"

namespace quarrytide {

// One way of grinding: what one item of a stack becomes, or an empty stack when the rule does
// not grind it.
class MaceratorRule {
public:
    virtual ~MaceratorRule() = default;
    virtual ItemStack getMaceratorOutput(ItemStack& stack) = 0;
};

// What the macerator grinds each input into.
// One global instance, filled once at session start-up.

class MaceratorRuleRegistry {
public:
    void registerAllRules();
    void shutdown();

    // Appends the rule; earlier rules answer first.
    void registerRule(std::unique_ptr<MaceratorRule> rule);
    // The first answer that is not empty; an empty stack when no rule grinds the stack.
    ItemStack getMaceratorOutput(ItemStack& stack);
    uint32_t getRuleCount() const { return static_cast<uint32_t>(rules.size()); }

private:
    std::vector<std::unique_ptr<MaceratorRule>> rules;
};

extern MaceratorRuleRegistry maceratorRuleRegistry;

}  // namespace quarrytide
