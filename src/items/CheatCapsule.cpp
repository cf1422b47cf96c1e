/*
 * Answers the fluid interface from constants and the bound fluid's id, never from the stack, so
 * pulling leaves the claimed amount as it was.
 */
#include "items/CheatCapsule.h"

#include <algorithm>

#include "blocks/FluidRegistry.h"

namespace quarrytide {

namespace {
std::string cheatCapsuleName(const std::string& fluidId)
{
    const Fluid* const fluid = fluidRegistry.getFluidByName(fluidId);
    return (fluid ? fluid->displayName : fluidId) + " Cheat Capsule";
}
} // namespace

// The base class is initialised before the member, so cheatCapsuleName still reads the parameter's
// text before it is moved into the field.
CheatCapsule::CheatCapsule(std::string id, std::string fluidId, Material& material)
    : BasicItem(std::move(id), cheatCapsuleName(fluidId), material)
    , fluidId(std::move(fluidId))
{
    setMaxStackSize(1);
}

std::string CheatCapsule::getFluidName(ItemStack&) { return fluidId; }

int CheatCapsule::getFluidAmount(ItemStack&) { return claimedAmount; }

int CheatCapsule::pullFluid(ItemStack&, const std::string&, int amount) { return std::max(amount, 0); }

int CheatCapsule::pullFluidForEquipment(ItemStack& stack, const std::string& fluid, int amount)
{
    return pullFluid(stack, fluid, amount);
}

int CheatCapsule::pushFluid(ItemStack&, const std::string&, int) { return 0; }

} // namespace quarrytide
