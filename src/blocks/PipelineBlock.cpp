#include "blocks/PipelineBlock.h"

#include "blocks/IBlockAtlas.h"
#include "world/Chunk.h"
#include "world/Wiring.h"
#include "world/WorldGridNode.h"

namespace quarrytide {

PipelineBlock::PipelineBlock(std::string name, float hardness)
    : Block(name, name, hardness)
{
}

void PipelineBlock::loadBlockSprites(IBlockAtlas&, PixelMap&, VoxelSprite&) { }

uint32_t PipelineBlock::getBlockSprite(glm::ivec3, uint8_t, World&) { return IBlockAtlas::emptySpace; }

bool PipelineBlock::isFullyOpaque() { return false; }

bool PipelineBlock::canManuallyDig() { return true; }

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
