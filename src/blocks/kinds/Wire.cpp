#include "blocks/kinds/Wire.h"

#include "world/Chunk.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

Wiring* Wire::getWiringFor(Chunk& chunk)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    return node ? Wiring::getKindOf<ElectricWiring>(*node) : nullptr;
}

bool Wire::shouldConnectOnSide(LocalWorld&, glm::ivec3, Side) { return false; }

}  // namespace quarrytide
