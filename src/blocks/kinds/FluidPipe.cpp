#include "blocks/kinds/FluidPipe.h"

#include "World/Chunk.h"
#include "World/Wiring.h"
#include "World/WorldGridNode.h"

Wiring* FluidPipe::getWiringFor(Chunk& chunk)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    return node ? Wiring::getKindOf<FluidWiring>(*node) : nullptr;
}
