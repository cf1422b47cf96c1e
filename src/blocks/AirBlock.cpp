#include "blocks/AirBlock.h"

namespace quarrytide {

AirBlock::AirBlock()
    : Block("main:air", 0.0f)
{
}

void AirBlock::getHarvestedStacks(LocalWorld&, glm::ivec3, std::vector<ItemStack>&) { }

void AirBlock::getCollisionBoxes(World&, glm::ivec3, std::vector<BoundingBox<double>>&) { }

}  // namespace quarrytide
