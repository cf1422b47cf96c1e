/*
 * Keeps a pebble on opaque ground: placement demands a fully opaque block below, and later bottom
 * updates test that again.
 */
#include "blocks/kinds/Pebble.h"

#include "blocks/kinds/PlantSupport.h"
#include "foundation/Sound.h"
#include "world/LocalWorld.h"

namespace quarrytide {

Pebble::Pebble(std::string name)
    : BasicBlock(std::move(name), "Pebble", 8.0f, "pebble", { { 3, 3, 0 }, { 5, 5, 2 } })
{
    withBreakingSound(Sound::NONE);
}

Pebble::~Pebble() = default;

bool Pebble::isIntersectedBy(World&, glm::ivec3, const BoundingBox<double>&) { return false; }

void Pebble::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side)
{
    if (side != Side::Bottom)
        return;
    Block* const below = PlantSupport::blockBelow(world, pos);
    // A null block below leaves the pebble in place, since nothing is known to have gone; canPlace
    // treats the same null as a refusal.
    if (below && !below->isFullyOpaque())
        world.breakBlock(pos, true);
}

bool Pebble::canPlace(LocalWorld& world, IWorldActor&, glm::ivec3 pos, Side, uint8_t&)
{
    Block* const below = PlantSupport::blockBelow(world, pos);
    return below && below->isFullyOpaque();
}

bool Pebble::canSweepAway() { return true; }

} // namespace quarrytide
