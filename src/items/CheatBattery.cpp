/*
 * Answers a pull with the full amount asked, or 0 for a negative one, and keeps no count that
 * could run down.
 */
#include "items/CheatBattery.h"

#include <algorithm>

#include "foundation/Material.h"

namespace quarrytide {

CheatBattery::CheatBattery(std::string id)
    : BasicItem(std::move(id), "Cheat Battery", Material::cheatBattery)
{
    setMaxStackSize(1);
}

int CheatBattery::pullEnergy(ItemStack&, int amount) { return std::max(amount, 0); }

int CheatBattery::pushEnergy(ItemStack&, int) { return 0; }

} // namespace quarrytide
