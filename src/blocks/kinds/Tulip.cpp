/*
 * A decorative plant whose ground is checked strictly at placement, while later any update from
 * below breaks it.
 */
#include "blocks/kinds/Tulip.h"

#include "blocks/kinds/PlantSupport.h"
#include "world/LocalWorld.h"

namespace quarrytide {

Tulip::Tulip(std::string name)
    : SpriteBlock(std::move(name), "Tulip", 1.0f, invalidIconTexture, makeSprites())
{
}

Tulip::~Tulip() = default;

std::vector<SpriteBlock::Sprite> Tulip::makeSprites() { return PlantSupport::scriptDrawnStates(); }

bool Tulip::isIntersectedBy(World&, glm::ivec3, const BoundingBox<double>&) { return false; }

bool Tulip::canManuallyDig() { return true; }

void Tulip::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side)
{
    // There is no test of what now lies below, so fresh grass or dirt does not save the flower.
    if (side == Side::Bottom)
        world.breakBlock(pos, true);
}

bool Tulip::canPlace(LocalWorld& world, IWorldActor&, glm::ivec3 pos, Side, uint8_t&)
{
    return PlantSupport::standsOnWildGround(world, pos);
}

bool Tulip::canSweepAway() { return true; }

} // namespace quarrytide
