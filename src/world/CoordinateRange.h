#pragma once
// The world's coordinate range: the positions, in blocks, that an entity may take. Within it every
// cell of an entity's box, every chunk next to the chunk of its position and every box of chunks
// a player keeps loaded has 32-bit coordinates with room to spare, so physics, view boxes and
// chunk lookups never leave the integers they compute in. A position outside it (from a damaged
// record, a forged message or a command) is refused rather than clamped into a far chunk.

#include <cstdint>
#include <limits>
#include <optional>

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

// Whether a 64-bit sum of cell coordinates is itself a 32-bit cell coordinate.
inline bool isCellCoordinate(int64_t value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// The cell (or chunk origin) at an offset from another, summed in 64 bits: none when it lies
// beyond the 32-bit integers, where no cell and no chunk is. World generation walks the
// neighbours of chunks at the ends of the integers with it.
inline std::optional<glm::ivec3> offsetCell(glm::ivec3 cell, glm::ivec3 offset)
{
    const int64_t x = int64_t(cell.x) + offset.x;
    const int64_t y = int64_t(cell.y) + offset.y;
    const int64_t z = int64_t(cell.z) + offset.z;
    if (!isCellCoordinate(x) || !isCellCoordinate(y) || !isCellCoordinate(z))
        return std::nullopt;
    return glm::ivec3(int32_t(x), int32_t(y), int32_t(z));
}

} // namespace quarrytide
