/*
 * Judges by block name whether a pickaxe suits a block; canDig combines that answer with the
 * tool's wear, while power and sound are the same for every block.
 */
#include "items/Pickaxe.h"

#include "blocks/Block.h"
#include "foundation/Sound.h"

namespace quarrytide {

Pickaxe::Pickaxe(std::string id, Material& material, int uses, float power, std::string displayName, bool noOres)
    : PoweredTool(std::move(id), material, uses, power, std::move(displayName))
    , noOres(noOres)
{
}

bool Pickaxe::isEffectiveAgainst(Block& block) const
{
    const bool digsDeepOres = getId() == "main:diamondPickaxe" || getId() == "main:steelPickaxe";
    if (digsDeepOres && block.isSuffixed("OreX"))
        return true;
    if (block.isPrefixed("stone"))
        return true;
    // A name ending in "OreX" does not end in "Ore", so deep ores cannot slip through here.
    if (!noOres && block.isSuffixed("Ore"))
        return true;
    return block.isSuffixed("Bricks") || block.getId() == "main:bricks";
}

bool Pickaxe::canDig(ItemStack& stack, Block& block)
{
    // Asked first, so even a worn-out pickaxe still digs what the hand digs.
    if (block.canManuallyDig())
        return true;
    return isEffectiveAgainst(block) && !isWornOut(stack);
}

float Pickaxe::getPowerAgainst(ItemStack&, Block&) { return power; }

Sound& Pickaxe::getDigSoundFor(ItemStack&, Block&) { return Sound::pickaxe; }

} // namespace quarrytide
