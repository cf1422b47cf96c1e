#pragma once
// The one item kind ("main:block") that carries blocks through inventories, belts and recipes.
// Which block a stack carries is its state; the kind answers names, icons, grinding and light by
// asking that block, and using a stack on a block face places the block in the cell in front of
// the face. A stack whose state names no block (only a zero state does) draws, names and places
// nothing, and air is never placed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "items/StatefulItem.h"
#include "storage/Serialization.h"

namespace quarrytide {

class Block;

struct BlockItemState {
    // Not owned: block kinds live in the block registry for the whole run.
    Block* block = nullptr;

    bool operator==(const BlockItemState&) const = default;
};

// The block's internal name and a NUL. Decoding an unknown name gives the air block.
template <> struct SerialCodec<BlockItemState> {
    static void encode(std::vector<uint8_t>& out, const BlockItemState& state);
    // The name's length plus 1; 0 with the state unchanged when no NUL lies within length.
    static size_t decode(const uint8_t* data, size_t length, BlockItemState& state);
};

class BlockItem : public StatefulItem<BlockItemState> {
public:
    explicit BlockItem(std::string id);

    // A stack whose state does not decode, or decodes as air (an unknown name does), is made
    // empty; the bytes used are still reported, so the record around it reads on.
    size_t deserializeState(const uint8_t* data, size_t length, ItemStack& stack) override;

    // The block of the stack's state; null for a zero state (which a stack without one gets).
    Block* getBlockInStack(ItemStack& stack);
    // Makes the stack carry the block.
    void setBlockInStack(ItemStack& stack, Block& block);

    // Places the carried block in the cell in front of the clicked face and takes one item.
    void onUse(LocalWorld& world, IWorldActor& actor, ItemStack& stack, glm::ivec3 position, Side side) override;
    void draw(IItemPainter& painter, int x, int y, ItemStack& stack) override;
    void draw3D(IItemPainter& painter, glm::vec3 position, ItemStack& stack) override;
    void drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack& stack) override;
    std::string getDisplayName(ItemStack& stack) override;
    // Only stacks of this kind that carry the same block.
    bool canMerge(ItemStack& a, ItemStack& b) override;
    ItemStack getGrindingOutput(ItemStack& stack) override;
    // The block's light colour at meta 0.
    glm::vec3 getGlowColor(ItemStack& stack) override;
    // The item trigger first, then "main:BlockCollected::" + the block's name.
    void onCollectedBy(Player& player, ItemStack& stack) override;

    // Half size, spinning by theta (radians) about +z, the centre of the unit cube on position.
    static glm::mat4 spinningModelMatrix(glm::vec3 position, float theta);
    // Half size, the middle of the unit cube's bottom face on the matrix's origin.
    static glm::mat4 flatModelMatrix(const glm::mat4& matrix);
};

} // namespace quarrytide
