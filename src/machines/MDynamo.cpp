/*
 * Holds its energy solely in the electric component added by the constructor, which recharge and
 * getEnergy both look up.
 */
#include "machines/MDynamo.h"

#include "machines/components/ElectricComponent.h"

namespace quarrytide {

MDynamo::MDynamo(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<ElectricComponent>();
}

void MDynamo::serializeState(std::vector<uint8_t>&) { }

void MDynamo::deserializeState(const uint8_t*, size_t) { }

bool MDynamo::canConnectElectricWire(Side side) { return side == Side::Bottom; }

bool MDynamo::canDrainEnergyFromSide(Side side) { return side == Side::Bottom; }

// The first argument is the amount, the second the limit: from 3 J the buffer ends at 5, not 8.
void MDynamo::recharge() { getComponent<ElectricComponent>().rechargeBy(capacity, capacity); }

int MDynamo::getEnergy() { return getComponent<ElectricComponent>().getEnergy(); }

} // namespace quarrytide
