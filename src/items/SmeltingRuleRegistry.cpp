#include "items/SmeltingRuleRegistry.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "blocks/Block.h"
#include "foundation/Log.h"
#include "items/FuelRuleRegistry.h"
#include "items/Item.h"
#include "items/ItemRegistry.h"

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

namespace {
constexpr std::string_view dustSuffix = "Dust";

// The dust kind's id with "Ingot" in place of "Dust"; empty when the stack is no dust.
std::string ingotIdForDust(ItemStack& stack)
{
    if (stack.isEmpty())
        return {};
    const std::string& id = stack.item->getId();
    if (id.size() < dustSuffix.size() + 1 || !id.ends_with(dustSuffix))
        return {};
    return id.substr(0, id.size() - dustSuffix.size()) + "Ingot";
}
} // namespace

Item* OreSmeltingRule::getIngotFor(const std::string& name)
{
    const std::string base = name.size() < 3 ? name : name.substr(0, name.size() - 3);
    return itemRegistry.getItemByName(base + "Ingot");
}

bool OreSmeltingRule::canSmelt(ItemStack& stack)
{
    Block* const block = getBlockOfStack(stack);
    return block && block->isSuffixed("Ore") && getIngotFor(block->getId());
}

ItemStack OreSmeltingRule::getSmeltingResult(ItemStack& stack)
{
    return ItemStack(*getIngotFor(getBlockOfStack(stack)->getId()), 1);
}

bool DustSmeltingRule::canSmelt(ItemStack& stack)
{
    const std::string ingot = ingotIdForDust(stack);
    return !ingot.empty() && itemRegistry.getItemByName(ingot);
}

ItemStack DustSmeltingRule::getSmeltingResult(ItemStack& stack) { return ItemStack(ingotIdForDust(stack), 1); }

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
