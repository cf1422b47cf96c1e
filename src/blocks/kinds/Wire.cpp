#include "blocks/kinds/Wire.h"

#include "World/Chunk.h"
#include "World/Wiring.h"
#include "World/WorldGridNode.h"

Wiring* Wire::getWiringFor(Chunk& chunk)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    return node ? Wiring::getKindOf<ElectricWiring>(*node) : nullptr;
}
