#pragma once
// A small stone ("main:pebble") lying on a fully opaque block. It stays while whatever lies
// below is fully opaque, even when that block is replaced by another, and breaks otherwise;
// entities and flowing fluids pass through it.

#include <string>

#include "blocks/BasicBlock.h"

namespace quarrytide {

class Pebble : public BasicBlock {
public:
    explicit Pebble(std::string name);
    ~Pebble() override;

    bool isIntersectedBy(World& world, glm::ivec3 pos, const BoundingBox<double>& box) override;
    void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side) override;
    bool canPlace(LocalWorld& world, IWorldActor& actor, glm::ivec3 pos, Side side, uint8_t& meta) override;
    bool canSweepAway() override;
};

} // namespace quarrytide
