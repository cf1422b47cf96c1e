/*
 * Holds the connection and slot rules shared by generators that burn a piped fluid, with the fluid
 * and the energy kept in two components instead of in the class. The constructor adds both
 * components, and the level, energy and acceptance queries look them up afterwards.
 */
#include "machines/FluidTankGenerator.h"

#include <algorithm>
#include <utility>

#include "machines/MachineMeta.h"
#include "machines/SlotRules.h"
#include "machines/components/ElectricComponent.h"
#include "machines/components/FluidComponent.h"

namespace quarrytide {

FluidTankGenerator::FluidTankGenerator(LocalWorld& world, glm::ivec3 pos, size_t slotCount, std::string tankFluid)
    : Machine(world, pos)
    , SlottedInventory(slotCount)
    , tankFluid(std::move(tankFluid))
{
    addComponent<ElectricComponent>();
    addComponent<FluidComponent>();
}

bool FluidTankGenerator::canConnectFluidPipe(Side side) { return side == Side::Top; }

int FluidTankGenerator::getMaxFluidToAccept(std::optional<Side> side, const std::string& fluid)
{
    // A missing side means the fluid comes from an item, so only a given side must be the top.
    // With 19500 units in the tank the answer is 500.
    if ((side && *side != Side::Top) || fluid != tankFluid)
        return 0;
    return std::max(0, tankCapacity - getTankLevel());
}

bool FluidTankGenerator::canConnectElectricWire(Side side) { return side == getOutputSide(); }

bool FluidTankGenerator::canDrainEnergyFromSide(Side side) { return side == getOutputSide(); }

int FluidTankGenerator::getStoredEnergy() { return getComponent<ElectricComponent>().getEnergy(); }

// The mask keeps the two lowest meta bits, so the burning bit does not turn the output: meta 6 and
// meta 2 both give side 2.
Side FluidTankGenerator::getOutputSide() { return Side { readMachineMeta(*this) & 3 }; }

bool FluidTankGenerator::isAllowedInTankOrRechargeSlot(int slot, ItemStack& stack, int tankSlot, int rechargeSlot)
{
    if (stack.isEmpty())
        return true;
    if (slot == tankSlot)
        return slotRules::holdsFluid(stack, tankFluid);
    if (slot == rechargeSlot)
        return slotRules::storesEnergy(stack);
    // A non-empty stack for any other slot is refused, so a generator with further slots has to
    // decide on those itself.
    return false;
}

int FluidTankGenerator::getTankLevel() { return getComponent<FluidComponent>().getFluidAmount(tankFluid); }

} // namespace quarrytide
