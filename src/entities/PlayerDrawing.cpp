#include <cmath>

#include <glm/geometric.hpp>

#include "entities/Player.h"

namespace quarrytide {

glm::vec3 Player::nameTagOffsetFor(glm::ivec3 spriteSize) { return -glm::vec3(spriteSize) / 16.0f; }

std::optional<glm::vec2> Player::nameTagFacing(glm::dvec3 viewerEye, glm::dvec3 playerEye)
{
    const glm::vec3 between(viewerEye - playerEye);
    const glm::vec2 horizontal(between.x, between.y);
    const float length = glm::length(horizontal);
    if (!(length > 0.0f) || !std::isfinite(length))
        return std::nullopt;
    return horizontal / length;
}

glm::uvec3 Player::carriedLightPosition(glm::dvec3 eye)
{
    // 8 * floor(e) + floor(frac(e) * 8) equals floor(e * 8) without the rounding of the product.
    const glm::dvec3 whole = glm::floor(eye);
    const glm::dvec3 eighths = glm::floor((eye - whole) * 8.0);
    return glm::uvec3(glm::ivec3(whole) * 8 + glm::ivec3(eighths));
}

} // namespace quarrytide
