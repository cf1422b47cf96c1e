#include "items/FuelRuleRegistry.h"

#include <algorithm>
#include <utility>

#include "blocks/Block.h"
#include "items/BlockItem.h"
#include "items/Item.h"

namespace quarrytide {

FuelRuleRegistry fuelRuleRegistry;

BasicFuelRule::BasicFuelRule(ItemStack stack, uint32_t amount)
    : reference(std::move(stack))
    , amount(amount)
{
}

bool BasicFuelRule::isValidFuel(ItemStack& stack)
{
    return !stack.isEmpty() && reference.item->canMerge(reference, stack);
}

uint32_t BasicFuelRule::getFuelAmount(ItemStack&) { return amount; }

Block* getBlockOfStack(ItemStack& stack)
{
    auto* const blockItem = stack.isEmpty() ? nullptr : dynamic_cast<BlockItem*>(stack.item);
    return blockItem ? blockItem->getBlockInStack(stack) : nullptr;
}

bool LogFuelRule::isValidFuel(ItemStack& stack)
{
    Block* const block = getBlockOfStack(stack);
    return block && block->isSuffixed("Log");
}

uint32_t LogFuelRule::getFuelAmount(ItemStack&) { return amount; }

void FuelRuleRegistry::registerRule(std::unique_ptr<FuelRule> rule) { rules.push_back(std::move(rule)); }

void FuelRuleRegistry::registerBasicFuel(ItemStack stack, uint32_t amount)
{
    registerRule(std::make_unique<BasicFuelRule>(std::move(stack), amount));
}

// The fuel table arrives with the item catalogue.
void FuelRuleRegistry::registerAllRules() { }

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
    for (const auto& rule : rules) {
        if (rule->isValidFuel(stack))
            best = std::max(best, rule->getFuelAmount(stack));
    }
    return best;
}

void FuelRuleRegistry::shutdown() { rules.clear(); }

} // namespace quarrytide
