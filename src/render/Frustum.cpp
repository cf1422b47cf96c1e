#include "render/Frustum.h"

#include <cmath>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

namespace quarrytide {

bool Frustum::containsBox(const BoundingBox<double>& box) const
{
    const glm::dvec3 centre = (box.min + box.max) * 0.5;
    const glm::dvec3 size = box.max - box.min;
    for (const Plane& plane : planes) {
        const double signedDistance = glm::dot(plane.normal, centre) - plane.distance;
        const glm::dvec3 weights = glm::abs(plane.normal);
        const double halfExtent = 0.5 * (weights.x * size.x + weights.y * size.y + weights.z * size.z);
        // Written so that a NaN on either side fails the test and rejects the box.
        if (!(signedDistance >= -halfExtent))
            return false;
    }
    return true;
}

} // namespace quarrytide
