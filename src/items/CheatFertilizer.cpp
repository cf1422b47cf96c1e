/*
 * Raises the nutrition bits in the meta of a farmland cell and leaves the stack untouched.
 */
#include "items/CheatFertilizer.h"

#include "blocks/kinds/FarmLand.h"
#include "foundation/Material.h"
#include "world/LocalWorld.h"

namespace quarrytide {

CheatFertilizer::CheatFertilizer(std::string id)
    : BasicItem(std::move(id), "Cheat Fertilizer", Material::cheatFertilizer)
{
    setMaxStackSize(1);
}

void CheatFertilizer::onUse(LocalWorld& world, IWorldActor&, ItemStack&, glm::ivec3 position, Side)
{
    const std::optional<uint8_t> meta = world.getBlockMeta(position);
    if (!meta || !dynamic_cast<FarmLand*>(world.getBlockAt(position)))
        return;
    // Nutrition sits in the lowest two bits, so meta 4 becomes 7 and the higher bits stay.
    world.setBlockMeta(position, static_cast<uint8_t>(*meta | 3), false);
}

} // namespace quarrytide
