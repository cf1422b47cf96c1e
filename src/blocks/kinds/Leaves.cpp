/*
 * Leaves are dug by hand with soft, grassy sounds and at times yield a stick. The harvest never
 * calls the base version, so the leaves block itself is not dropped.
 */
#include "blocks/kinds/Leaves.h"

#include "foundation/Sound.h"
#include "items/ItemRegistry.h"
#include "items/ItemStack.h"
#include "world/LocalWorld.h"

namespace quarrytide {

Leaves::Leaves(std::string name, std::string displayName, const std::string& texture)
    : BasicBlock(std::move(name), std::move(displayName), 15.0f, texture)
{
    digManually(Sound::leavesDigging);
    withFallingSound(Sound::fallingOnGrass);
    withBreakingSound(Sound::leavesBreaking);
    withFootstepSound(Sound::grassFootsteps1);
    withFootstepSound(Sound::grassFootsteps2);
    withFootstepSound(Sound::grassFootsteps3);
}

Leaves::~Leaves() = default;

void Leaves::getHarvestedStacks(LocalWorld& world, glm::ivec3, std::vector<ItemStack>& out)
{
    if (!world.probably(stickChance))
        return;
    // If no item is registered under this name, the harvest stays empty even after a lucky roll.
    if (Item* const stick = itemRegistry.getItemByName("main:stick"))
        out.emplace_back(*stick, 1);
}

} // namespace quarrytide
