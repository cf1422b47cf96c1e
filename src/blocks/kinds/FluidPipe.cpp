#include "blocks/kinds/FluidPipe.h"

#include "blocks/kinds/Casing.h"
#include "foundation/SideStep.h"
#include "machines/Machine.h"
#include "machines/IFluidMachine.h"
#include "world/Chunk.h"
#include "world/LocalWorld.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

Wiring* FluidPipe::getWiringFor(Chunk& chunk)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    return node ? Wiring::getKindOf<FluidWiring>(*node) : nullptr;
}

bool FluidPipe::shouldConnectOnSide(LocalWorld& world, glm::ivec3 pos, Side side)
{
    const glm::ivec3 neighbour = stepTowards(pos, side);
    const Side facing = side.opposite();
    // A neighbour whose chunk is not ready joins nothing; its chunk's arrival does not notify,
    // so the cable asks again only when that neighbour changes.
    Block* const block = world.getBlockAt(neighbour);
    if (!block)
        return false;
    // Pipes of one name only: two pipe kinds never mix their fluids.
    if (block->getId() == getId())
        return true;
    const Casing::PortKind port = Casing::portKindFacing(world, *block, neighbour, facing);
    if (port == Casing::PortKind::fluidInput || port == Casing::PortKind::fluidOutput)
        return true;
    const std::shared_ptr<Machine> standing = world.getMachine(neighbour);
    auto* const machine = dynamic_cast<IFluidMachine*>(standing.get());
    return machine && machine->canConnectFluidPipe(facing);
}

}  // namespace quarrytide
