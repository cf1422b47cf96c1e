/*
 * Finds the cable's network through its chunk's node and decides, face by face, whether the cable
 * joins its neighbour.
 */
#include "blocks/kinds/DataCable.h"

#include <utility>

#include "blocks/kinds/CableNeighbour.h"
#include "blocks/kinds/Casing.h"
#include "machines/IDataMachine.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

DataCable::DataCable(std::string name, std::string displayName)
    : PipelineBlock(std::move(name), std::move(displayName), "dataCable/$+", 3)
{
}

Wiring* DataCable::getWiringFor(Chunk& chunk)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    return node ? Wiring::getKindOf<DataWiring>(*node) : nullptr;
}

bool DataCable::shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side)
{
    const std::optional<CableNeighbour> neighbour = CableNeighbour::across(world, pos, side);
    if (!neighbour)
        return false;
    // Comparing addresses is enough because one block object stands for its whole kind, not for a
    // single cell.
    if (&neighbour->block == this)
        return true;
    // Ports and machine sides are compared with the neighbour's own face: a cable looking East
    // meets the neighbour's West face.
    const Side facing = neighbour->facing;
    if (Casing::portKindFacing(world, neighbour->block, neighbour->pos, facing) == Casing::PortKind::data)
        return true;
    auto* const machine = neighbour->machineAs<IDataMachine>(world);
    return machine && (machine->getDataInputSide() == facing || machine->getDataOutputSide() == facing);
}

} // namespace quarrytide
