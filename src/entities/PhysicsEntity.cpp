#include "entities/PhysicsEntity.h"

#include <utility>

namespace quarrytide {

PhysicsEntity::PhysicsEntity(World& world, std::string typeName, uint64_t id, glm::dvec3 position, glm::vec3 velocity)
    : Entity(world, std::move(typeName), id)
    , position(position)
    , velocity(velocity)
{
}

}  // namespace quarrytide
