#pragma once
// The kind of an empty cell, "main:air": rays and bodies pass through it and breaking it yields
// nothing.

#include <string>
#include <vector>

#include "blocks/Block.h"

namespace quarrytide {

class AirBlock : public Block {
public:
    AirBlock();

    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    void getCollisionBoxes(World& world, glm::ivec3 pos, std::vector<BoundingBox<double>>& out) override;
};

}  // namespace quarrytide
