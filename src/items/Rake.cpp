/*
 * Tills a grass or dirt block into farmland, packing the soil's nutrition and the furrow direction
 * into one metadata byte; each check returns before the single write, so a refused use changes
 * nothing.
 */
#include "items/Rake.h"

#include "blocks/Block.h"
#include "entities/IWorldActor.h"
#include "foundation/Material.h"
#include "world/LocalWorld.h"

namespace quarrytide {

Rake::Rake(std::string id)
    : BasicItem(std::move(id), "Rake", Material::rake)
{
    setMaxStackSize(1);
}

void Rake::onUse(LocalWorld& world, IWorldActor& actor, ItemStack&, glm::ivec3 position, Side side)
{
    if (side != Side::Top)
        return;
    Block* const above = world.getBlockAt(position + glm::ivec3(0, 0, 1));
    if (!above || above->getId() != "main:air")
        return;
    Block* const block = world.getBlockAt(position);
    if (!block)
        return;
    uint8_t nutrition = 0;
    if (block->getId() == "main:grass")
        nutrition = grassNutrition;
    else if (block->getId() == "main:dirt")
        nutrition = dirtNutrition;
    else
        return;
    // South and North (2 and 3) share bit 1; it becomes the furrow bit 4.
    const int facing = actor.getSideFacing2D().value;
    // The mask drops bit 0, so 2 and 3 both give 2 * 8 = 16 and grass becomes 2 + 16 = 18. Facings
    // 0 and 1 add nothing.
    const auto meta = static_cast<uint8_t>(nutrition + (facing & 0x1E) * 8);
    world.setBlockAt(position, "main:farmland", meta, true);
}

} // namespace quarrytide
