#include "blocks/PipelineBlock.h"

#include "world/Chunk.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

void PipelineBlock::onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    Wiring* const wiring = getWiringFor(chunk);
    if (node && wiring)
        wiring->onWireBlockPlaced(world, node, pos);
}

void PipelineBlock::onRemoved(LocalWorld& world, Chunk& chunk, glm::ivec3 pos, uint8_t)
{
    const std::shared_ptr<WorldGridNode> node = chunk.getNode();
    Wiring* const wiring = getWiringFor(chunk);
    if (node && wiring)
        wiring->onWireBlockRemoved(world, node, pos);
}

}  // namespace quarrytide
