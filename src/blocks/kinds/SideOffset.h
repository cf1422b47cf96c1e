#pragma once
// The step from a cell to its neighbour across one side, for the kinds that look at or change
// the block beside them.

#include <glm/vec3.hpp>

#include "foundation/Side.h"

namespace quarrytide {

// One block along the side's axis, towards +1 when the side faces the positive direction.
inline glm::ivec3 sideOffset(Side side)
{
    glm::ivec3 offset { 0 };
    offset[side.axis()] = side.isPositive() ? 1 : -1;
    return offset;
}

} // namespace quarrytide
