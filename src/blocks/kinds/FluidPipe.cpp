#include "blocks/kinds/FluidPipe.h"

#include "world/Chunk.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

Wiring* FluidPipe::getWiringFor(Chunk& chunk)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    return node ? Wiring::getKindOf<FluidWiring>(*node) : nullptr;
}

bool FluidPipe::shouldConnectOnSide(LocalWorld&, glm::ivec3, Side) { return false; }

}  // namespace quarrytide
