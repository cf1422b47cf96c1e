/*
 * Reports any positive amount pushed into it as accepted while changing no stack state, so energy
 * a caller hands over is gone.
 */
#include "items/BlackHoleBattery.h"

#include <algorithm>

#include "foundation/Material.h"

namespace quarrytide {

BlackHoleBattery::BlackHoleBattery(std::string id)
    : BasicItem(std::move(id), "Black Hole Battery", Material::blackHoleBattery)
{
    setMaxStackSize(1);
}

int BlackHoleBattery::pullEnergy(ItemStack&, int) { return 0; }

int BlackHoleBattery::pushEnergy(ItemStack&, int amount) { return std::max(amount, 0); }

} // namespace quarrytide
