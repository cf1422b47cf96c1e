#include "entities/CameraEntity.h"

#include <array>
#include <cmath>
#include <utility>

#include <glm/ext/matrix_transform.hpp>

#include "world/World.h"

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

glm::mat4 CameraEntity::getCameraTransform()
{
    const float cp = std::cos(pitch);
    const float sp = std::sin(pitch);
    const float cy = std::cos(yaw);
    const float sy = std::sin(yaw);
    // Columns are the images of world x, y and z.
    return glm::mat4(glm::vec4(cy, sp * sy, -cp * sy, 0.0f), glm::vec4(-sy, sp * cy, -cp * cy, 0.0f),
        glm::vec4(0.0f, cp, sp, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

glm::mat4 CameraEntity::getSkyboxTransform() const
{
    // The sun's path: the sky is first turned a quarter (1.5708, as the sky has always been set)
    // about -z, then by the time of day about -y tilted 0.25 radians towards -x.
    static constexpr float skyQuarterTurn = 1.5708f;
    static constexpr glm::vec3 sunAxis(-0.24740396f, -0.9689124f, 0.0f);
    const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), skyQuarterTurn, glm::vec3(0.0f, 0.0f, -1.0f));
    return glm::rotate(glm::mat4(1.0f), world.getSolarAngle(), sunAxis) * turned;
}

} // namespace quarrytide
