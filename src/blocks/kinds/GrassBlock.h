#pragma once
// Grass-covered soil ("main:grass"). It spreads onto neighbouring dirt through the dirt's own
// grass checks, turns back into dirt as soon as a fully opaque block covers it, and yields dirt.

#include <string>
#include <vector>

#include "blocks/BasicBlock.h"

namespace quarrytide {

class GrassBlock : public BasicBlock {
public:
    explicit GrassBlock(std::string name);
    ~GrassBlock() override;

    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
};

} // namespace quarrytide
