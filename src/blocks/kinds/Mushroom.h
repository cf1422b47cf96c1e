#pragma once
// A mushroom of one variety ("main:oysterMushroom" and the like) growing on grass or dirt. It
// breaks at any change of the ground below; entities and flowing fluids pass through it.

#include <string>
#include <vector>

#include "blocks/SpriteBlock.h"

namespace quarrytide {

class Mushroom : public SpriteBlock {
public:
    Mushroom(std::string name, std::string displayName, const std::string& variety);
    ~Mushroom() override;

    bool isIntersectedBy(World& world, glm::ivec3 pos, const BoundingBox<double>& box) override;
    bool canManuallyDig() override;
    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    bool canSweepAway() override;

    // One state, "upright": a cap over a thin stem, textured from the variety's images.
    static std::vector<Sprite> makeSprites(const std::string& variety);
};

} // namespace quarrytide
