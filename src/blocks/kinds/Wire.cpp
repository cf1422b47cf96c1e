/*
 * Decides which network an electric cable belongs to and what it joins on each side; the first
 * test that accepts the neighbour ends the search.
 */
#include "blocks/kinds/Wire.h"

#include <utility>

#include "blocks/kinds/CableNeighbour.h"
#include "blocks/kinds/Casing.h"
#include "machines/IElectricMachine.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

Wire::Wire(std::string name, std::string displayName, const char* texture)
    : PipelineBlock(std::move(name), std::move(displayName), texture, 3)
{
}

Wiring* Wire::getWiringFor(Chunk& chunk)
{
    // A chunk can have no node, and the result is then null, so callers have to test it.
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    return node ? Wiring::getKindOf<ElectricWiring>(*node) : nullptr;
}

bool Wire::shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side)
{
    const std::optional<CableNeighbour> neighbour = CableNeighbour::across(world, pos, side);
    if (!neighbour)
        return false;
    // Wires of every kind join each other.
    if (neighbour->block.isSuffixed("Wire"))
        return true;
    const Casing::PortKind port = Casing::portKindFacing(world, neighbour->block, neighbour->pos, neighbour->facing);
    if (port == Casing::PortKind::electricInput || port == Casing::PortKind::electricOutput)
        return true;
    // A casing port of another kind does not end the search: the block may still be a machine that
    // takes a wire.
    auto* const machine = neighbour->machineAs<IElectricMachine>(world);
    return machine && machine->canConnectElectricWire(neighbour->facing);
}

} // namespace quarrytide
