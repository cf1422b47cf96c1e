#pragma once
// The world's coordinate range: the positions, in blocks, that an entity may take. Within it every
// cell of an entity's box, every chunk next to the chunk of its position and every box of chunks
// a player keeps loaded has 32-bit coordinates with room to spare, so physics, view boxes and
// chunk lookups never leave the integers they compute in. A position outside it (from a damaged
// record, a forged message or a command) is refused rather than clamped into a far chunk.

#include <glm/vec3.hpp>

namespace quarrytide {

// Positions lie in [-worldCoordinateLimit, worldCoordinateLimit) on every axis.
inline constexpr double worldCoordinateLimit = 1073741824.0;

// Whether the value is a number inside the range (false for NaN and infinities).
inline bool isInsideWorld(double value) { return value >= -worldCoordinateLimit && value < worldCoordinateLimit; }

inline bool isInsideWorld(glm::dvec3 position)
{
    return isInsideWorld(position.x) && isInsideWorld(position.y) && isInsideWorld(position.z);
}

} // namespace quarrytide
