#include "blocks/kinds/Wire.h"

#include "blocks/kinds/Casing.h"
#include "foundation/SideStep.h"
#include "machines/Machine.h"
#include "machines/IElectricMachine.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

Wiring* Wire::getWiringFor(Chunk& chunk)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    return node ? Wiring::getKindOf<ElectricWiring>(*node) : nullptr;
}

bool Wire::shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side)
{
    const glm::ivec3 neighbour = stepTowards(pos, side);
    const Side facing = side.opposite();
    // A neighbour whose chunk is not ready joins nothing; its chunk's arrival does not notify,
    // so the cable asks again only when that neighbour changes.
    Block* const block = world.getBlockAt(neighbour);
    if (!block)
        return false;
    // Wires of every kind join each other.
    if (block->isSuffixed("Wire"))
        return true;
    const Casing::PortKind port = Casing::portKindFacing(world, *block, neighbour, facing);
    if (port == Casing::PortKind::electricInput || port == Casing::PortKind::electricOutput)
        return true;
    const std::shared_ptr<Machine> standing = world.getMachine(neighbour);
    auto* const machine = dynamic_cast<IElectricMachine*>(standing.get());
    return machine && machine->canConnectElectricWire(facing);
}

}  // namespace quarrytide
