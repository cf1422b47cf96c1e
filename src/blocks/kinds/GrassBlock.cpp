/*
 * Gives grass its faces and sounds, drops dirt in its place, and watches the cell above to decide
 * whether the grass survives.
 */
#include "blocks/kinds/GrassBlock.h"

#include "blocks/kinds/PlantSupport.h"
#include "foundation/Sound.h"
#include "items/ItemStack.h"
#include "world/LocalWorld.h"

namespace quarrytide {

GrassBlock::GrassBlock(std::string name)
    : BasicBlock(std::move(name), "Grass", 90.0f,
        { "grass/side", "grass/side", "grass/side", "grass/side", "dirt", "grass/top" }, wholeCube, "")
{
    withPlacingSound(Sound::placingDust);
    withBreakingSound(Sound::breakingDust);
    withFallingSound(Sound::fallingOnGrass);
    withFootstepSound(Sound::grassFootsteps1);
    withFootstepSound(Sound::grassFootsteps2);
    withFootstepSound(Sound::grassFootsteps3);
    digManually(Sound::dirtDigging);
}

GrassBlock::~GrassBlock() = default;

void GrassBlock::getHarvestedStacks(LocalWorld&, glm::ivec3, std::vector<ItemStack>& out)
{
    PlantSupport::appendBlockItem("main:dirt", 1, out);
}

void GrassBlock::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side)
{
    if (side != Side::Top)
        return;
    // Only the block now above counts, not what changed there. Glass reports itself as not fully
    // opaque, so grass lives on under it, and a cell that gives no block changes nothing.
    Block* const cover = world.getBlockAt(pos + glm::ivec3(0, 0, 1));
    if (cover && cover->isFullyOpaque())
        world.setBlockAt(pos, "main:dirt", 0, true);
}

} // namespace quarrytide
