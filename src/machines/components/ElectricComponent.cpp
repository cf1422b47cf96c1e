/*
 * Keeps one energy buffer and fills it from the machine's own generation, a link or an item. Each
 * filling path does nothing once the buffer has reached cap, so the amount asked of a link or item
 * is above 0. The cap comes with each call, as none is stored here. Filling through a face also
 * depends on the mask that onPreUpdate maintains.
 */
#include "machines/components/ElectricComponent.h"

#include <algorithm>

#include "items/IEnergyContainingItem.h"
#include "items/Item.h"
#include "items/ItemStack.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"
#include "machines/components/WiringSides.h"
#include "storage/Serialization.h"
#include "world/ElectricLink.h"
#include "world/Wiring.h"

namespace quarrytide {

ElectricComponent::ElectricComponent(Machine& machine)
    : MachineComponent(machine)
    , electricMachine(requireMachineInterface<IElectricMachine>(machine, "electric component"))
{
}

void ElectricComponent::serializeState(std::vector<uint8_t>& out) { serializeInto(out, energy, connectedSides); }

void ElectricComponent::deserializeState(const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    deserialize(data, size, energy);
    // A buffer never goes below 0; a negative value from a damaged file would turn the drains
    // and the room left to fill (cap - energy) past the int range.
    energy = std::max(energy, 0);
    if (size > 4)
        connectedSides = data[4];
}

void ElectricComponent::onRemoving() { withdrawWiringSides(machine, ElectricWiring::compIndex, connectedSides); }

void ElectricComponent::onPreUpdate()
{
    reportWiringSides(machine, ElectricWiring::compIndex, connectedSides,
        [this](Side side) { return electricMachine.canConnectElectricWire(side); });
}

int32_t ElectricComponent::drainEnergy(int32_t amount)
{
    // A buffer of 30 asked for 50 gives 30 and ends at 0.
    const int32_t taken = std::min(energy, amount);
    energy -= taken;
    return taken;
}

int32_t ElectricComponent::drainEnergyFromSide(Side side, int32_t amount)
{
    if (!electricMachine.canDrainEnergyFromSide(side))
        return 0;
    return drainEnergy(amount);
}

namespace {
IEnergyContainingItem* energyItemOf(ItemStack& stack)
{
    // Emptiness is tested first, so the item pointer of an empty stack is not touched. The cast
    // gives null for an item that stores no energy.
    return stack.isEmpty() ? nullptr : dynamic_cast<IEnergyContainingItem*>(stack.item);
}
} // namespace

void ElectricComponent::rechargeBy(int32_t amount, int32_t cap)
{
    // Without this return the min below would cut a buffer of 120 down to a cap of 100.
    if (energy >= cap)
        return;
    // Widened: a large amount must not wrap past the cap.
    energy = static_cast<int32_t>(std::min<int64_t>(int64_t { energy } + amount, cap));
}

void ElectricComponent::rechargeFrom(Side side, int32_t cap)
{
    // Side value 3 tests bit 8. On a new machine the mask is 0, so nothing flows before the first
    // onPreUpdate.
    if ((connectedSides & (1 << side.value)) == 0 || energy >= cap)
        return;
    // Holding 70 with a cap of 100 asks for 30; the link may deliver less, and only what it
    // reports is added.
    energy += linksInFront.get(machine.getWorld(), machine.pos, side).drainEnergy(cap - energy);
}

void ElectricComponent::rechargeFrom(ItemStack& stack, int32_t cap)
{
    IEnergyContainingItem* const item = energyItemOf(stack);
    if (!item || energy >= cap)
        return;
    energy += item->pullEnergy(stack, cap - energy);
}

void ElectricComponent::rechargeFrom(const std::shared_ptr<ElectricLink>& link, int32_t cap)
{
    // The link may be null, as MultiBlockComponent::getEnergyInput answers when it finds no
    // electric input.
    if (!link || energy >= cap)
        return;
    energy += link->drainEnergy(cap - energy);
}

void ElectricComponent::drainEnergyInto(ItemStack& stack)
{
    IEnergyContainingItem* const item = energyItemOf(stack);
    if (!item || energy == 0)
        return;
    energy -= item->pushEnergy(stack, energy);
}

bool ElectricComponent::tryConsume(int32_t amount)
{
    // Holding 40, a request for 50 fails and keeps the 40, where drainEnergy would hand them out.
    if (energy < amount)
        return false;
    energy -= amount;
    return true;
}

} // namespace quarrytide
