#include "items/Axe.h"

#include <vector>

#include "blocks/Block.h"
#include "foundation/Sound.h"
#include "world/LocalWorld.h"

namespace quarrytide {

namespace {

// Whether the walk breaks the cell: leaves whatever their meta, other effective blocks only as
// parts of a grown tree.
bool isFelledPart(Block& block, uint8_t meta)
{
    if (!Axe::isEffectiveAgainst(block))
        return false;
    return Axe::isLeaves(block) || (meta & 1) != 0;
}

} // namespace

Axe::Axe(std::string id, Material& material, int uses, float power, std::string displayName)
    : PoweredTool(std::move(id), material, uses, power, std::move(displayName))
{
}

bool Axe::isLeaves(Block& block) { return block.getId() == "main:leaves" || block.isSuffixed("Leaves"); }

bool Axe::isEffectiveAgainst(Block& block)
{
    return isLeaves(block) || block.getId() == "main:planks" || block.isSuffixed("Log");
}

bool Axe::canDig(ItemStack& stack, Block& block)
{
    if (block.canManuallyDig())
        return true;
    return (isEffectiveAgainst(block) || block.isPrefixed("planks")) && !isWornOut(stack);
}

float Axe::getPowerAgainst(ItemStack&, Block& block) { return isEffectiveAgainst(block) ? power : 1.0f; }

Sound& Axe::getDigSoundFor(ItemStack&, Block&) { return Sound::axe; }

void Axe::harvest(ItemStack& stack, LocalWorld& world, glm::ivec3 position)
{
    Block* const block = world.getBlockAt(position);
    const std::optional<uint8_t> meta = world.getBlockMeta(position);
    if (!block || !meta)
        return;
    if (block->canManuallyDig()) {
        world.breakBlock(position, true);
        return;
    }
    wear(stack);
    if (isEffectiveAgainst(*block) && isFelledPart(*block, *meta)) {
        walkTree(world, position);
        return;
    }
    world.breakBlock(position, true);
}

void Axe::walkTree(LocalWorld& world, glm::ivec3 position)
{
    // The neighbours in visiting order; they are pushed in reverse so that West comes off first.
    static constexpr glm::ivec3 steps[] = { { -1, 0, 0 }, { 1, 0, 0 }, { 0, -1, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    // A cell is tested when it comes off the stack, not when it goes on: that is the moment the
    // recursive walk would test it, after everything its earlier siblings led to is broken.
    std::vector<glm::ivec3> pending { position };
    while (!pending.empty()) {
        const glm::ivec3 cell = pending.back();
        pending.pop_back();
        Block* const block = world.getBlockAt(cell);
        const std::optional<uint8_t> meta = world.getBlockMeta(cell);
        if (!block || !meta || !isFelledPart(*block, *meta))
            continue;
        world.breakBlock(cell, true);
        for (auto step = std::rbegin(steps); step != std::rend(steps); ++step)
            pending.push_back(cell + *step);
    }
}

} // namespace quarrytide
