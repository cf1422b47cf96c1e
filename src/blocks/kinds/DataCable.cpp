#include "blocks/kinds/DataCable.h"

#include "blocks/kinds/Casing.h"
#include "foundation/SideStep.h"
#include "machines/Machine.h"
#include "machines/IDataMachine.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

Wiring* DataCable::getWiringFor(Chunk& chunk)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    return node ? Wiring::getKindOf<DataWiring>(*node) : nullptr;
}

bool DataCable::shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side)
{
    const glm::ivec3 neighbour = stepTowards(pos, side);
    const Side facing = side.opposite();
    // A neighbour whose chunk is not ready joins nothing; its chunk's arrival does not notify,
    // so the cable asks again only when that neighbour changes.
    Block* const block = world.getBlockAt(neighbour);
    if (!block)
        return false;
    if (block == this)
        return true;
    if (Casing::portKindFacing(world, *block, neighbour, facing) == Casing::PortKind::data)
        return true;
    const std::shared_ptr<Machine> standing = world.getMachine(neighbour);
    auto* const machine = dynamic_cast<IDataMachine*>(standing.get());
    return machine && (machine->getDataInputSide() == facing || machine->getDataOutputSide() == facing);
}

}  // namespace quarrytide
