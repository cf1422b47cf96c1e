/*
 * Sets what the chisel may dig and how it sounds, leaving the count of uses to BasicTool.
 */
#include "items/Chisel.h"

#include "blocks/Block.h"
#include "foundation/Material.h"
#include "foundation/Sound.h"

namespace quarrytide {

Chisel::Chisel(std::string id)
    : BasicTool(std::move(id), Material::chisel, chiselUses)
{
}

std::string Chisel::getDisplayName(ItemStack&) { return "Chisel"; }

bool Chisel::canDig(ItemStack& stack, Block& block)
{
    if (block.canManuallyDig())
        return true;
    // Wear matters only for stone; blocks that can be dug by hand were already allowed above.
    return block.getId() == "main:stone" && !isWornOut(stack);
}

float Chisel::getPowerAgainst(ItemStack&, Block&) { return 1.0f; }

Sound& Chisel::getDigSoundFor(ItemStack&, Block&) { return Sound::chisel; }

} // namespace quarrytide
