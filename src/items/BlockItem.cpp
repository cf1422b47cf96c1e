/*
 * Keeps a block pointer as the state of each stack and answers the item's questions by asking that
 * block. The pointer is saved as the block's name, and the block registry turns the name back into
 * a pointer on loading. deserializeState runs the codec's decode and then empties a stack that has
 * no block worth placing. Drawing, naming, grinding and light go through getBlockInStack and fall
 * back to nothing, an empty result or zero on null.
 */
#include "items/BlockItem.h"

#include <glm/gtc/matrix_transform.hpp>

#include "blocks/Block.h"
#include "blocks/BlockRegistry.h"
#include "entities/PlayerTriggerRegistry.h"
#include "foundation/Format.h"
#include "items/IItemPainter.h"
#include "world/LocalWorld.h"

namespace quarrytide {

void SerialCodec<BlockItemState>::encode(std::vector<uint8_t>& out, const BlockItemState& state)
{
    // A zero state is written as an empty name, which reads back as the air block.
    serializeInto(out, state.block ? state.block->getId() : std::string());
}

size_t SerialCodec<BlockItemState>::decode(const uint8_t* data, size_t length, BlockItemState& state)
{
    std::string name;
    const size_t used = SerialCodec<std::string>::decode(data, length, name);
    // Leaving before the assignment keeps the caller's state as it was when the name is
    // incomplete.
    if (!used)
        return 0;
    state.block = blockRegistry.getBlockByName(name);
    return used;
}

BlockItem::BlockItem(std::string id)
    : StatefulItem<BlockItemState>(std::move(id))
{
    setMaxStackSize(256);
}

size_t BlockItem::deserializeState(const uint8_t* data, size_t length, ItemStack& stack)
{
    const size_t used = StatefulItem<BlockItemState>::deserializeState(data, length, stack);
    // A stack whose block cannot be named (damaged bytes, or a kind this build no longer has,
    // which decodes as air) would carry nothing, and placing it would put air where it lands.
    Block* const block = getBlockInStack(stack);
    if (!used || !block || block == blockRegistry.getAirBlock())
        stack = ItemStack();
    return used;
}

Block* BlockItem::getBlockInStack(ItemStack& stack) { return getState(stack).block; }

void BlockItem::setBlockInStack(ItemStack& stack, Block& block) { getState(stack).block = &block; }

void BlockItem::onUse(LocalWorld& world, IWorldActor& actor, ItemStack& stack, glm::ivec3 position, Side side)
{
    Block* const block = getBlockInStack(stack);
    // Air is never placed: it would erase the fluid of the cell it lands in.
    if (!block || block == blockRegistry.getAirBlock())
        return;
    // A click on the positive face of axis 1 at (4, 7, 2) targets (4, 8, 2).
    glm::ivec3 target = position;
    target[side.axis()] += side.isPositive() ? 1 : -1;
    Block* const present = world.getBlockAt(target);
    if (!present || !present->canReplaceWithPlacedBlock())
        return;
    uint8_t meta = 0;
    // The opposite side is passed because, seen from the new cell, the clicked block lies that
    // way. The meta settled here feeds both the entity check and setBlockAt, so this call must
    // come before them.
    if (!block->canPlace(world, actor, target, side.opposite(), meta))
        return;
    // The entities are measured against the state the cell will get, not the one it holds.
    if (!block->isFreeOfEntities(world, target, meta))
        return;
    world.playSound(*block->getPlacingSound(), target, glm::vec3(0.0f));
    world.setBlockAt(target, block->getId(), meta, true);
    // Taken only after all the refusals above, so a failed placement costs no item.
    stack.extractOne();
}

void BlockItem::draw(IItemPainter& painter, int x, int y, ItemStack& stack)
{
    Block* const block = getBlockInStack(stack);
    if (!block)
        return;
    painter.setColor(glm::vec4(1.0f));
    painter.drawMaterial(block->icon, x, y);
}

void BlockItem::draw3D(IItemPainter& painter, glm::vec3 position, ItemStack& stack)
{
    Block* const block = getBlockInStack(stack);
    if (!block)
        return;
    // One turn takes 300 times 2 pi milliseconds, about 1.9 seconds.
    const float theta = static_cast<float>(painter.getMilliseconds()) / 300.0f;
    painter.drawBlockModel(*block, spinningModelMatrix(position, theta));
}

void BlockItem::drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack& stack)
{
    Block* const block = getBlockInStack(stack);
    if (!block)
        return;
    painter.drawBlockModel(*block, flatModelMatrix(model));
}

glm::mat4 BlockItem::spinningModelMatrix(glm::vec3 position, float theta)
{
    // Each call multiplies on the right, so a vertex meets them last to first: centred, halved,
    // turned, then moved. At theta 0 the corner (0, 0, 0) goes to -0.5, then -0.25 on each axis,
    // and lands 0.25 below position on each.
    glm::mat4 model = glm::translate(glm::mat4(1.0f), position);
    model = glm::rotate(model, theta, glm::vec3(0.0f, 0.0f, 1.0f));
    model = glm::scale(model, glm::vec3(0.5f));
    return glm::translate(model, glm::vec3(-0.5f));
}

glm::mat4 BlockItem::flatModelMatrix(const glm::mat4& matrix)
{
    // Only x and y are centred, so the corner (1, 1, 1) ends at (0.25, 0.25, 0.5) in the matrix's
    // space and the base stays at z 0.
    const glm::mat4 model = glm::scale(matrix, glm::vec3(0.5f));
    return glm::translate(model, glm::vec3(-0.5f, -0.5f, 0.0f));
}

std::string BlockItem::getDisplayName(ItemStack& stack)
{
    Block* const block = getBlockInStack(stack);
    return block ? block->getDisplayName() : std::string();
}

bool BlockItem::canMerge(ItemStack& a, ItemStack& b)
{
    // getState reads a stack as a BlockItemState, so b's kind is checked first; a is taken to be
    // of this kind.
    if (b.item != this)
        return false;
    return getState(a) == getState(b);
}

ItemStack BlockItem::getGrindingOutput(ItemStack& stack)
{
    Block* const block = getBlockInStack(stack);
    return block ? block->getGrindingOutput() : ItemStack();
}

glm::vec3 BlockItem::getGlowColor(ItemStack& stack)
{
    Block* const block = getBlockInStack(stack);
    return block ? block->getLightColor(0) : glm::vec3(0.0f);
}

void BlockItem::onCollectedBy(Player& player, ItemStack& stack)
{
    Item::onCollectedBy(player, stack);
    Block* const block = getBlockInStack(stack);
    if (!block)
        return;
    // Collecting main:stone raises main:BlockCollected::main:stone.
    playerTriggerRegistry.raise(player, formatString("main:BlockCollected::$+", block->getId()));
}

} // namespace quarrytide
