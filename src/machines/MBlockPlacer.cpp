/*
 * Puts a block into the neighbouring cell at the moment a belt delivers a block item; there is no
 * per-tick work and no item store. The delivery runs through a chain of checks, and until the last
 * one passes, the stack and the world stay untouched. A refused stack therefore remains with its
 * caller.
 */
#include "machines/MBlockPlacer.h"

#include "blocks/Block.h"
#include "foundation/Sound.h"
#include "items/BlockItem.h"
#include "items/ItemStack.h"
#include "machines/belts/Belt.h"
#include "machines/components/BeltComponent.h"
#include "machines/components/ElectricComponent.h"
#include "world/LocalWorld.h"

namespace quarrytide {

MBlockPlacer::MBlockPlacer(LocalWorld& world, glm::ivec3 pos)
    : Machine(world, pos)
{
    addComponent<ElectricComponent>();
    addComponent<BeltComponent>();
}

void MBlockPlacer::serializeState(std::vector<uint8_t>&) { }

void MBlockPlacer::deserializeState(const uint8_t*, size_t) { }

bool MBlockPlacer::canConnectElectricWire(Side side) { return side == Side::Bottom; }

void MBlockPlacer::onItemStackEntering(Side, ItemStack& stack)
{
    auto* const blockItem = dynamic_cast<BlockItem*>(stack.item);
    if (stack.isEmpty() || !blockItem)
        return;
    const std::optional<Side> side = getPlacingSide();
    if (!side)
        return;
    const glm::ivec3 target = pos + Belt::unitVector(*side);
    Block* const present = world.getBlockAt(target);
    if (!present || !present->canReplaceWithPlacedBlock())
        return;
    Block* const block = blockItem->getBlockInStack(stack);
    if (!block)
        return;
    uint8_t placeMeta = 0;
    // The side handed over is the target's face that looks back at the placer.
    if (!block->canPlace(world, *this, target, side->opposite(), placeMeta))
        return;
    ElectricComponent& electric = getComponent<ElectricComponent>();
    // The machine draws energy here, on demand, and aims for no more than one block's worth. A
    // failed payment leaves the item unplaced.
    electric.rechargeFrom(Side::Bottom, energyPerBlock);
    if (!electric.tryConsume(energyPerBlock))
        return;
    world.setBlockAt(target, block->getId(), placeMeta, true);
    // Taken only after the block is set, one item per call however large the stack is.
    stack.extractOne();
    world.playSound(*block->getPlacingSound(), target, glm::vec3(0.0f));
}

// With a meta that names no side the fallback is South, so the answer is its opposite.
Side MBlockPlacer::getSideFacing2D() { return getPlacingSide().value_or(Side::South).opposite(); }

bool MBlockPlacer::isUsingItemDirectly() { return false; }

std::optional<Side> MBlockPlacer::getPlacingSide()
{
    // The placer's chunk stays loaded while the placer exists.
    const uint8_t meta = world.getBlockMeta(pos).value_or(0);
    // Guards the whole byte, unlike machines that mask two bits, because Top and Bottom are
    // placing sides as well.
    if (meta > Side::Top.value)
        return std::nullopt;
    return Side { meta };
}

} // namespace quarrytide
