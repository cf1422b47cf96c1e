#include "items/Axe.h"

#include <deque>
#include <iterator>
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
    // The neighbours in visiting order: West, East, South, North, Top. The walk never goes down.
    static constexpr glm::ivec3 steps[] = { { -1, 0, 0 }, { 1, 0, 0 }, { 0, -1, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    // The wood is felled first, depth first from the struck cell, so that a budget spent on a
    // crown never leaves a trunk standing. Leaves come after it, nearest first: they reach into
    // the crowns of neighbouring trees, and the budget cuts them off at the far side.
    std::vector<glm::ivec3> wood { position };
    std::deque<glm::ivec3> leaves;
    int broken = 0;
    // A cell is tested when it is taken, not when it is queued: it may have been broken since.
    const auto take = [&](glm::ivec3 cell, bool fromLeaves) {
        Block* const block = world.getBlockAt(cell);
        const std::optional<uint8_t> meta = world.getBlockMeta(cell);
        if (!block || !meta || !isFelledPart(*block, *meta))
            return;
        const bool isLeaves = Axe::isLeaves(*block);
        if (isLeaves && !fromLeaves) {
            leaves.push_back(cell);
            return;
        }
        // Leaves lead only to leaves: a trunk beside a crown is another tree's.
        if (!isLeaves && fromLeaves)
            return;
        world.breakBlock(cell, true);
        ++broken;
        if (isLeaves) {
            for (const glm::ivec3 step : steps)
                leaves.push_back(cell + step);
            return;
        }
        // Pushed in reverse, so that West comes off the stack first.
        for (auto step = std::rbegin(steps); step != std::rend(steps); ++step)
            wood.push_back(cell + *step);
    };
    while (broken < fellingBudget && (!wood.empty() || !leaves.empty())) {
        if (!wood.empty()) {
            const glm::ivec3 cell = wood.back();
            wood.pop_back();
            take(cell, false);
            continue;
        }
        const glm::ivec3 cell = leaves.front();
        leaves.pop_front();
        take(cell, true);
    }
}

} // namespace quarrytide
