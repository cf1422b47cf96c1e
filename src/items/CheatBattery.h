#pragma once
// A cheat item that makes energy: it gives any amount asked for and accepts nothing.

#include <string>

#include "items/IEnergyContainingItem.h"
#include "items/Item.h"

namespace quarrytide {

class CheatBattery : public BasicItem, public IEnergyContainingItem {
public:
    explicit CheatBattery(std::string id);

    // The whole amount (nothing for an amount below 1), made from nothing.
    int pullEnergy(ItemStack& stack, int amount) override;
    // Nothing.
    int pushEnergy(ItemStack& stack, int amount) override;
};

} // namespace quarrytide
