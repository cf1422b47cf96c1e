#pragma once
// A cheat item that swallows energy: it accepts any amount, keeps nothing and gives nothing.

#include <string>

#include "items/IEnergyContainingItem.h"
#include "items/Item.h"

namespace quarrytide {

class BlackHoleBattery : public BasicItem, public IEnergyContainingItem {
public:
    explicit BlackHoleBattery(std::string id);

    // Nothing.
    int pullEnergy(ItemStack& stack, int amount) override;
    // The whole amount (nothing for an amount below 1), which is then gone.
    int pushEnergy(ItemStack& stack, int amount) override;
};

} // namespace quarrytide
