#pragma once
// The tulip ("main:tulip"), a flower on grass or dirt. It breaks at any change of the ground
// below; entities and flowing fluids pass through it.

#include <string>
#include <vector>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class Tulip : public SpriteBlock {
public:
    explicit Tulip(std::string name);
    ~Tulip() override;

    bool isIntersectedBy(World& world, glm::ivec3 pos, const BoundingBox<double>& box) override;
    bool canManuallyDig() override;
    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    bool canSweepAway() override;

    // One state, "default", drawn by the kind's design script or sprite directory.
    static std::vector<Sprite> makeSprites();
};

} // namespace quarrytide
