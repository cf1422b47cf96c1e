#include "blocks/kinds/DataCable.h"

#include "World/Chunk.h"
#include "World/Wiring.h"
#include "World/WorldGridNode.h"

Wiring* DataCable::getWiringFor(Chunk& chunk)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    return node ? Wiring::getKindOf<DataWiring>(*node) : nullptr;
}
