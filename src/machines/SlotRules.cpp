/*
 * Answers what a stack can do in a machine slot by asking its item for the fluid or energy
 * interface, or the registry for fuel. Each test answers no, or an empty fluid name, for an empty
 * stack, so a caller that lets slots be emptied must accept empty stacks itself.
 */
#include "machines/SlotRules.h"

#include "items/FuelRuleRegistry.h"
#include "items/IEnergyContainingItem.h"
#include "items/IFluidContainingItem.h"
#include "items/Item.h"
#include "items/ItemStack.h"

namespace quarrytide {

namespace slotRules {

namespace {
IFluidContainingItem* fluidItemOf(ItemStack& stack)
{
    return stack.isEmpty() ? nullptr : dynamic_cast<IFluidContainingItem*>(stack.item);
}
} // namespace

std::string heldFluid(ItemStack& stack)
{
    IFluidContainingItem* const item = fluidItemOf(stack);
    if (!item || item->getFluidAmount(stack) <= 0)
        return {};
    return item->getFluidName(stack);
}

// heldFluid answers an empty name for a stack without fluid, so an empty fluid must be refused
// first or such a stack would match it.
bool holdsFluid(ItemStack& stack, const std::string& fluid) { return !fluid.empty() && heldFluid(stack) == fluid; }

bool canTakeFluid(ItemStack& stack, const std::string& fluid)
{
    IFluidContainingItem* const item = fluidItemOf(stack);
    return item && item->canTakeFluid(stack, fluid);
}

bool storesEnergy(ItemStack& stack)
{
    return !stack.isEmpty() && dynamic_cast<IEnergyContainingItem*>(stack.item) != nullptr;
}

bool isFuel(ItemStack& stack) { return !stack.isEmpty() && fuelRuleRegistry.isValidFuel(stack); }

} // namespace slotRules

} // namespace quarrytide
