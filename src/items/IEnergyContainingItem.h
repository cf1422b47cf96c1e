#pragma once
// An item kind that stores electric energy (J): batteries and the electric drill.

namespace quarrytide {

class ItemStack;

class IEnergyContainingItem {
public:
    virtual ~IEnergyContainingItem() = default;

    // The energy taken out of the item.
    virtual int pullEnergy(ItemStack& stack, int amount) = 0;
    // The energy the item accepted.
    virtual int pushEnergy(ItemStack& stack, int amount) = 0;
};

} // namespace quarrytide
