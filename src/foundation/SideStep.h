#pragma once
// The cell one step across a face: the neighbour that every block, fluid and machine rule means
// by "the cell on side s".

#include <glm/vec3.hpp>

#include "foundation/Side.h"

namespace quarrytide {

// The side's value must be 0 to 5.
inline glm::ivec3 stepTowards(glm::ivec3 pos, Side side)
{
    pos[side.axis()] += side.isPositive() ? 1 : -1;
    return pos;
}

} // namespace quarrytide
