/*
 * Answers the queries it overrides with the empty case; the sprite is the atlas's emptySpace
 * constant, so there is nothing to load.
 */
#include "blocks/AirBlock.h"

#include <utility>

#include "blocks/IBlockAtlas.h"

namespace quarrytide {

AirBlock::AirBlock(std::string name)
    : Block(std::move(name), "<AIR>", 1.0f)
{
}

void AirBlock::loadBlockSprites(IBlockAtlas&, Bitmap&, VoxelSprite&) { }

uint32_t AirBlock::getBlockSprite(glm::ivec3, uint8_t, World&) { return IBlockAtlas::emptySpace; }

void AirBlock::getHarvestedStacks(LocalWorld&, glm::ivec3, std::vector<ItemStack>&) { }

bool AirBlock::isFullyOpaque() { return false; }

// With no box added, Block's default ray and overlap tests loop over nothing and return false.
void AirBlock::getCollisionBoxes(World&, glm::ivec3, std::vector<BoundingBox<double>>&) { }

bool AirBlock::canReplaceWithPlacedBlock() { return true; }

bool AirBlock::canSweepAway() { return true; }

} // namespace quarrytide
