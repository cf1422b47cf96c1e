#pragma once
// A tuft of tall grass ("main:tallGrass") standing on the ground. Entities and flowing fluids
// pass through it, any change of the block below breaks it, and it sometimes yields wheat seeds
// but never itself.

#include <string>
#include <vector>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class TallGrass : public SpriteBlock {
public:
    // The percent chance that breaking it yields one wheat seed.
    static constexpr int seedChance = 30;

    explicit TallGrass(std::string name);
    ~TallGrass() override;

    bool isIntersectedBy(World& world, glm::ivec3 pos, const BoundingBox<double>& box) override;
    void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out) override;
    bool canManuallyDig() override;
    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
    bool canSweepAway() override;
};

} // namespace quarrytide
