#pragma once
// Turns a player's eyes to a point, as a user does with the mouse before a click: the yaw and
// pitch whose forward vector runs from the eye to the point.

#include <cmath>

#include <glm/geometric.hpp>

#include "entities/Player.h"

namespace quarrytide {

inline void lookAt(Player& player, glm::dvec3 target)
{
    const glm::dvec3 toTarget = glm::normalize(target - player.getEyePos());
    player.yaw = static_cast<float>(std::atan2(toTarget.x, toTarget.y));
    player.pitch = static_cast<float>(-std::asin(toTarget.z));
}

} // namespace quarrytide
