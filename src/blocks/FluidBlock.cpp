#include "blocks/FluidBlock.h"

#include "blocks/IBlockAtlas.h"

namespace quarrytide {

FluidBlock::FluidBlock(std::string id, float hardness, std::string fluidName)
    : Block(std::move(id), "<FLUID BLOCK>", hardness)
    , fluidName(std::move(fluidName))
{
}

void FluidBlock::loadBlockSprites(IBlockAtlas&, PixelMap&, VoxelSprite&) { }

uint32_t FluidBlock::getBlockSprite(glm::ivec3, uint8_t, World&) { return IBlockAtlas::emptySpace; }

bool FluidBlock::isFullyOpaque() { return false; }

bool FluidBlock::canReplaceWithPlacedBlock() { return true; }

}  // namespace quarrytide
