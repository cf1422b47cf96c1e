/*
 * Builds a mushroom's look from its variety name and ties its life to the ground. Placement checks
 * the soil once; afterwards no soil is checked again, and a bottom update alone breaks the block.
 */
#include "blocks/kinds/Mushroom.h"

#include "blocks/kinds/PlantSupport.h"
#include "foundation/Format.h"
#include "world/LocalWorld.h"

namespace quarrytide {

Mushroom::Mushroom(std::string name, std::string displayName, const std::string& variety)
    : SpriteBlock(
        std::move(name), std::move(displayName), 1.0f, formatString("mushrooms/$+/icon", variety), makeSprites(variety))
{
}

Mushroom::~Mushroom() = default;

std::vector<SpriteBlock::Sprite> Mushroom::makeSprites(const std::string& variety)
{
    const std::string side = formatString("mushrooms/$+/icon", variety);
    Sprite sprite;
    sprite.name = "upright";
    // Four sides come first, then bottom and top; the icon image doubles as the side.
    sprite.textures = { side, side, side, side, formatString("mushrooms/$+/bottom", variety),
        formatString("mushrooms/$+/top", variety) };
    // The cap spans heights 3 to 7, and the 2 by 2 stem fills 0 to 3, so they meet without a gap.
    sprite.boxes = { { { 0, 0, 3 }, { 8, 8, 7 } }, { { 3, 3, 0 }, { 5, 5, 3 } } };
    return { sprite };
}

bool Mushroom::isIntersectedBy(World&, glm::ivec3, const BoundingBox<double>&) { return false; }

bool Mushroom::canManuallyDig() { return true; }

void Mushroom::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side)
{
    // Even grass turning to dirt breaks it.
    if (side == Side::Bottom)
        world.breakBlock(pos, true);
}

bool Mushroom::canPlace(LocalWorld& world, IWorldActor&, glm::ivec3 pos, Side, uint8_t&)
{
    return PlantSupport::standsOnWildGround(world, pos);
}

bool Mushroom::canSweepAway() { return true; }

} // namespace quarrytide
