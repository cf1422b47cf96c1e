#pragma once
// One block kind, registered once in the block registry under its full id ("main:" and a
// lowerCamelCase word). Kinds derive from it; the behaviour hooks arrive with the block kinds.

#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"
#include "foundation/Side.h"
#include "sprites/RGBABytes.h"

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
    // Appends the block's collision boxes at pos, in world block units. Base: the cell's unit cube.
    virtual void getCollisionBoxes(World& world, glm::ivec3 pos, std::vector<BoundingBox<double>>& out);

private:
    const std::string id;
    const float hardness;
};
