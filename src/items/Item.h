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

#include <glm/vec3.hpp>

#include "foundation/Side.h"

namespace quarrytide {

class IWorldActor;
class ItemStack;
class LocalWorld;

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
    // The actor uses the stack on the block at position through its face side. Base: nothing.
    virtual void onUse(LocalWorld& world, IWorldActor& actor, ItemStack& stack, glm::ivec3 position, Side side);
    virtual std::string getDisplayName(ItemStack& stack) = 0;
    // Whether the items of the two stacks may share one stack. Base: the same kind.
    virtual bool canMerge(ItemStack& a, ItemStack& b);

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

}  // namespace quarrytide
