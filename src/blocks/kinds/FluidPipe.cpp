/*
 * Ties the pipe to its chunk's fluid network and decides, side by side, what it joins. The tests
 * run from the neighbour's name to a casing port and finally to the machine itself, and the first
 * match settles it.
 */
#include "blocks/kinds/FluidPipe.h"

#include <utility>

#include "blocks/kinds/CableNeighbour.h"
#include "blocks/kinds/Casing.h"
#include "machines/IFluidMachine.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

FluidPipe::FluidPipe(std::string name)
    : PipelineBlock(std::move(name), "Fluid pipe", "fluidPipe", 2)
{
    withMetalSounds();
}

Wiring* FluidPipe::getWiringFor(Chunk& chunk)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    // A chunk without a grid node gives null, so the caller must allow for a missing network.
    return node ? Wiring::getKindOf<FluidWiring>(*node) : nullptr;
}

bool FluidPipe::shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side)
{
    const std::optional<CableNeighbour> neighbour = CableNeighbour::across(world, pos, side);
    if (!neighbour)
        return false;
    // Pipes of one name only: two pipe kinds never mix their fluids.
    if (neighbour->block.getId() == getId())
        return true;
    const Casing::PortKind port = Casing::portKindFacing(world, neighbour->block, neighbour->pos, neighbour->facing);
    if (port == Casing::PortKind::fluidInput || port == Casing::PortKind::fluidOutput)
        return true;
    // A neighbour that is no fluid machine gives null here and stays unjoined.
    auto* const machine = neighbour->machineAs<IFluidMachine>(world);
    return machine && machine->canConnectFluidPipe(neighbour->facing);
}

} // namespace quarrytide
