#pragma once
// An upgrade for the item processors' upgrade slots: each item of a stack adds its speed bonus to
// the processor's speed and its efficiency bonus to the processor's efficiency.

#include <string>

#include "items/Item.h"

namespace quarrytide {

class MachineUpgrade : public BasicItem {
public:
    static constexpr int maxUpgradeStackSize = 64;

    MachineUpgrade(std::string id, std::string displayName, Material& material, int speedBonus, int efficiencyBonus);

    int getSpeedBonus() const { return speedBonus; }
    int getEfficiencyBonus() const { return efficiencyBonus; }

private:
    const int speedBonus;
    const int efficiencyBonus;
};

} // namespace quarrytide
