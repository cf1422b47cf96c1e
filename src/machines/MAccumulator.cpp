/*
 * Moves energy on each update from the input slot and the input face into the component's buffer,
 * then from the buffer into the output slot. Delivery to the network is not started here, only
 * permitted face by face through canDrainEnergyFromSide.
 */
#include "machines/MAccumulator.h"

#include <utility>

#include "items/IEnergyContainingItem.h"
#include "items/Item.h"
#include "machines/MachineMeta.h"
#include "machines/components/ElectricComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MAccumulator::MAccumulator(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
    , SlottedInventory(2)
{
    addComponent<ElectricComponent>();
}

void MAccumulator::update()
{
    auto& electric = getComponent<ElectricComponent>();
    electric.rechargeFrom(slots[inputSlot], capacity);
    electric.rechargeFrom(getInputSide(), capacity);
    // Comes last, so energy gained in this update can already reach the item in the output slot.
    electric.drainEnergyInto(slots[outputSlot]);
}

void MAccumulator::serializeState(std::vector<uint8_t>& out) { slots.serialize(out); }

void MAccumulator::deserializeState(const uint8_t* data, size_t size)
{
    slots.deserialize(data, size, "MAccumulator", pos);
}

bool MAccumulator::isAllowedStackInSlot(int, ItemStack stack)
{
    // The emptiness test runs first, so an empty stack passes without a look at its item.
    return stack.isEmpty() || dynamic_cast<IEnergyContainingItem*>(stack.item);
}

// The input face connects too, since energy enters there; it is only barred from draining.
bool MAccumulator::canConnectElectricWire(Side) { return true; }

bool MAccumulator::canDrainEnergyFromSide(Side side) { return side != getInputSide(); }

int MAccumulator::getEnergy() { return getComponent<ElectricComponent>().getEnergy(); }

// The machine's chunk stays loaded while the machine exists, so its meta is always there.
Side MAccumulator::getInputSide() { return Side { readMachineMeta(*this) % 6 }; }

} // namespace quarrytide
