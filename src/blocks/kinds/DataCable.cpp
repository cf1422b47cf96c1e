#include "blocks/kinds/DataCable.h"

#include "world/Chunk.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

Wiring* DataCable::getWiringFor(Chunk& chunk)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    return node ? Wiring::getKindOf<DataWiring>(*node) : nullptr;
}

bool DataCable::shouldConnectOnSide(LocalWorld&, glm::ivec3, Side) { return false; }

}  // namespace quarrytide
