/*
 * Builds an upgrade kind whose two bonuses are fixed at construction and whose stacks hold up to
 * 64 items.
 */
#include "items/MachineUpgrade.h"

#include <utility>

namespace quarrytide {

MachineUpgrade::MachineUpgrade(
    std::string id, std::string displayName, Material& material, int speedBonus, int efficiencyBonus)
    : BasicItem(std::move(id), std::move(displayName), material)
    , speedBonus(speedBonus)
    , efficiencyBonus(efficiencyBonus)
{
    setMaxStackSize(maxUpgradeStackSize);
}

} // namespace quarrytide
