#pragma once
// The kind of an empty cell ("main:air" in the registry): nothing to draw, no collision boxes, so
// rays and bodies pass through it; breaking it yields nothing and anything may take its place.

#include <string>
#include <vector>

#include "blocks/Block.h"

namespace quarrytide {

class AirBlock : public Block {
public:
    explicit AirBlock(std::string name);

    void loadBlockSprites(IBlockAtlas& atlas, Bitmap& icon, VoxelSprite& itemSprite) override;
    uint32_t getBlockSprite(glm::ivec3 pos, uint8_t meta, World& world) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    bool isFullyOpaque() override;
    void getCollisionBoxes(World& world, glm::ivec3 pos, std::vector<BoundingBox<double>>& out) override;
    bool canReplaceWithPlacedBlock() override;
    bool canSweepAway() override;
};

} // namespace quarrytide
