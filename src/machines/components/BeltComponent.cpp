/*
 * Hands out a machine's output belts, asking the world's belt manager once per side and keeping
 * the shared pointer for later calls. Nothing is saved, so after a load each side is acquired anew
 * on first use.
 */
#include "machines/components/BeltComponent.h"

#include "machines/IBeltMachine.h"
#include "machines/Machine.h"
#include "machines/belts/BeltManager.h"
#include "machines/components/WiringSides.h"
#include "world/LocalWorld.h"

namespace quarrytide {

BeltComponent::BeltComponent(Machine& machine)
    : MachineComponent(machine)
    , beltMachine(requireMachineInterface<IBeltMachine>(machine, "belt component"))
{
}

void BeltComponent::serializeState(std::vector<uint8_t>&) { }

void BeltComponent::deserializeState(const uint8_t*, size_t) { }

void BeltComponent::onRemoving() { machine.getWorld().getBeltManager().removeBeltSegment(machine.pos); }

std::shared_ptr<Belt> BeltComponent::getOutputBelt(Side side)
{
    // A reference to the slot, so the assignment below fills the cache itself.
    std::shared_ptr<Belt>& belt = outputBelts[side.value];
    if (!belt)
        belt = machine.getWorld().getBeltManager().acquireOperationalBelt(machine.pos, side);
    return belt;
}

} // namespace quarrytide
