#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "items/ItemStack.h"

namespace quarrytide {

// One way of smelting: which stacks it takes and what one item of them becomes.
class SmeltingRule {
public:
    virtual ~SmeltingRule() = default;
    virtual bool canSmelt(ItemStack& stack) = 0;
    // Meaningful only for a stack that canSmelt accepts.
    virtual ItemStack getSmeltingResult(ItemStack& stack) = 0;
};

// What the furnaces make of which input.
// One global instance, filled once at session start-up.

class SmeltingRuleRegistry {
public:
    void registerAllRules();
    void shutdown();

    // Appends the rule; earlier rules answer first.
    void registerRule(std::unique_ptr<SmeltingRule> rule);
    bool canSmelt(ItemStack& stack);
    // What one item of the stack smelts into by the first rule that takes it; empty when none does.
    ItemStack getSmeltingResult(ItemStack& stack);
    uint32_t getRuleCount() const { return static_cast<uint32_t>(rules.size()); }

private:
    std::vector<std::unique_ptr<SmeltingRule>> rules;
};

extern SmeltingRuleRegistry smeltingRuleRegistry;

}  // namespace quarrytide
