/*
 * Turns a block's meta byte into a face, reading an absent meta as face 0.
 */
#include "machines/MachineSides.h"

#include "world/World.h"

namespace quarrytide {

Side faceFromMeta(World& world, glm::ivec3 pos)
{
    const uint8_t meta = world.getBlockMeta(pos).value_or(0);
    if (meta > Side::Top.value)
        return Side::Top;
    return Side { meta };
}

} // namespace quarrytide
