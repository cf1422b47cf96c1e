#pragma once
// An item kind that holds one fluid (amounts in units of a fluid cell): capsules and jetpacks.

#include <string>

namespace quarrytide {

class ItemStack;

class IFluidContainingItem {
public:
    virtual ~IFluidContainingItem() = default;

    // The id of the fluid held.
    virtual std::string getFluidName(ItemStack& stack) = 0;
    virtual int getFluidAmount(ItemStack& stack) = 0;
    // The amount taken out.
    virtual int pullFluid(ItemStack& stack, const std::string& fluid, int amount) = 0;
    // The amount accepted.
    virtual int pushFluid(ItemStack& stack, const std::string& fluid, int amount) = 0;
    // Whether pushFluid would take some of the fluid now, asked without changing the item. This
    // default knows no capacity or fluid limits: an item that holds none of another fluid.
    virtual bool canTakeFluid(ItemStack& stack, const std::string& fluid)
    {
        const std::string held = getFluidName(stack);
        return !fluid.empty() && (held.empty() || held == fluid || getFluidAmount(stack) == 0);
    }
};

} // namespace quarrytide
