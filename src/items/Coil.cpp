/*
 * Turns energy drained from the reactor into heat, once per update.
 */
#include "items/Coil.h"

#include <utility>

#include "foundation/Material.h"
#include "items/ItemStack.h"
#include "machines/MChemicalReactor.h"

namespace quarrytide {

Coil::Coil(std::string id)
    : BasicItem(std::move(id), "Coil", Material::coil)
{
}

void Coil::describeInChemicalReactor(ItemStack&, std::ostream& out)
{
    out << "Heats up the reactor.\n";
    out << "A battery must be in the reactor.\n";
    out << "Drains 1 J/t per coil.\n";
}

void Coil::updateChemicalReactor(ItemStack& stack, MChemicalReactor& reactor)
{
    // Heat follows what was delivered, not what was asked: three coils that get 2 J add 40.
    reactor.heatUp(heatPerJoule * reactor.drainEnergy(stack.count));
}

} // namespace quarrytide
