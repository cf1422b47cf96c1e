#pragma once
// One item kind ("main:stick", "main:battery"), created once by the item registry and shared by
// every stack of its kind. The kind decides everything about its stacks, their per-stack state
// above all: only the kind creates, copies, compares, encodes and frees a stack's state.
//
// StatelessItem is the base of the kinds whose stacks carry no state.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/Side.h"
#include "items/ToolTip.h"

namespace quarrytide {

class IItemPainter;
class IWorldActor;
class ItemStack;
class LocalWorld;
class Material;
class Player;

class Item {
public:
    explicit Item(std::string id);
    virtual ~Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    // Appends the bytes of the stack's state.
    virtual void serializeState(std::vector<uint8_t>& out, const ItemStack& stack) = 0;
    // Reads a state into the stack; the bytes used, 0 for failure.
    virtual size_t deserializeState(const uint8_t* data, size_t length, ItemStack& stack) = 0;
    // Gives the destination its own copy of the source's state.
    virtual void copyState(ItemStack& destination, const ItemStack& source) = 0;
    // Frees a state that this kind made; null is allowed.
    virtual void destroyState(void* state) = 0;
    virtual bool isStateEqual(ItemStack& a, ItemStack& b) = 0;
    // The icon in 2D with its top-left corner at a screen position.
    virtual void draw(IItemPainter& painter, int x, int y, ItemStack& stack) = 0;
    // The item in the world at a position.
    virtual void draw3D(IItemPainter& painter, glm::vec3 position, ItemStack& stack) = 0;
    // The item in the world with a model matrix.
    virtual void drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack& stack) = 0;
    // The actor uses the stack on the block at position through its face side. Base: nothing.
    virtual void onUse(LocalWorld& world, IWorldActor& actor, ItemStack& stack, glm::ivec3 position, Side side);
    virtual std::string getDisplayName(ItemStack& stack) = 0;
    // Lines under the name in the stack's tool tip. Base: none.
    virtual void getExtraToolTipLines(ItemStack& stack, ToolTip& toolTip);
    // Whether the items of the two stacks may share one stack. Base: the same kind.
    virtual bool canMerge(ItemStack& a, ItemStack& b);
    // What grinding the stack yields. Base: nothing.
    virtual ItemStack getGrindingOutput(ItemStack& stack);
    // The light a player carrying the stack gives off. Base: none.
    virtual glm::vec3 getGlowColor(ItemStack& stack);
    // A player picked the stack up from the world. Base: raises "main:ItemCollected::" + id.
    virtual void onCollectedBy(Player& player, ItemStack& stack);

    const std::string& getId() const { return id; }
    int getMaxStackSize() const { return maxStackSize; }
    void setMaxStackSize(int size) { maxStackSize = size; }

private:
    int maxStackSize = 256;
    const std::string id;
};

class StatelessItem : public Item {
public:
    StatelessItem(std::string id, std::string displayName);

    // One 0x00 byte.
    void serializeState(std::vector<uint8_t>& out, const ItemStack& stack) override;
    // Reads nothing and reports 1 byte, whatever it is given.
    size_t deserializeState(const uint8_t* data, size_t length, ItemStack& stack) override;
    void copyState(ItemStack& destination, const ItemStack& source) override;
    void destroyState(void* state) override;
    bool isStateEqual(ItemStack& a, ItemStack& b) override;
    std::string getDisplayName(ItemStack& stack) override;

private:
    const std::string displayName;
};

// A stateless kind drawn from one material, not owned: ingots, dusts, sticks.
class BasicItem : public StatelessItem {
public:
    BasicItem(std::string id, std::string displayName, Material& material);

    void draw(IItemPainter& painter, int x, int y, ItemStack& stack) override;
    void draw3D(IItemPainter& painter, glm::vec3 position, ItemStack& stack) override;
    void drawFlat(IItemPainter& painter, const glm::mat4& model, ItemStack& stack) override;

private:
    Material& material;
};

} // namespace quarrytide
