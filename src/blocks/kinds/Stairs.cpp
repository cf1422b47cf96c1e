/*
 * Defines a four-way kind whose meta is a horizontal side value, set from the actor at placement
 * and advanced by the screwdriver. The state names are listed in side order, West, East, South,
 * North, so that meta and state agree.
 */
#include "blocks/kinds/Stairs.h"

#include <utility>

#include "blocks/IBlockSpriteDesigner.h"
#include "blocks/kinds/DerivedKindDesign.h"
#include "entities/IWorldActor.h"
#include "entities/Player.h"
#include "world/LocalWorld.h"

namespace quarrytide {

Stairs::Stairs(std::string name, SpriteBlock& base)
    : SpriteBlock(std::move(name), base.getDisplayName() + " Stairs", base.getHardness(),
        { "entryWest", "entryEast", "entrySouth", "entryNorth" })
    , base(base)
{
}

Stairs::~Stairs() = default;

void Stairs::onDesignerInitializing(IBlockSpriteDesigner& designer, IScriptEngine& engine)
{
    withSoundsFrom(base);
    publishBaseSpriteMaps(base, designer, engine, "STAIRS_BASE_");
    designer.useFallbackScript("stairs.lua");
}

void Stairs::onInteract(LocalWorld& world, Player& player, glm::ivec3 pos, Side side, const RGBABytes& hitColour)
{
    const std::optional<uint8_t> meta = world.getBlockMeta(pos);
    if (meta && player.isHoldingScrewdriver()) {
        // The mask wraps the turn within the four states: 2 becomes 3, and 3 + 1 = 4 becomes 0.
        world.setBlockMeta(pos, static_cast<uint8_t>((*meta + 1) & 3), true);
        return;
    }
    Block::onInteract(world, player, pos, side, hitColour);
}

bool Stairs::canPlace(LocalWorld&, IWorldActor& actor, glm::ivec3, Side, uint8_t& meta)
{
    meta = static_cast<uint8_t>(actor.getSideFacing2D().value);
    return true;
}

} // namespace quarrytide
