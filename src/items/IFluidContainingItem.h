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
};

} // namespace quarrytide
