#pragma once
// One block kind, registered once in the block registry under its full id ("main:" and a
// lowerCamelCase word). Kinds derive from it; the behaviour hooks arrive with the block kinds.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"
#include "foundation/Side.h"
#include "foundation/RGBABytes.h"

namespace quarrytide {

class Chunk;
class ItemStack;
class LocalWorld;
class Player;
class World;

class Block {
public:
    Block(std::string id, float hardness);
    virtual ~Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    const std::string& getId() const { return id; }
    float getHardness() const { return hardness; }

    // True when the part of the id after the first ':' ends with the given text.
    bool isSuffixed(const std::string& suffix) const;

    // Whether a ray that reaches the block at pos, entering it at entryPoint, hits it; may refine
    // side (preset to the face entered) and write color. The base tests the collision boxes in
    // order and takes the face of the first one that the ray's line meets.
    virtual bool isIntersectedByRay(
        World& world, glm::ivec3 pos, glm::dvec3 entryPoint, glm::dvec3 direction, Side& side, RGBABytes& color);
    // The player right-clicked the block. Base: the held item, when there is one, is used on it.
    virtual void onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& color);
    // Appends what breaking the block yields.
    virtual void getHarvestedStacks(LocalWorld& world, glm::ivec3 pos, std::vector<ItemStack>& out);
    // The neighbour on side of the block at pos changed. Base: nothing.
    virtual void onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side);
    // The block was placed with notification. Base: nothing.
    virtual void onPlaced(LocalWorld& world, Chunk& chunk, glm::ivec3 pos);
    // A scheduled signal arrived. Base: a deferred neighbour notification (0xF0000010 plus a side)
    // becomes onNeighborUpdated; every other value is ignored.
    virtual void onSignal(LocalWorld& world, glm::ivec3 pos, uint32_t signal);
    // Appends the block's collision boxes at pos, in world block units. Base: the cell's unit cube.
    virtual void getCollisionBoxes(World& world, glm::ivec3 pos, std::vector<BoundingBox<double>>& out);
    // The block at pos was replaced; the chunk already holds the new block. Base: nothing.
    virtual void onRemoved(LocalWorld& world, Chunk& chunk, glm::ivec3 pos, uint8_t oldMeta);

private:
    const std::string id;
    const float hardness;
};

}  // namespace quarrytide
