#pragma once
// The view frustum's culling test: five planes (normal, distance), a point p being inside a plane
// when normal . p - distance >= 0. The world renderer fills the planes.

#include <array>

#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"

namespace quarrytide {

struct Frustum {
    struct Plane {
        glm::dvec3 normal { 0.0 };
        double distance = 0.0;
    };
    std::array<Plane, 5> planes {};

    // False when the box lies wholly outside any plane; a box touching a plane from inside is
    // in, and any comparison with NaN counts as outside.
    bool containsBox(const BoundingBox<double>& box) const;
};

} // namespace quarrytide
