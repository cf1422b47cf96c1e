#include "machines/components/ElectricComponent.h"

#include <algorithm>

#include "world/ElectricLink.h"
#include "world/Wiring.h"
#include "machines/IElectricMachine.h"
#include "machines/Machine.h"
#include "machines/components/WiringSides.h"
#include "storage/Serialization.h"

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

void ElectricComponent::rechargeFrom(Side side, int32_t cap)
{
    if ((connectedSides & (1 << side.value)) == 0 || energy >= cap)
        return;
    energy += ElectricLink::get(machine, side)->drainEnergy(cap - energy);
}

}  // namespace quarrytide
