#include "entities/CameraEntity.h"

#include <array>
#include <cmath>

namespace quarrytide {

CameraEntity::CameraEntity(World& world, std::string typeName, uint64_t id, glm::dvec3 position, glm::vec3 velocity)
    : PhysicsEntity(world, std::move(typeName), id, position, velocity)
{
}

Side CameraEntity::getSideFacing2D()
{
    static constexpr std::array<Side, 4> sideForOrientation { Side::South, Side::West, Side::North, Side::East };
    const float quarter = std::floor(yaw * 2.0f / 3.1415f + 0.5f);
    // The quarter taken modulo 4 towards minus infinity, so negative angles wrap; an angle that
    // is not a finite number counts as 0.
    const float index = quarter - 4.0f * std::floor(quarter / 4.0f);
    if (!std::isfinite(index) || index < 0.0f || index >= 4.0f)
        return sideForOrientation[0];
    return sideForOrientation[static_cast<size_t>(index)];
}

bool CameraEntity::isUsingItemDirectly() { return false; }

}  // namespace quarrytide
