/*
 * Plant kind without collision that depends on the cell below and leaves its yield to chance.
 */
#include "blocks/kinds/TallGrass.h"

#include "blocks/kinds/PlantSupport.h"
#include "items/ItemStack.h"
#include "world/LocalWorld.h"

namespace quarrytide {

TallGrass::TallGrass(std::string name)
    : SpriteBlock(std::move(name), "Tall grass", 1.0f, invalidIconTexture, PlantSupport::scriptDrawnStates())
{
}

TallGrass::~TallGrass() = default;

bool TallGrass::isIntersectedBy(World&, glm::ivec3, const BoundingBox<double>&) { return false; }

void TallGrass::getHarvestedStacks(LocalWorld& world, glm::ivec3, std::vector<ItemStack>& out)
{
    // The draw is made anew on each call, so two calls for the same tuft can differ.
    if (!world.probably(seedChance))
        return;
    PlantSupport::appendBlockItem("main:wheatSeeds", 1, out);
}

bool TallGrass::canManuallyDig() { return true; }

void TallGrass::onNeighborUpdated(LocalWorld& world, glm::ivec3 pos, Side side)
{
    // The new ground is not examined, so even a change to other suitable soil breaks the tuft.
    if (side == Side::Bottom)
        world.breakBlock(pos, true);
}

bool TallGrass::canSweepAway() { return true; }

} // namespace quarrytide
