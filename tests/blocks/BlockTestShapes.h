#pragma once
// Small shape helpers shared by the block tests.

#include <glm/vec3.hpp>

#include "foundation/BoundingBox.h"

namespace quarrytide {

inline BoundingBox<double> box(glm::dvec3 min, glm::dvec3 max) { return { min, max }; }

} // namespace quarrytide
