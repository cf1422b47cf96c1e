#pragma once
// Which items burn as fuel, and for how long one item burns (in world ticks; the count of a
// stack plays no part). One global instance, filled once at session start-up and only read
// afterwards, on the thread that ticks the world or draws the frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "items/ItemStack.h"

namespace quarrytide {

class BlockRegistry;

class FuelRule {
public:
    virtual ~FuelRule() = default;

    virtual bool isValidFuel(ItemStack& stack) = 0;
    virtual uint32_t getFuelAmount(ItemStack& stack) = 0;
};

// One item kind (for a block item: one block) with a fixed burn time.
class BasicFuelRule : public FuelRule {
public:
    // A rule made from an empty stack accepts nothing.
    BasicFuelRule(ItemStack stack, uint32_t amount);

    // Whether the reference stack's kind lets the stack merge with it.
    bool isValidFuel(ItemStack& stack) override;
    uint32_t getFuelAmount(ItemStack& stack) override;

private:
    ItemStack reference;
    const uint32_t amount;
};

// Every block item whose block's pure name ends in "Log".
class LogFuelRule : public FuelRule {
public:
    static constexpr uint32_t amount = 80;

    bool isValidFuel(ItemStack& stack) override;
    uint32_t getFuelAmount(ItemStack& stack) override;
};

class FuelRuleRegistry {
public:
    // Appends the rule; the registry owns it.
    void registerRule(std::unique_ptr<FuelRule> rule);
    void registerBasicFuel(ItemStack stack, uint32_t amount);
    // The game's fuel table: logs, planks, sticks, charcoal and coal. The blocks and items must be
    // registered first; the overload names the block registry the blocks come from.
    void registerAllRules();
    void registerAllRules(const BlockRegistry& blocks);

    // Whether any rule accepts the stack; an empty stack is never fuel.
    bool isValidFuel(ItemStack& stack);
    // The largest amount among the rules that accept the stack, 0 when none does.
    uint32_t getFuelAmount(ItemStack& stack);
    uint32_t getRuleCount() const { return static_cast<uint32_t>(rules.size()); }
    // Deletes every rule and empties the list, so nothing can reach a deleted rule; registering
    // may start again.
    void shutdown();

private:
    std::vector<std::unique_ptr<FuelRule>> rules;
};

// Defined beside itemRegistry, so that it is destroyed before the item kinds its stacks hold.
extern FuelRuleRegistry fuelRuleRegistry;

} // namespace quarrytide
