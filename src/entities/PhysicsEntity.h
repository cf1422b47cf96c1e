#pragma once
// An entity with a position and a velocity that moves through the block world.

#include <string>

#include <glm/vec3.hpp>

#include "entities/Entity.h"

namespace quarrytide {

class PhysicsEntity : public Entity {
public:
    PhysicsEntity(World& world, std::string typeName, uint64_t id, glm::dvec3 position, glm::vec3 velocity);

    // The anchor point in blocks, z up.
    glm::dvec3 position;
    // Blocks per tick.
    glm::vec3 velocity;
    // Set by a moving belt the entity stands on; the next movement takes it in and resets it.
    glm::dvec3 beltVelocity { 0.0 };
    // Set when a downward move was stopped by a block; a jump needs it.
    bool onGround = false;
};

}  // namespace quarrytide
